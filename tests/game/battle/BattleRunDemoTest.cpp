// battle_run on the demo stage for a minute of game time or more: lost by time-out without
// orders, won through the order menu. Each run takes from seconds to minutes of machine time.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/game/battle/BattleRunSupport.h"

namespace kivo::game {
namespace {

using test::DemoBuilt;
using test::ParseRunLine;
using test::RunBattle;
using test::RunLine;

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

// The player skips the scene, takes the fighters, right-clicks the enemy ship, picks Attack in
// the order menu and clicks the ship: the fighters destroy the ship, then its escort, and the
// battle is won (result 1) and released well before the minute of clock runs out.
void ExpectWonByScript(const std::string& name) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    const int limit = 7200;
    int status = -1;
    const std::string out =
        RunBattle("--demo --frames " + std::to_string(limit) + " --input '" +
                      std::string(VR_BATTLE_DATA) + "/" + name + "'",
                  &status);
    EXPECT_EQ(status, 0) << out;
    RunLine line;
    ASSERT_TRUE(ParseRunLine(out, &line)) << out;
    EXPECT_EQ(line.result, 1);
    // The time-out could not end the battle before 3600 frames of running clock.
    EXPECT_LT(line.frames, 3600) << "won inside the minute and released";
}

TEST(BattleRun, DemoStageIsWonThroughTheOrderMenu) { ExpectWonByScript("win.script"); }

// The same with every press and its release in one frame, as a desktop automation tool sends a
// click.
TEST(BattleRun, DemoStageIsWonWithPressAndReleaseInOneFrame) {
    ExpectWonByScript("win-quick.script");
}

// The game's end-to-end run clicks the middle of the screen: Page Up brings the view to the
// ship first. Page Up with no order waiting makes the unit it comes to the one that takes
// orders, so the number key must come after it: taken before, fighter 1 gives its place to the
// ship, whose own menu takes the first Attack, and fighter 2 alone does not win in time.
TEST(BattleRun, DemoStageFollowingTheShipIsWonOnlyWithTheFighterTakenAfterPageUp) {
    if (!DemoBuilt()) GTEST_SKIP() << "the demo data set is not built";
    const struct {
        const char* script;
        int result;
    } cases[] = {{"win-follow.script", 1}, {"follow-after-key.script", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        int status = -1;
        const std::string out = RunBattle("--demo --frames 7200 --input '" +
                                              std::string(VR_BATTLE_DATA) + "/" + c.script + "'",
                                          &status);
        EXPECT_EQ(status, 0) << out;
        RunLine line;
        ASSERT_TRUE(ParseRunLine(out, &line)) << out;
        EXPECT_EQ(line.result, c.result);
    }
}

}  // namespace
}  // namespace kivo::game
