#include "game/battle/world/SlgWorld.h"

#include <gtest/gtest.h>

#include "game/battle/stage/StageServices.h"

namespace kivo::game {
namespace {

TEST(SlgWorldHost, LoadWithoutTablesFailsAndMarksThePhase) {
    // One call runs until the failing step: the slice never ends on its own here.
    SetStageSliceClock([] { return false; });
    SlgWorld world;
    EXPECT_EQ(world.LoadStageStep(), kStageNoTable);
    SetStageSliceClock({});
    EXPECT_EQ(world.ProgressPhase(), kProgressFailed);
    EXPECT_EQ(world.IsStageActive(), 0u);
}

TEST(SlgWorldHost, LoadedStageAnswersAlreadyLoaded) {
    SlgWorld world;
    world.stageActive = 1;
    EXPECT_EQ(world.LoadStageStep(), kStageAlreadyLoaded);
    EXPECT_EQ(world.ProgressPhase(), kProgressLoaded);
}

// The host's four outcome flags read three members: won and show-result are one.
TEST(SlgWorldHost, OutcomeAccessorsReadTheirMembers) {
    SlgWorld world;
    EXPECT_EQ(world.battleHeld, 1u);
    EXPECT_EQ(world.battleResult, -1);
    world.released = 1;
    EXPECT_EQ(world.IsBattleEnded(), 1u);
    EXPECT_EQ(world.IsBattleWon(), 0u);
    world.victory = 1;
    EXPECT_EQ(world.IsBattleWon(), 1u);
    EXPECT_EQ(world.ShowsResultScreen(), 1u);
    EXPECT_EQ(world.IsFastForward(), 0u);
    EXPECT_EQ(world.IsSlowMotion(), 0u);
    EXPECT_EQ(world.StatisticsCounter(3), 0u);
    EXPECT_EQ(world.HeroinePoints(0), 0u);
}

// F2's switch is the camera's smoothing flag, on when a stage starts; a world without its order
// menu takes no keys.
TEST(SlgWorldHost, TheDisplaySwitchIsTheCameraSmoothingAndKeysNeedTheMenu) {
    SlgWorld world;
    EXPECT_EQ(world.DisplaySwitch(), 1u);
    world.SetDisplaySwitch(0);
    EXPECT_EQ(world.cameraSmoothing, 0u);
    world.SetDisplaySwitch(5);
    EXPECT_EQ(world.cameraSmoothing, 1u);
    world.stageActive = 1;
    world.inputLocked = 0;
    EXPECT_EQ(world.IsKeyInputAllowed(), 0);
    world.ShowCursor(0);  // without a frame there is no cursor to hide
}

}  // namespace
}  // namespace kivo::game
