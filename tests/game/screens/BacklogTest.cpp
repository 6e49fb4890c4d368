// The backlog store: the entries each append makes and the trim to 500 entries.
#include <gtest/gtest.h>

#include "game/screens/Backlog.h"

namespace kivo::game {
namespace {

// Pins down how the backlog queue looks after each kind of append, by running the append on an
// empty queue and comparing the flattened texts with literal byte strings. One table covers the
// texts, and separate queues then check the voice field. The second test fills a queue to exactly
// 500 entries and adds a little more, so the trim can be read from the size and from the entry
// left at the front.
std::vector<std::string> Texts(const BacklogQueue& q) {
    std::vector<std::string> out;
    for (const BacklogEntry& e : q) out.push_back(e.text);
    return out;
}

TEST(BacklogTest, EachAppendMakesItsEntries) {
    // The literal is split before the name because A is a hex digit: written in one piece, \x79A
    // would be read as a single escape.
    const std::string speaker =
        "\\c(0xff00ff00)\x81\x79"
        "Aki\x81\x7a\\c(0xffffffff)";
    const struct {
        const char* name;
        void (*add)(BacklogQueue&);
        std::vector<std::string> texts;
    } cases[] = {
        {"message with speaker",
         [](BacklogQueue& q) {
             Backlog::AddMessage(q, "Aki", "v01.ogg", {"one", "two"});
         },
         {speaker, "one", "two", ""}},
        {"message without speaker",
         [](BacklogQueue& q) { Backlog::AddMessage(q, "", "", {"line"}); },
         {"line", ""}},
        {"choice",
         [](BacklogQueue& q) { Backlog::AddChoice(q, "yes"); },
         {"\\c(0xffffff00)\x81\xa8"
          "yes\\c(0xffffffff)",
          ""}},
        {"chapter",
         [](BacklogQueue& q) { Backlog::AddChapter(q, "T"); },
         {"",
          "\\c(0xff00ffff)\x81\x40\x84\x9f\x84\x9f\x81\x40"
          "T\x81\x40\x84\x9f\x84\x9f",
          "", ""}},
        {"eyecatch",
         [](BacklogQueue& q) { Backlog::AddEyecatch(q); },
         {"",
          "\\c(0xff00ffff)\x81\x40\x84\x9f\x84\x9f\x81\x40\x83\x41\x83\x43\x83\x4c\x83\x83\x83\x62"
          "\x83\x60\x81\x40\x84\x9f\x84\x9f",
          "", ""}},
        {"battle",
         [](BacklogQueue& q) { Backlog::AddBattle(q, "S1"); },
         {"",
          "\\c(0xff00ffff)\x81\x40\x82\x72\x82\x6b\x82\x66\x81\x46"
          "S1",
          "", ""}},
        {"movie",
         [](BacklogQueue& q) { Backlog::AddMovie(q, "OP", 12); },
         {"",
          "\\c(0xff00ffff)\x81\x40\x83\x80\x81\x5b\x83\x72\x81\x5b\x81\x46"
          "OP",
          "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BacklogQueue q;
        c.add(q);
        EXPECT_EQ(Texts(q), c.texts);
        // The word field stays zero whichever append made the entry.
        for (const BacklogEntry& e : q) EXPECT_EQ(e.word, 0u);
    }
    BacklogQueue q;
    Backlog::AddMessage(q, "Aki", "v01.ogg", {"one"});
    // Both the speaker entry and the line carry the voice name; the empty closing entry does not.
    for (const BacklogEntry& e : q) EXPECT_EQ(e.voice, e.text.empty() ? "" : "v01.ogg");
    BacklogQueue movie;
    Backlog::AddMovie(movie, "OP", -3);
    // Index 1 is the title, after the leading empty entry. The number is stored as text behind a
    // byte of value 1, sign included.
    EXPECT_EQ(movie[1].voice, std::string("\x01-3"));
}

TEST(BacklogTest, TrimDropsWholeMessagesFromTheFront) {
    BacklogQueue q;
    // 100 messages of a speaker line, three lines and the empty entry: 500 entries.
    for (int i = 0; i < 100; ++i) Backlog::AddMessage(q, "A", "", {"a", "b", "c"});
    ASSERT_EQ(q.size(), 500u);
    Backlog::AddChoice(q, "x");  // 501: the oldest message goes; then 502: nothing more
    // The choice text makes 501, dropping the five entries of the first message leaves 496, and
    // the closing empty entry makes 497.
    EXPECT_EQ(q.size(), 497u);
    // rfind with position 0 is a prefix test. A speaker line in front shows that no half message
    // was left behind.
    EXPECT_EQ(q.front().text.rfind("\\c(0xff00ff00)", 0), 0u);
    EXPECT_EQ(q.back().text, "");

    // Without any speaker line left the queue empties itself.
    BacklogQueue plain;
    // Each message without a speaker is a line and an empty entry, so 250 of them give 500.
    for (int i = 0; i < 250; ++i) Backlog::AddMessage(plain, "", "", {"line"});
    ASSERT_EQ(plain.size(), 500u);
    Backlog::AddMessage(plain, "", "", {"more"});
    EXPECT_EQ(plain.size(), 1u);  // "more" made 501 and emptied it; its empty entry remains
    EXPECT_EQ(plain.front().text, "");
}

}  // namespace
}  // namespace kivo::game
