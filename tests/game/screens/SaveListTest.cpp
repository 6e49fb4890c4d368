// The save listing's logic: the newest file, the default file of a save, row texts, the cut of
// the detail text and layout records.
#include <gtest/gtest.h>

#include <vector>

#include "game/screens/SaveList.h"

namespace kivo::game {
namespace {

// Checks the listing's functions on entries built in memory, with no screen and no files. Saved
// builds a valid entry from a time, while a default entry stands for an empty file. NewestFile
// reduces the array to an index, or -1, and SaveTarget takes that index to choose where the next
// save goes. The row text, the cut of the detail text and the layout parser are tested apart from
// these.
SaveFileEntry Saved(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                    uint16_t second = 0, uint16_t ms = 0) {
    SaveFileEntry e;
    e.valid = 1;
    e.time.fields[0] = year;
    e.time.fields[1] = month;
    e.time.fields[2] = 6;  // the day of the week takes no part in the order
    e.time.fields[3] = day;
    e.time.fields[4] = hour;
    e.time.fields[5] = minute;
    e.time.fields[6] = second;
    e.time.fields[7] = ms;
    return e;
}

TEST(SaveListTest, NewestFile) {
    std::vector<SaveFileEntry> files(kSaveFileCount);
    EXPECT_EQ(NewestFile(files.data(), kSaveFileCount), -1);
    files[5] = Saved(2004, 3, 1, 10, 0);
    files[17] = Saved(2004, 2, 28, 23, 59);
    // 1 March 10:00 beats 28 February 23:59 although its day and hour are smaller, so the month is
    // compared before them.
    EXPECT_EQ(NewestFile(files.data(), kSaveFileCount), 5);
    // A later millisecond is newer; an equal time keeps the lower number.
    files[40] = Saved(2004, 3, 1, 10, 0, 0, 1);
    EXPECT_EQ(NewestFile(files.data(), kSaveFileCount), 40);
    files[2] = Saved(2004, 3, 1, 10, 0, 0, 1);
    EXPECT_EQ(NewestFile(files.data(), kSaveFileCount), 2);
    // Years outrank months; a month outranks days.
    files[99] = Saved(2005, 1, 1, 0, 0);
    EXPECT_EQ(NewestFile(files.data(), kSaveFileCount), 99);
}

TEST(SaveListTest, SaveTarget) {
    // The search stays on the newest file's page of ten: first the free files after it, then the
    // gaps from the page's start, and -1 if the page is full. With 97 and 99 saved, nothing
    // follows 99, so 90 is chosen.
    const struct {
        const char* name;
        std::vector<int> saved;  // in order of time, the last the newest
        int expected;
    } cases[] = {
        {"no files: file 0", {}, 0},
        {"files 0-3, 3 newest: the next one", {0, 1, 2, 3}, 4},
        {"newest 9 at the page end: the first gap before it", {0, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
        {"full page", {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, -1},
        {"gap after the newest on its page, not on the next", {25, 21}, 22},
        {"newest 99: the page's first gap", {97, 99}, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SaveFileEntry> files(kSaveFileCount);
        uint16_t minute = 0;
        // The place in the list sets the age, not the file number. In {25, 21} file 25 gets 12:00
        // and file 21 gets 12:01, so 21 is the newest.
        for (int n : c.saved) files[n] = Saved(2004, 5, 5, 12, minute++);
        const int newest = NewestFile(files.data(), kSaveFileCount);
        EXPECT_EQ(SaveTarget(files.data(), kSaveFileCount, newest, kRowsPerPage), c.expected);
    }
}

TEST(SaveListTest, RowText) {
    SaveFileEntry empty;
    EXPECT_EQ(SaveRowText(3, empty), "03 ----/--/-- --:--");
    EXPECT_EQ(SaveRowText(57, Saved(2004, 12, 9, 7, 5)), "57 2004/12/09 07:05");
}

TEST(SaveListTest, DetailTextCut) {
    // The first part takes whole characters until it holds at least 24 bytes. After 23 single
    // bytes a double-byte character is kept whole, which gives 25; after 22 it ends exactly at 24.
    // A lead byte with nothing after it counts as one byte.
    const std::string kanji = "\x8a\xbf";  // one double-byte character
    const struct {
        const char* name;
        std::string text;
        size_t firstBytes;
    } cases[] = {
        {"short text stays whole", "abc", 3},
        {"exactly 24 single bytes", std::string(24, 'a'), 24},
        {"30 single bytes", std::string(30, 'a'), 24},
        {"byte 23 starts a double-byte character", std::string(23, 'a') + kanji + "bcde", 25},
        {"byte 22 starts one: it ends at 24", std::string(22, 'a') + kanji + "bcdef", 24},
        {"all double-byte", kanji + kanji + kanji + kanji + kanji + kanji + kanji + kanji + kanji +
                                kanji + kanji + kanji + kanji + kanji + kanji,
         24},
        {"half-width kana are single bytes", std::string(26, '\xb1'), 24},
        {"a lead byte at the very end", std::string(23, 'a') + "\x8a", 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first, rest;
        CutDetailText(c.text, kDetailCutBytes, first, rest);
        EXPECT_EQ(first.size(), c.firstBytes);
        // The two parts joined must give the text back, so the cut neither loses nor repeats a
        // byte.
        EXPECT_EQ(first + rest, c.text);
    }
}

TEST(SaveListTest, LayoutRecord) {
    SaveLayout layout;
    ASSERT_TRUE(ParseSaveLayout("56, 66, 34, 10, 1", layout));
    EXPECT_EQ(layout.x, 56);
    EXPECT_EQ(layout.y, 66);
    EXPECT_EQ(layout.step, 34);
    EXPECT_EQ(layout.count, 10);
    EXPECT_EQ(layout.font, 1);
    // Too few numbers, a wrong separator or a word in place of a number fails the whole record,
    // and x keeps its earlier value.
    for (const char* bad : {"", "1,2,3,4", "1;2;3;4;5", "a,2,3,4,5"}) {
        SCOPED_TRACE(bad);
        SaveLayout unchanged = layout;
        EXPECT_FALSE(ParseSaveLayout(bad, unchanged));
        EXPECT_EQ(unchanged.x, 56);
    }
    EXPECT_FALSE(ParseSaveLayout(nullptr, layout));
}

}  // namespace
}  // namespace kivo::game
