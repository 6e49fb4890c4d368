// The simulator's bookkeeping: stage texts and entries of the score-attack table, the battle
// parameter, the ranking lists of ten, dates of results and the suspended-run file.
#include "game/screens/SimRanking.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kivo::game {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh temporary directory from SetUp, and TearDown removes it with its
// contents, so no files pass from one test to another. Write and Read use binary streams, which
// keeps zero bytes and file lengths exact.
class SimFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array, and dir_
        // may only be set from it after the call.
        char pattern[] = "/tmp/simrank-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path p = dir_ / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

TEST(SimStageTest, StageTextsGiveCodeAndHeroineNumbers) {
    const struct {
        const char* text;
        bool ok;
        uint32_t code;
        std::vector<int32_t> heroines;
    } cases[] = {
        {"0x1234,2,0,1", true, 0x1234, {2, 0, 1}},
        {"4660 5", true, 4660, {5}},
        {"010,0x10,-3", true, 8, {16, -3}},  // octal, hex and signed numbers
        {"7,3,", true, 7, {3}},
        {"7", false, 0, {}},  // no number after the code
        {"7,", false, 0, {}},
        {"", false, 0, {}},
        {"stage", false, 0, {}},
        {"12,x", false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        StageEntry stage;
        // The preset 99 makes the failing rows meaningful: a refused text has to reset the code to
        // 0, even "7", whose code is readable by itself.
        stage.code = 99;
        EXPECT_EQ(ParseStageText(c.text, &stage), c.ok);
        EXPECT_EQ(stage.code, c.code);
        EXPECT_EQ(stage.heroines, c.heroines);
    }
    // A null text is refused in the same way as an empty one.
    StageEntry stage;
    EXPECT_FALSE(ParseStageText(nullptr, &stage));
}

// The parameter packs three parts: bit 31 for a simulator battle, a heroine number from bit 16 up,
// and the stage code in the low 16 bits. For "0x1234,2,0,1" the number is the 1 that ends the
// text, giving 0x80011234. With kind 0 only the code is left.
TEST(SimStageTest, BattleParameterCarriesTheSimulatorNumber) {
    StageEntry stage;
    ASSERT_TRUE(ParseStageText("0x1234,2,0,1", &stage));
    EXPECT_EQ(BattleParam(stage, 1), 0x80011234u);
    EXPECT_EQ(BattleParam(stage, 0), 0x1234u);
    // Both parts are too wide here: 0x51234 is cut to 0x1234 and 0x1FFF to 0xFFF, so neither can
    // spill into its neighbour or into bit 31.
    ASSERT_TRUE(ParseStageText("0x51234,0x1FFF", &stage));
    EXPECT_EQ(BattleParam(stage, 1), 0x8FFF1234u);  // 16 bits of code, 12 of the number
    // An entry without heroine numbers still gives a value: the number part is simply 0.
    EXPECT_EQ(BattleParam(StageEntry{}, 1), 0x80000000u);
}

// The lookup takes two steps. The kind picks MISSION (0) or SIMULATOR (1), where the route's entry
// names a further section, and the stage's entry there holds the text. Route 0, stage 1, kind 0
// goes through M_ROUTE0 to "0x101,3" and so to code 0x101.
TEST_F(SimFiles, StageEntriesComeFromTheRoutesSection) {
    const std::string path = Write("sa.tbl",
                                   "[MISSION]\n#0 = M_ROUTE0\n#1 = M_ROUTE1\n"
                                   "[SIMULATOR]\n#0 = S_ROUTE0\n"
                                   "[M_ROUTE0]\n#0 = \"0x100,1,2\"\n#1 = \"0x101,3\"\n"
                                   "[M_ROUTE1]\n#0 = \"0x200\"\n"
                                   "[S_ROUTE0]\n#0 = \"0x1234,2,0,1\"\n");
    CIdxRead table;
    ASSERT_GT(table.Open(path.c_str()), 0);
    const struct {
        uint32_t route, stage, kind;
        bool ok;
        uint32_t code;
    } cases[] = {
        {0, 0, 0, true, 0x100}, {0, 1, 0, true, 0x101}, {0, 2, 0, false, 0},
        {1, 0, 0, false, 0},  // a stage text without heroine numbers
        {2, 0, 0, false, 0},  // no such route
        {0, 0, 1, true, 0x1234}, {1, 0, 1, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.route << "/" << c.stage << "/" << c.kind);
        StageEntry stage;
        EXPECT_EQ(ReadStageEntry(table, c.route, c.stage, c.kind, &stage), c.ok);
        // Failing rows must leave code 0 as well; for route 1 the 0x200 that stands in the table
        // must not show up in the entry.
        EXPECT_EQ(stage.code, c.code);
    }
    // A table that was never opened makes the lookup fail like a missing entry.
    CIdxRead none;
    StageEntry stage;
    EXPECT_FALSE(ReadStageEntry(none, 0, 0, 0, &stage));
}

// The parameter names differ from the fields they fill: points go to score, score goes to first
// and marker goes to second.
RecordEntry Entry(int32_t points, int16_t score, int16_t marker, uint64_t time) {
    RecordEntry e;
    e.score = points;
    e.first = score;
    e.second = marker;
    e.time = time;
    return e;
}

// EnterRanking returns the row at which the result stands. The final order is 200 points, then 100
// points with score 9, then score 5 at time 5, score 5 at time 10, and last the marked one.
// Entering an equal result again returns its existing row, 3, and the list stays at five.
TEST(SimRankingTest, ResultsAreOrderedByPointsScoreMarkerAndTime) {
    std::vector<RecordEntry> list;
    EXPECT_EQ(EnterRanking(list, Entry(100, 5, 0, 10)), 0u);
    EXPECT_EQ(EnterRanking(list, Entry(200, 5, 0, 10)), 0u);   // more points
    EXPECT_EQ(EnterRanking(list, Entry(100, 9, 0, 10)), 1u);   // same points, higher score
    EXPECT_EQ(EnterRanking(list, Entry(100, 5, 1, 10)), 3u);   // a marker ranks lower
    EXPECT_EQ(EnterRanking(list, Entry(100, 5, 0, 5)), 2u);    // earlier time first
    EXPECT_EQ(EnterRanking(list, Entry(100, 5, 0, 10)), 3u);   // already there: not twice
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0], Entry(200, 5, 0, 10));
    EXPECT_EQ(list[4], Entry(100, 5, 1, 10));
}

