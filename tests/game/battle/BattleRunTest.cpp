// battle_run on the small fixture stage: it loads, runs the frames it is given and prints the
// same line twice for the same stage; a broken stage fails with the load's code.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "engine/base/TimeCounter.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "platform/win32/GameTime.h"
#include "tests/game/battle/BattleRunHost.h"
#include "tests/game/battle/BattleRunSupport.h"
#include "tests/game/battle/stage/StageTables.h"

namespace kivo::game {
namespace {

using test::DemoBuilt;
using test::RunBattle;
using test::StageFolder;
using test::StageTables;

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

// A script line that does not read stops the run before the stage loads, naming the file and
// the line.
TEST(BattleRun, ScriptBadLinesStopTheRunWithTheirLineNumber) {
    const struct {
        const char* name;
        const char* script;
        int line;
        const char* says;
    } cases[] = {
        {"no frame", "key ESCAPE\n", 1, "frame number"},
        {"negative frame", "# comment\n-4 key ESCAPE\n", 2, "frame number"},
        {"unknown event", "10 key ESCAPE\n\n20 jump 1 2\n", 3, "unknown event jump"},
        {"key without a name", "10 key\n", 1, "names its key"},
        {"unknown key", "10 key NOSUCHKEY\n", 1, "unknown key NOSUCHKEY"},
        {"move without y", "10 move 5\n", 1, "takes X and Y"},
        {"click with a word for x", "10 ldown left 5\n", 1, "takes X and Y"},
        {"extra word", "10 rup 5 6 7\n", 1, "unexpected 7"},
        {"wheel without a step", "10 wheel\n", 1, "one number"},
        {"frames going back", "20 key A\n10 key B\n", 2, "comes after frame 20"},
    };
    StageFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("bad.script", c.script);
        int status = -1;
        const std::string out = RunBattle("--demo --frames 1 --input '" + path + "'", &status);
        EXPECT_NE(status, 0) << out;
        EXPECT_NE(out.find(path + ":" + std::to_string(c.line) + ":"), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_EQ(out.find("frames="), std::string::npos) << "nothing ran";
    }
    int status = -1;
    const std::string missing = folder.Root() + "missing.script";
    EXPECT_NE(RunBattle("--demo --input '" + missing + "'", &status).find("cannot read " + missing),
              std::string::npos);
    EXPECT_NE(status, 0);
}


// A stepped run keeps the game's own time: however long the machine takes over a frame, the
// millisecond clock and the time counters made after the start (the sound engine's among them,
// which time its fades) move only when a frame is stepped, by the frame's length, fractions
// carried so that sixty frames of a sixtieth make exactly one second.
TEST(BattleRunHost, ClockMovesOnlyWithSteppedFrames) {
    const std::string program = VR_BATTLE_RUN;
    StaticMallocInit();
    BattleRunHost host;
    std::string error;
    ASSERT_TRUE(host.Start(false, program.substr(0, program.rfind('/') + 1), &error)) << error;
    SlgWorld world;
    host.Bind(world);
    ASSERT_TRUE(kivo::ManualClockInstalled());
    CTimeCounter counter;  // made as the sound engine makes its clock
    EXPECT_EQ(counter.GetTimerType(), CTIMECOUNTER_MILLISECOND);
    const uint32_t startMs = BattleRunHost::ClockMs();
    const float startSeconds = counter.GetTime();

    // Real time passes (a slow or busy machine): the game's time stands.
    const auto realStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - realStart < std::chrono::milliseconds(40)) {
        std::this_thread::yield();
    }
    EXPECT_EQ(BattleRunHost::ClockMs(), startMs);
    EXPECT_EQ(timeGetTime(), startMs);
    EXPECT_EQ(counter.GetTime(), startSeconds);

    for (int frame = 0; frame < 60; ++frame) host.Advance(world, 1.0f / 60.0f);
    EXPECT_EQ(BattleRunHost::ClockMs(), startMs + 1000u);
    EXPECT_FLOAT_EQ(counter.GetTime() - startSeconds, 1.0f);
    // A frame of no time moves nothing.
    host.Advance(world, 0.0f);
    EXPECT_EQ(BattleRunHost::ClockMs(), startMs + 1000u);
}

}  // namespace
}  // namespace kivo::game
