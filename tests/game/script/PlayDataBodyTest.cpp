// The play-data body: round trips, bodies without the table, short and oversized bodies, and a
// play file as an independent Python reader (zlib and a parser of its own) sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "game/core/SaveFiles.h"
#include "game/script/PlayDataBody.h"

// POSIX leaves this declaration to the program; posix_spawn is given it below so that the Python
// child gets the same environment.
extern char** environ;

namespace kivo::game {
namespace {

// Gives the parts different values, so that a field read from the wrong place shows up as a wrong
// number. The text expected from Python is worked out from these values, and changing one means
// changing that text.
PlayState SampleImage(uint32_t thumbnailBytes) {
    PlayState s;
    for (uint32_t i = 0; i < kHeaderWords; ++i) s.data.header[i] = 100 + i;
    StateRecord& r = s.data.record;
    r.text = "label";
    r.elementStates = {1, 2, 3};
    r.scriptState = {9, 8};
    r.words = {0x21000001, 0x21000005};
    // Listed with the larger key first, while the file is expected to hold 0x20000001 before
    // 0x20D5AA43: the pairs are kept ordered by key.
    r.pairs = {{0x20D5AA43, 2}, {0x20000001, 7}};
    r.resumeTask = 12;
    r.resumable = 1;
    // The top bit is set, so a reader treating the word as signed would print a negative number
    // where 2882400001 is expected.
    r.third = 0xABCDEF01;
    s.data.stateWords[0] = 3;
    s.data.stateWords[1] = 1439;
    for (uint32_t i = 0; i < kStateParamWords; ++i) s.data.stateParams[i] = i * 2;
    s.data.heroines.resize(6);
    for (uint32_t h = 0; h < 6; ++h)
        for (uint32_t w = 0; w < 12; ++w) s.data.heroines[h].words[w] = h * 12 + w;
    // The entries cover a text with a voice, one with both strings empty, and one holding bytes
    // outside ASCII with a word other than 0.
    s.data.backlog = {{"one", "v1.ogg", 0}, {"", "", 0}, {"\x82\xa0", "", 3}};
    // Size 0 leaves the thumbnail without any buffer. Otherwise byte i is i * 7 cut to eight bits,
    // so byte 37 is 259 - 256 = 3.
    if (thumbnailBytes) {
        auto* p = static_cast<uint8_t*>(s.data.thumbnail.Alloc(thumbnailBytes));
        for (uint32_t i = 0; i < thumbnailBytes; ++i) p[i] = uint8_t(i * 7);
    }
    for (uint32_t i = 0; i < kStateTableWords; ++i) s.table[i] = 1000 + i;
    s.simulatorPlay = 1;
    return s;
}

std::vector<uint8_t> Body(const PlayState& s) {
    StreamWriter w;
    WritePlayData(w, s);
    return w.Data();
}

// The inverse of Body. Bytes left over would mean that reader and writer disagree about the
// layout.
PlayState Read(const std::vector<uint8_t>& body) {
    StreamReader r(body.data(), body.data() + body.size());
    PlayState s;
    ReadPlayData(r, s);
    EXPECT_EQ(r.Left(), 0u);
    return s;
}

TEST(PlayDataBodyTest, WriteThenReadGivesTheImageBack) {
    for (uint32_t thumb : {0u, 61440u}) {
        SCOPED_TRACE(thumb);
        const PlayState s = SampleImage(thumb);
        const std::vector<uint8_t> body = Body(s);
        const PlayState back = Read(body);
        EXPECT_EQ(std::memcmp(back.data.header, s.data.header, sizeof s.data.header), 0);
        EXPECT_EQ(back.data.record.text, "label");
        EXPECT_EQ(back.data.record.elementStates, s.data.record.elementStates);
        EXPECT_EQ(back.data.record.scriptState, s.data.record.scriptState);
        EXPECT_EQ(back.data.record.words, s.data.record.words);
        EXPECT_EQ(back.data.record.pairs, s.data.record.pairs);
        EXPECT_EQ(back.data.record.resumeTask, 12u);
        EXPECT_EQ(back.data.record.resumable, 1u);
        EXPECT_EQ(back.data.record.third, 0xABCDEF01u);
        EXPECT_EQ(back.data.stateWords[1], 1439u);
        EXPECT_EQ(std::memcmp(back.data.stateParams, s.data.stateParams, sizeof s.data.stateParams),
                  0);
        ASSERT_EQ(back.data.heroines.size(), 6u);
        // The last word of the last heroine is 5 * 12 + 11 = 71, which comes out right only if
        // none before it was lost or added.
        EXPECT_EQ(back.data.heroines[5].words[11], 71u);
        ASSERT_EQ(back.data.backlog.size(), 3u);
        EXPECT_EQ(back.data.backlog[0].voice, "v1.ogg");
        EXPECT_EQ(back.data.backlog[1].text, "");
        EXPECT_EQ(back.data.backlog[2].word, 3u);
        ASSERT_EQ(back.data.thumbnail.GetSize(), thumb);
        if (thumb) {
            EXPECT_EQ(std::memcmp(back.data.thumbnail.GetPtr(), s.data.thumbnail.GetPtr(), thumb),
                      0);
        }
        EXPECT_EQ(std::memcmp(back.table, s.table, sizeof s.table), 0);
        EXPECT_EQ(back.simulatorPlay, 0u);  // the words after the table do not travel
        // Writing the copy again must give identical bytes, which also covers the fields not
        // compared one by one above.
        EXPECT_EQ(Body(back), body);
    }
}

TEST(PlayDataBodyTest, ShortAndOversizedBodies) {
    const std::vector<uint8_t> body = Body(SampleImage(16));
    // The table closes the body with four bytes per word, so leaving it off yields a body without
    // the table.
    const size_t withoutTable = body.size() - 4 * kStateTableWords;
    // Where the heroines start: everything before them has a known size.
    const size_t heroinesAt =
        4 + 24 + (4 + 5) + (4 + 3) + (4 + 2) + (4 + 8) + (4 + 16) + 12 + 4 + 8 + 4 + 92 + 8;
    // The table is the only part that may be missing, and a body ending inside it is still
    // accepted. One byte less than withoutTable cuts the thumbnail, which is an error.
    const struct {
        const char* name;
        size_t keep;
        bool ok;
    } cases[] = {
        {"ends after the thumbnail", withoutTable, true},
        {"ends inside the table", withoutTable + 100, true},
        {"ends inside the thumbnail", withoutTable - 1, false},
        {"ends inside the heroines", heroinesAt + 100, false},
        {"ends inside the header", 10, false},
        {"empty", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> cut(body.begin(), body.begin() + long(c.keep));
        StreamReader r(cut.data(), cut.data() + cut.size());
        // The target is filled beforehand so that leftovers are visible. Its header starts at 77
        // where the body has 100, and its table starts at 1000.
        PlayState s = SampleImage(0);
        s.data.header[0] = 77;
        if (c.ok) {
            ReadPlayData(r, s);
            EXPECT_EQ(s.data.header[0], 100u);
            EXPECT_EQ(s.data.thumbnail.GetSize(), 16u);
            // The old table must be cleared, and the 100 bytes of a partial table are not taken
            // over either.
            for (uint32_t w : s.table) EXPECT_EQ(w, 0u);
        } else {
            try {
                ReadPlayData(r, s);
                ADD_FAILURE() << "read a short body";
            } catch (const std::out_of_range& e) {
                EXPECT_STREQ(e.what(), "too many read");
            }
            EXPECT_EQ(s.data.header[0], 77u);  // unchanged
            // A failing read leaves its target as it was, so nothing may be stored there before
            // the required parts have all been read.
            EXPECT_EQ(s.table[0], 1000u);
        }
    }
    // Counts far beyond the body fail before anything is sized by them.
    for (size_t at : {size_t(4 + 24), heroinesAt - 8}) {
        SCOPED_TRACE(at);
        std::vector<uint8_t> huge = body;
        // Sets the high byte of a little-endian count, so the label's length of 5 becomes
        // 0x7F000005. The other offset hits the word that stands eight bytes before the heroines.
        huge[at + 3] = 0x7F;
        StreamReader r(huge.data(), huge.data() + huge.size());
        PlayState s;
        EXPECT_THROW(ReadPlayData(r, s), std::out_of_range);
    }
}

TEST(PlayDataBodyTest, PythonReadsAPlayFile) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const fs::path dir = fs::temp_directory_path() / ("kivo-play-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string file = (dir / "quick.dat").string();
    SaveTime time;
    for (uint16_t i = 0; i < 8; ++i) time.fields[i] = uint16_t(2000 + i);
    // Five thumbnail bytes, 0 7 14 21 28, are few enough to work out the expected checksum by
    // hand.
    const PlayState s = SampleImage(5);
    ASSERT_EQ(SavePlayFile(file.c_str(), time, [&](StreamWriter& w) { WritePlayData(w, s); }), 0u);

    const std::string out_path = (dir / "out.txt").string();
    std::string python = VR_PYTHON,
                script = std::string(VR_SOURCE_DIR) + "/tests/game/script/read_play_file.py";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 1 is the child's standard output. Sending it to a file means the parent can
    // simply wait and read afterwards, with no pipe that could fill up.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The argument array takes pointers to writable characters, hence a copy of the constant path.
    // The strings must live until the spawn call has returned.
    std::string fileArg = file;
    char* argv[] = {python.data(), script.data(), fileArg.data(), nullptr};
    pid_t pid;
    // posix_spawn does not search PATH, so VR_PYTHON has to be a path to the interpreter and not
    // just its name.
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The output is complete only once the child has ended, so the wait must come before the file
    // is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A failed script does not end the test here, so the comparison below still shows how far its
    // output got.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string out;
    // If the file cannot be opened, out stays empty and the comparison reports it.
    if (FILE* f = std::fopen(out_path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
        std::fclose(f);
    }
    // Sums: parameters 0+2+...+44; heroine h holds 144h + 66; table 1000..1048; thumbnail 0 7 14
    // 21 28.
    EXPECT_EQ(out,
              "time 2000 2001 2002 2003 2004 2005 2006 2007\n"
              "header 100 101 102 103 104 105\n"
              "record 6c6162656c 010203 0908\n"
              "words 21000001 21000005\n"
              "pairs 20000001=7 20d5aa43=2\n"
              "resume 12 1 2882400001\n"
              "state 3 1439\n"
              "params 506\n"
              "heroines 6 66 210 354 498 642 786\n"
              "queue 3 6f6e65/76312e6f6767/0|//0|82a0//3\n"
              "thumbnail 5 1927239925\n"
              "table 50176\n");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kivo::game