TEST(SimRankingTest, TheEleventhBestIsDropped) {
    std::vector<RecordEntry> list;
    // Points rise from 100 to 1000, so each new result beats those before it and lands on row 0;
    // the list ends with 100 on its last row.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(EnterRanking(list, Entry(100 * (i + 1), 0, 0, 1)), 0u);
    ASSERT_EQ(list.size(), 10u);
    // Worse than all ten: not kept.
    EXPECT_GE(EnterRanking(list, Entry(50, 0, 0, 1)), kRankingSize);
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list.back().score, 100);
    // Better than the last: kept, the old tenth goes.
    EXPECT_EQ(EnterRanking(list, Entry(150, 0, 0, 1)), 9u);
    // 150 points fit between 200 and 100, which is row 9, and the 100 is pushed out to keep the
    // size at ten.
    EXPECT_EQ(list.size(), 10u);
    EXPECT_EQ(list.back().score, 150);
}

// File times count 100-nanosecond ticks from the start of 1601, and 11644473600 seconds lead from
// there to 1970. The rows around 29 February 2000 cover the leap day of a century year divisible
// by 400, and the added 9999999 ticks show that a part of a second is dropped, not rounded up.
TEST(SimRankingTest, FileTimesBecomeCalendarFields) {
    const struct {
        uint64_t fileTime;
        DateFields want;
    } cases[] = {
        {0, {1601, 1, 1, 0, 0, 0}},
        {116444736000000000ull, {1970, 1, 1, 0, 0, 0}},
        {(11644473600ull + 951782399ull) * 10000000ull + 9999999, {2000, 2, 28, 23, 59, 59}},
        {(11644473600ull + 951782400ull) * 10000000ull, {2000, 2, 29, 0, 0, 0}},
        {(11644473600ull + 951868800ull) * 10000000ull, {2000, 3, 1, 0, 0, 0}},
        {(11644473600ull + 1798761599ull) * 10000000ull, {2026, 12, 31, 23, 59, 59}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileTime);
        const DateFields f = FileTimeFields(c.fileTime);
        EXPECT_EQ(f.year, c.want.year);
        EXPECT_EQ(f.month, c.want.month);
        EXPECT_EQ(f.day, c.want.day);
        EXPECT_EQ(f.hour, c.want.hour);
        EXPECT_EQ(f.minute, c.want.minute);
        EXPECT_EQ(f.second, c.want.second);
    }
}

