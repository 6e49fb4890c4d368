// battle_run on the small fixture stage: it loads, runs the frames it is given and prints the
// same line twice for the same stage; a broken stage fails with the load's code.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "tests/game/battle/stage/StageTables.h"

namespace kivo::game {
namespace {

using test::StageFolder;
using test::StageTables;

// The program's standard output and exit status.
std::string RunBattle(const std::string& arguments, int* status) {
    const std::string command = std::string(VR_BATTLE_RUN) + " " + arguments + " 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    *status = ::pclose(pipe);
    return out;
}

std::string WriteStage(const StageFolder& folder, StageTables& tables) {
    const std::string stage = tables.Write(folder);
    folder.Write("zu_base.tbl",
                 "[SLG]\nFILES_16 = \"files32.tbl\"\nFILES_32 = \"files32.tbl\"\n"
                 "SE_COTBL = \"se_co.tbl\"\nSE_TBL = \"se.tbl\"\nEF_COTBL = \"ef_co.tbl\"\n"
                 "SPAPARAM = \"spaparam.tbl\"\n");
    return "'" + stage + "' '" + folder.Root() + "'";
}

TEST(BattleRun, PrintsOneLineWithTheSameHashEachRun) {
    StageFolder folder;
    StageTables tables;
    const std::string stage = WriteStage(folder, tables);
    const std::regex line(R"(frames=(\d+) result=(-?\d+) hash=([0-9a-f]{16}) objects=(\d+)\n)");
    struct Case {
        int frames;
    };
    for (const Case c : {Case{1}, Case{30}}) {
        SCOPED_TRACE(c.frames);
        int status = -1;
        const std::string first = RunBattle(stage + " --frames " + std::to_string(c.frames), &status);
        EXPECT_EQ(status, 0) << first;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first, m, line)) << first;
        // The run stops at N frames or earlier when the battle releases itself.
        EXPECT_GE(std::stoi(m[1]), 1);
        EXPECT_LE(std::stoi(m[1]), c.frames);
        const std::string second = RunBattle(stage + " --frames " + std::to_string(c.frames), &status);
        EXPECT_EQ(first, second);
    }
}

TEST(BattleRun, DemoStagePrintsTheSameLineTwice) {
    const std::string program = VR_BATTLE_RUN;
    const std::string demoStage =
        program.substr(0, program.rfind('/') + 1) + "dat/slg/stage32/mp01_0_1.tbl";
    if (std::FILE* f = std::fopen(demoStage.c_str(), "rb")) {
        std::fclose(f);
    } else {
        GTEST_SKIP() << "the demo data set is not built";
    }
    int status = -1;
    const std::string first = RunBattle("--demo --frames 10", &status);
    EXPECT_EQ(status, 0) << first;
    const std::regex line(R"(frames=10 result=-?\d+ hash=[0-9a-f]{16} objects=(\d+)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, line)) << first;
    // Two fighters against a ship and a fighter, standing apart: all four still there.
    EXPECT_GE(std::stoi(m[1]), 4);
    EXPECT_EQ(RunBattle("--demo --frames 10", &status), first);
}

// The demo stage's path beside the program, or empty when the demo data set is not built.
bool DemoBuilt() {
    const std::string program = VR_BATTLE_RUN;
    const std::string demoStage =
        program.substr(0, program.rfind('/') + 1) + "dat/slg/stage32/mp01_0_1.tbl";
    std::FILE* f = std::fopen(demoStage.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// Both camps stand apart and nobody gives orders: the end checks every 5 s must still find a
// hostile unit, so twelve seconds in the battle is undecided and nothing has been released.
TEST(BattleRun, DemoStageStaysUndecidedWithoutOrders) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    int status = -1;
    const std::string out = RunBattle("--demo --frames 720", &status);
    EXPECT_EQ(status, 0) << out;
    const std::regex line(R"(frames=(\d+) result=(-?\d+) hash=[0-9a-f]{16} objects=\d+\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(out, m, line)) << out;
    EXPECT_EQ(std::stoi(m[1]), 720);
    EXPECT_EQ(std::stoi(m[2]), -1);
}

// Skipping the opening scene hands the battle to the player; with no orders after that the
// one-minute clock runs out and the battle is lost by time-out.
TEST(BattleRun, DemoStageIsLostByTimeOutAfterTheSceneIsSkipped) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    int status = -1;
    const std::string script = std::string(VR_BATTLE_DATA) + "/skip.script";
    const std::regex line(R"(frames=(\d+) result=(-?\d+) hash=[0-9a-f]{16} objects=\d+\n)");
    struct Case {
        int frames;
        int result;
    };
    // 50 s in the clock still runs; 70 s in the minute is over and the battle lost.
    for (const Case c : {Case{3000, -1}, Case{4200, 0}}) {
        SCOPED_TRACE(c.frames);
        const std::string out = RunBattle(
            "--demo --frames " + std::to_string(c.frames) + " --input '" + script + "'", &status);
        EXPECT_EQ(status, 0) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out, m, line)) << out;
        EXPECT_EQ(std::stoi(m[2]), c.result);
    }
}

// Once decided the battle plays its end scene and releases itself, well before the frame
// limit. Without input the opening scene plays out in full (its voices end in simulated time)
// and the minute then runs out; skipping the scene reaches the same loss sooner.
TEST(BattleRun, DemoStageReleasesItselfAfterTheTimeOut) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    const std::regex line(R"(frames=(\d+) result=(-?\d+) hash=[0-9a-f]{16} objects=\d+\n)");
    const int limit = 8000;
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"no input", ""},
        {"scene skipped", " --input '" + std::string(VR_BATTLE_DATA) + "/skip.script'"},
    };
    int ended[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(cases[i].name);
        int status = -1;
        const std::string out =
            RunBattle("--demo --frames " + std::to_string(limit) + cases[i].input, &status);
        EXPECT_EQ(status, 0) << out;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(out, m, line)) << out;
        EXPECT_EQ(std::stoi(m[2]), 0);
        ended[i] = std::stoi(m[1]);
        // A minute of clock at 60 frames a second comes first, so the end cannot be earlier.
        EXPECT_GT(ended[i], 3600);
        EXPECT_LT(ended[i], limit);
    }
    // The full opening scene holds the clock longer than the skipped one.
    EXPECT_GT(ended[0], ended[1]);
}

TEST(BattleRun, ReportsAFailedLoadAndBadArguments) {
    StageFolder folder;
    StageTables tables;
    tables.stage.Drop("STAGE", "#1");
    const std::string stage = WriteStage(folder, tables);
    int status = -1;
    const std::string failed = RunBattle(stage, &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(failed.find("0xF5100004"), std::string::npos) << failed;
    EXPECT_NE(RunBattle("--frames", &status).find("usage"), std::string::npos);
    EXPECT_NE(status, 0);
}

}  // namespace
}  // namespace kivo::game
