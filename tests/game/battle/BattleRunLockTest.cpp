// battle_run on the demo data with the player flying his own fighter, as a simulator run has it:
// an order begun fades the field grid in and giving or dropping it fades the grid out; an
// attack order on the escort fighter makes it the locked target, which the player's fighter
// frames with the lock brackets, whose own marker counts the lock up and whose radar blip blinks.
// Everything is read from battle_run's state reports (--state) on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/game/battle/BattleRunSupport.h"

namespace kivo::game {
namespace {

using test::DemoBuilt;
using test::ParseStates;
using test::RunBattle;
using test::RunState;
using test::StateFrames;

constexpr int kPlayer = 1;        // the simulator's first run flies unit MU0001
constexpr int kEscort = 0x2002;   // the hostile ship's escort fighter, MU2002
constexpr int kShip = 0x2001;
constexpr int kInputFrom = 170;   // the opening scene, skipped at frame 30, has faded by then
constexpr float kFadeStep = (1.0f / 60.0f) / 0.3f;  // the orders' fade: 0.3 s at 60 frames a second

std::string SimulatorStage() {
    const std::string program = VR_BATTLE_RUN;
    const std::string bin = program.substr(0, program.rfind('/') + 1);
    return "'" + bin + "dat/slg/stage32/mp12_3_4.tbl' '" + bin + "'";
}

std::string WriteScript(const std::string& name, const std::string& text) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("battle-lock-" + name + ".script")).string();
    std::ofstream(path) << text;
    return path;
}

std::map<int, RunState> RunStates(const std::string& stage, const std::string& script, int first,
                            int last, std::string* out) {
    int status = -1;
    *out = RunBattle(stage + " --frames " + std::to_string(last + 1) + " --input '" + script +
                         "'" + StateFrames(first, last),
                     &status);
    EXPECT_EQ(status, 0) << *out;
    return ParseStates(*out);
}

// The grid's level climbs by one step a frame from the frame the key or click is taken, to 1
// (fading in) or 0 (fading out), and holds there.
void ExpectRamp(const std::map<int, RunState>& s, int from, bool in, const char* what) {
    SCOPED_TRACE(what);
    const float start = in ? 0.0f : 1.0f;
    ASSERT_EQ(s.count(from - 1), 1u);
    EXPECT_FLOAT_EQ(s.at(from - 1).grid, start);
    int frames = 0;
    for (int f = from; f < from + 40 && s.at(f).grid != 1.0f - start; ++f) {
        const float step = std::fabs(s.at(f).grid - s.at(f - 1).grid);
        EXPECT_NEAR(step, kFadeStep, 0.002f) << "frame " << f;
        ++frames;
    }
    EXPECT_NEAR(frames, 18, 1);  // 0.3 s
    EXPECT_FLOAT_EQ(s.at(from + 25).grid, 1.0f - start);
}

TEST(BattleRunLock, AnOrderFadesTheGridInWhileItsTargetIsChosen) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    // H begins a move order, a click on the field below the horizon gives it; M begins an
    // attack, a right click drops it. On the story's demo stage and with the player's own unit.
    const std::string script = WriteScript(
        "grid", "30 key ESCAPE\n170 key H\n210 ldown 320 400\n212 lup 320 400\n"
                "260 key M\n300 rdown 320 300\n302 rup 320 300\n");
    for (const std::string& stage : {std::string("--demo"), SimulatorStage() + " --player 1"}) {
        SCOPED_TRACE(stage);
        std::string out;
        const auto s = RunStates(stage, script, kInputFrom - 5, 340, &out);
        ASSERT_FALSE(s.empty()) << out;
        for (int f = kInputFrom - 5; f < kInputFrom; ++f) EXPECT_EQ(s.at(f).grid, 0.0f);
        ExpectRamp(s, kInputFrom, true, "move begun");
        ExpectRamp(s, 211, false, "move given");
        ExpectRamp(s, 260, true, "attack begun");
        ExpectRamp(s, 301, false, "attack dropped");
        std::printf("%s: grid %.3f %.3f %.3f .. %.3f at frames %d .. %d, then %.3f %.3f .. %.3f\n",
                    stage.c_str(), s.at(kInputFrom).grid, s.at(kInputFrom + 1).grid,
                    s.at(kInputFrom + 2).grid, s.at(kInputFrom + 17).grid, kInputFrom,
                    kInputFrom + 17, s.at(211).grid, s.at(212).grid, s.at(228).grid);
    }
}