TEST_F(SimFiles, SuspendedRunsRoundTripAndTellARunInProgress) {
    PlayState image;
    image.data.header[0] = 3;
    image.data.header[1] = 4;
    image.data.record.pairs[simvar::kRunInProgress] = 1;
    image.data.record.pairs[simvar::kSimulatorRun] = 1;
    // The resize makes sure that index 2 exists before a word of it is set.
    image.data.heroines.resize(6);
    image.data.heroines[2].words[7] = 9;
    const std::string path = (dir_ / "sim.dat").string();
    ASSERT_EQ(WriteSuspendedRun(path, image), 0u);
    PlayState back;
    ASSERT_EQ(ReadSuspendedRun(path, back), 0u);
    EXPECT_EQ(back.data.header[1], 4u);
    EXPECT_EQ(back.data.record.pairs, image.data.record.pairs);
    ASSERT_EQ(back.data.heroines.size(), 6u);
    EXPECT_EQ(back.data.heroines[2].words[7], 9u);

    image.data.record.pairs[simvar::kRunInProgress] = 0;
    ASSERT_EQ(WriteSuspendedRun(path, image), 0u);
    EXPECT_EQ(ReadSuspendedRun(path, back), simcode::kNoRunInProgress);
    // A variable that is absent counts the same as one that is 0; both give kNoRunInProgress
    // although the file itself is intact.
    image.data.record.pairs.erase(simvar::kRunInProgress);
    ASSERT_EQ(WriteSuspendedRun(path, image), 0u);
    EXPECT_EQ(ReadSuspendedRun(path, back), simcode::kNoRunInProgress);
}

TEST_F(SimFiles, DamagedSuspendedRunFilesAreRefusedAndChangeNothing) {
    PlayState image;
    image.data.record.pairs[simvar::kRunInProgress] = 1;
    image.data.header[1] = 2;
    const std::string good = (dir_ / "good.dat").string();
    ASSERT_EQ(WriteSuspendedRun(good, image), 0u);
    const std::string bytes = Read(good);
    // Half of the file is used as the truncated case below, so the good file must be long enough
    // for that half to hold more than a few bytes.
    ASSERT_GT(bytes.size(), 8u);
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"empty", ""},
        {"truncated", bytes.substr(0, bytes.size() / 2)},
        {"one byte", bytes.substr(0, 1)},
        {"wrong magic", "ZuQ0" + std::string(40, '\0')},
        {"short body", "ZuP0" + std::string(16, '\0') + "\x05"},
        {"garbage", std::string(64, '\xA5')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayState keep;
        // The 77 is a mark in the caller's state: a refused file must leave it as it was, so a
        // reader may not fill the image before the whole file has been accepted.
        keep.data.header[1] = 77;
        EXPECT_NE(ReadSuspendedRun(Write("bad.dat", c.content), keep), 0u);
        EXPECT_EQ(keep.data.header[1], 77u);
    }
    PlayState keep;
    EXPECT_NE(ReadSuspendedRun((dir_ / "missing.dat").string(), keep), 0u);
}

}  // namespace
}  // namespace kivo::game
