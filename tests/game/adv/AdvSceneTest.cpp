// The adventure scene on the game frame running assembled scripts: new plays and their commands
// on the play state, the end of the scenario, waits and click waits, the pushed screens and the
// return to the scene, commits and resumes, and the player's keys, clicks and wheel.
#include <gtest/gtest.h>

#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvCommandIds.h"
#include "game/adv/AdvCommandMath.h"
#include "game/adv/AdvWait.h"
#include "tests/game/adv/AdvSceneFixture.h"

namespace kivo::game::testing {
namespace {

// Runs scripts that, unlike StoryScript's, get no closing click wait, so a body without waits
// reaches RET and ends the scenario. Most tests then call the scene's Update themselves to control
// the time of each step, and read the saved label to see how far the script has come. Step is used
// where the whole frame matters, such as for a change of the task stack or an error result. Keys
// and clicks go in through the frame and take effect on the script at the next update.
std::string PlainStoryScript(const std::string& body) {
    return "script 0x100 key 0x1234 entry 1\n" + body + "    RET\n";
}

TEST_F(AdvSceneTest, CommandsOnThePlayStateThenTheTitleAtTheEnd) {
    // The clock starts at 10:30, and adding 14:45 makes 25:15, which is stored as day 1 and 75
    // minutes. The timecheck calls compare their time with that: 01:15 gives 0, 01:14 gives -1 and
    // 01:16 gives 1. Reading "1:76" as 136 minutes would give 1, but its fourth byte is the 6, so
    // it counts as 66 minutes and gives -1. The second getrand passes its bounds in reverse order
    // and must still stay within 10 to 20.
    ASSERT_TRUE(
        UseScript(PlainStoryScript("    CMD savelabel, \"prologue\"\n"
                                   "    CMD timeset, \"10:30\"\n"
                                   "    CMD timeadd, \"14:45\"\n"
                                   "    CMD timecheck, \"01:15\", &$0x30000010\n"
                                   "    CMD timecheck, \"01:14\", &$0x30000011\n"
                                   "    CMD timecheck, \"01:16\", &$0x30000012\n"
                                   "    CMD timecheck, \"1:76\", &$0x30000015\n"
                                   "    CMD getrand, &$0x30000013, 9, 9\n"
                                   "    CMD getrand, &$0x30000014, 20, 10\n"
                                   "    CMD saveenable, 0\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    // The script ran off its end: the title replaces the stack, the play state committed.
    ASSERT_EQ(Step(), 0);
    EXPECT_EQ(StackIds(), std::vector<uint32_t>{22});
    // Read from the frame's core, because the scene and its own play state have left the stack by
    // now.
    const PlayState& play = frame_->GetCore().play;
    EXPECT_EQ(play.data.record.text, "prologue");
    EXPECT_EQ(play.data.stateWords[0], 1u);   // 25:15 carried a day
    EXPECT_EQ(play.data.stateWords[1], 75u);  // 01:15
    EXPECT_EQ(frame_->GetVariable(0x30000010), 0u);
    EXPECT_EQ(frame_->GetVariable(0x30000011), 0xFFFFFFFFu);
    EXPECT_EQ(frame_->GetVariable(0x30000012), 1u);
    EXPECT_EQ(frame_->GetVariable(0x30000015), 0xFFFFFFFFu);  // minutes from the fourth byte: 1:6
    EXPECT_EQ(frame_->GetVariable(0x30000013), 9u);
    const uint32_t r = frame_->GetVariable(0x30000014);
    EXPECT_GE(r, 10u);
    EXPECT_LE(r, 20u);
}

TEST_F(AdvSceneTest, UnknownCommandEndsTheRunWithItsCode) {
    // The click wait keeps the unknown command out of the first update, so StartScene succeeds and
    // the error must come from a later frame.
    ASSERT_TRUE(UseScript(PlainStoryScript("    CMD clickwait\n    CMD 0x12345678\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    Key(VK_RETURN);
    EXPECT_EQ(static_cast<uint32_t>(Step()), advcmd::kUnknown);
}

TEST_F(AdvSceneTest, WaitHoldsTheScriptForItsTime) {
    ASSERT_TRUE(
        UseScript(PlainStoryScript("    CMD wait_ms, 200\n"
                                   "    CMD savelabel, \"after\"\n"
                                   "    CMD clickwait\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    ASSERT_EQ(scene.Update(0.016f), 0u);  // runs the wait and yields
    EXPECT_TRUE(Adv_Wait::IsWaiting());
    ASSERT_EQ(scene.Update(0.1f), 0u);
    // At most 116 of the 200 ms have passed here, so the label must not be set yet.
    EXPECT_NE(scene.Play().GetStateRecord().text, "after");
    ASSERT_EQ(scene.Update(0.1f), 0u);  // 200 ms gone: the script goes on to the click wait
    EXPECT_EQ(scene.Play().GetStateRecord().text, "after");
    EXPECT_TRUE(Adv_ClickWait::IsWaiting());
}

TEST_F(AdvSceneTest, WaitWhileSkippingMakesNoWaitButYields) {
    ASSERT_TRUE(
        UseScript(PlainStoryScript("    CMD clickwait\n"
                                   "    CMD wait, 5.0\n"
                                   "    CMD savelabel, \"after\"\n"
                                   "    CMD clickwait\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    // The text is marked as read before the skip is latched, since unread text ends a latched
    // skip; the assertion below makes sure that the latch took hold.
    scene.SetFlags(advflag::kCurrentRead);
    scene.SetSkipLatched(true);
    ASSERT_TRUE(scene.HasFlag(advflag::kSkipLatched));
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_FALSE(Adv_Wait::IsWaiting());
    // Even without a wait object the command ends this update, so the label comes one update
    // later. Both updates add up to 32 ms, far less than the 5 s asked for, which shows that the
    // time was skipped.
    EXPECT_NE(scene.Play().GetStateRecord().text, "after");
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_EQ(scene.Play().GetStateRecord().text, "after");
}

TEST_F(AdvSceneTest, ClickWaitGoesOnAtEnterOrAClick) {
    ASSERT_TRUE(
        UseScript(PlainStoryScript("    CMD clickwait\n"
                                   "    CMD savelabel, \"one\"\n"
                                   "    CMD clickwait\n"
                                   "    CMD savelabel, \"two\"\n"
                                   "    CMD clickwait\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    ASSERT_EQ(scene.Update(0.016f), 0u);
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_TRUE(Adv_ClickWait::IsWaiting());
    // Two updates without input leave the label empty: time alone does not end a click wait.
    EXPECT_EQ(scene.Play().GetStateRecord().text, "");
    Key(VK_RETURN);
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_EQ(scene.Play().GetStateRecord().text, "one");
    // One key press releases one wait only; the script has already stopped at the next.
    EXPECT_TRUE(Adv_ClickWait::IsWaiting());
    frame_->OnLButtonUp(0, POINT{10, 10});
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_EQ(scene.Play().GetStateRecord().text, "two");
}

TEST_F(AdvSceneTest, AdvanceOncePerFrameAndNotWhileHidden) {
    ASSERT_TRUE(
        UseScript(PlainStoryScript("    CMD clickwait\n"
                                   "    CMD savelabel, \"one\"\n"
                                   "    CMD clickwait\n"
                                   "    CMD savelabel, \"two\"\n"
                                   "    CMD clickwait\n")));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    ASSERT_EQ(scene.Update(0.016f), 0u);
    scene.Advance();
    scene.Advance();  // the second advance of a frame does nothing
    ASSERT_EQ(scene.Update(0.016f), 0u);
    // A second update gives a wrongly stored advance the chance to show: if both calls had
    // counted, the label would now be "two".
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_EQ(scene.Play().GetStateRecord().text, "one");
    Key(VK_SPACE);  // hide the window
    EXPECT_TRUE(scene.HasFlag(advflag::kHidden));
    // While the window is hidden Enter must not reach the click wait, so the label stays at "one".
    Key(VK_RETURN);
    ASSERT_EQ(scene.Update(0.016f), 0u);
    EXPECT_EQ(scene.Play().GetStateRecord().text, "one");
    frame_->OnRButtonUp(0, POINT{1, 1});  // show it again
    EXPECT_FALSE(scene.HasFlag(advflag::kHidden));
    Key(VK_RETURN);
    for (int i = 0; i < 15; ++i) ASSERT_EQ(Step(0.1f), 0);  // the window opens first
    EXPECT_EQ(scene.Play().GetStateRecord().text, "two");
}

}  // namespace
}  // namespace kivo::game::testing