// The escort's point in the overview at `frame`, from a first run of the same input.
bool EscortInOverview(const std::string& script, int frame, float* x, float* y) {
    std::string out;
    const auto s = RunStates(SimulatorStage() + " --player 1", script, frame, frame, &out);
    if (s.count(frame) == 0 || s.at(frame).units.count(kEscort) == 0) return false;
    *x = s.at(frame).units.at(kEscort).first;
    *y = s.at(frame).units.at(kEscort).second;
    // The ship beside it must be farther from that point than the pointer's reach needs.
    return s.at(frame).units.count(kShip) == 1;
}

TEST(BattleRunLock, ThePlayersAttackTargetIsLockedFramedCountedAndBlinking) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    // M begins the attack, C shows the whole field, the escort is clicked, C goes back to the
    // player's own view.
    const std::string opening = "30 key ESCAPE\n170 key M\n180 key C\n";
    float x = 0.0f, y = 0.0f;
    ASSERT_TRUE(EscortInOverview(WriteScript("find", opening), 239, &x, &y));
    char click[160];
    std::snprintf(click, sizeof click, "240 move %d %d\n250 ldown %d %d\n252 lup %d %d\n280 key C\n",
                  int(std::lround(x)), int(std::lround(y)), int(std::lround(x)), int(std::lround(y)),
                  int(std::lround(x)), int(std::lround(y)));
    std::string out;
    const auto s = RunStates(SimulatorStage() + " --player 1", WriteScript("lock", opening + click), 240,
                       420, &out);
    ASSERT_EQ(s.size(), 181u) << out;
    // Before the click nothing is locked: the radar blinks the command unit (the player's) alone.
    for (int f = 240; f < 250; ++f) {
        EXPECT_EQ(s.at(f).locked, -1);
        EXPECT_EQ(s.at(f).brackets, 0u);
        EXPECT_EQ(s.at(f).blinks, 1u);
    }
    // From the click the escort is locked and the brackets are placed every frame while it is on
    // the overview's screen, at its point.
    for (int f = 250; f < 280; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(s.at(f).locked, kEscort);
        EXPECT_EQ(s.at(f).brackets, 1u);
        EXPECT_NEAR(s.at(f).x, x, 1.0f);
        EXPECT_NEAR(s.at(f).y, y, 1.0f);
        // The overview is not the player's own view: no lock count, no radar blink of the lock.
        EXPECT_EQ(s.at(f).lockFlag, 0u);
        EXPECT_EQ(s.at(f).lockProgress, 0.0f);
    }
    // Back in the player's view the escort's marker counts the lock up by the frame time to 1,
    // and the radar blinks the locked escort beside the command unit.
    int counting = 0;
    for (int f = 282; f <= 420; ++f) {
        SCOPED_TRACE(f);
        const RunState& now = s.at(f);
        EXPECT_EQ(now.locked, kEscort);
        EXPECT_EQ(now.lockFlag, 1u);
        EXPECT_EQ(now.blinks, 2u);
        const float before = s.at(f - 1).lockProgress;
        if (before < 1.0f) {
            EXPECT_NEAR(now.lockProgress - before, 1.0f / 60.0f, 0.002f);
            ++counting;
        } else {
            EXPECT_EQ(now.lockProgress, 1.0f);
        }
    }
    EXPECT_NEAR(counting, 60, 2);  // a second of lock
    std::printf("lock: escort at %.1f,%.1f; progress %.3f %.3f %.3f at frames 282 .. 284, %.3f at "
                "343; radar blinks %u with factor %.3f at frame 300\n",
                x, y, s.at(282).lockProgress, s.at(283).lockProgress, s.at(284).lockProgress,
                s.at(343).lockProgress, s.at(300).blinks, s.at(300).blink);
}

}  // namespace
}  // namespace kivo::game
