// The click marker, click wait and auto timer: when the marker is drawn, the auto delay after a
// message and the advance it makes, a wait that ends at a menu request, and the marker hidden
// while the scene skips.
#include <gtest/gtest.h>

#include "game/adv/AdvClickMarker.h"
#include "game/adv/AdvClickWait.h"
#include "game/adv/AdvWait.h"
#include "tests/game/adv/AdvSceneFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kAutoModeSpeed = 0x0F4A7C0A, kTextSpeed = 0x96301E68;

TEST(AdvClickMarkerTest, DrawnOnlyWhenWantedShownAndNotHiddenByTheReveal) {
    const struct {
        uint8_t visible, shown;
        uint32_t revealing, autoPicture;
        bool drawn;
    } cases[] = {
        {1, 1, 0, 0, true},  {0, 1, 0, 0, false}, {1, 0, 0, 0, false},
        {1, 1, 1, 0, false},  // WAIT waits for the text to stand
        {1, 1, 1, 1, true},   // AUTO stays up during the reveal
        {1, 0, 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.visible) << int(c.shown) << c.revealing << c.autoPicture);
        Adv_ClickMarker::State s;
        s.visible = c.visible;
        s.shown = c.shown;
        s.revealing = c.revealing;
        s.autoPicture = c.autoPicture;
        EXPECT_EQ(Adv_ClickMarker::Drawn(s), c.drawn);
    }
}

TEST_F(AdvSceneTest, AutoModeWaitsItsDelayAfterAMessageThenAdvances) {
    // 40 bytes shown at once with auto speed 1: 1300 + 40 / 2 * 80 = 2900 ms.
    ASSERT_TRUE(UseScript(
        "script 0x100 key 0x1234 entry 1\n"
        "    CMD clickwait\n"
        "    CMD text, 1, 1, 2, \"0123456789abcdefghij\", \"klmnopqrstuvwxyz0123\"\n"
        "    CMD savelabel, \"advanced\"\n"
        "    CMD clickwait\n    RET\n"));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    scene.Setting(kAutoModeSpeed) = 1;
    scene.Setting(kTextSpeed) = 0;
    Key('A');
    ASSERT_TRUE(scene.HasFlag(advflag::kAuto));
    ASSERT_TRUE(Adv_ClickMarker::Current() != nullptr);
    EXPECT_EQ(Adv_ClickMarker::Current()->autoPicture, 1u);
    // The first click wait ends at the first timer; the message's own wait gets the full delay.
    for (int i = 0; i < 80 && !(Adv_AutoTimer::Current() && Adv_AutoTimer::Current()->countdownMs == 2900);
         ++i)
        ASSERT_EQ(Step(0.05f), 0);
    ASSERT_NE(Adv_AutoTimer::Current(), nullptr);
    ASSERT_EQ(Adv_AutoTimer::Current()->countdownMs, 2900);
    ASSERT_EQ(Step(2.8f), 0);
    EXPECT_NE(scene.Play().GetStateRecord().text, "advanced");
    for (int i = 0; i < 40 && scene.Play().GetStateRecord().text != "advanced"; ++i)
        ASSERT_EQ(Step(0.05f), 0);
    EXPECT_EQ(scene.Play().GetStateRecord().text, "advanced");
}

TEST_F(AdvSceneTest, AMenuRequestEndsATimedWait) {
    ASSERT_TRUE(UseScript("script 0x100 key 0x1234 entry 1\n    CMD wait, 30.0\n"
                          "    CMD clickwait\n    RET\n"));
    ASSERT_EQ(StartScene(kStory), 0);
    ASSERT_TRUE(Adv_Wait::IsWaiting());
    Key(VK_ESCAPE);
    for (int i = 0; i < 20 && TopId() != 13; ++i) ASSERT_EQ(Step(0.05f), 0);
    EXPECT_EQ(TopId(), 13u);
    EXPECT_FALSE(Adv_Wait::IsWaiting());
}

TEST_F(AdvSceneTest, TheMarkerHidesWhileSkippingAndComesBack) {
    // A wait in a loop: one step per frame, skipping or not.
    ASSERT_TRUE(UseScript("script 0x100 key 0x1234 entry 1\nagain:\n    CMD wait, 0.1\n"
                          "    JMP again\n"));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    ASSERT_NE(Adv_ClickMarker::Current(), nullptr);
    EXPECT_EQ(Adv_ClickMarker::Current()->shown, 1u);
    scene.SetFlags(advflag::kSkipLatched);  // as a latched skip does
    ASSERT_EQ(Step(0.016f), 0);
    ASSERT_NE(Adv_ClickMarker::Current(), nullptr);
    EXPECT_EQ(Adv_ClickMarker::Current()->shown, 0u);
    scene.ClearFlags(advflag::kSkipLatched);
    ASSERT_EQ(Step(0.016f), 0);
    EXPECT_EQ(Adv_ClickMarker::Current()->shown, 1u);
}

TEST_F(AdvSceneTest, SkipLatchesOnlyOnReadTextAndTheNextUnreadMessageEndsIt) {
    ASSERT_TRUE(UseScript(
        "script 0x100 key 0x1234 entry 1\n"
        "    CMD text, 1, 1, 1, \"first\"\n"
        "    CMD text, 2, 1, 1, \"second\"\n"
        "    CMD clickwait\n    RET\n"));
    ASSERT_EQ(StartScene(kStory), 0);
    AdvScene& scene = Scene();
    Key('S');  // message 1 was never read: skip stays off
    EXPECT_FALSE(scene.HasFlag(advflag::kSkipLatched));
    scene.SetFlags(advflag::kCurrentRead);  // as if read in an earlier play
    Key('S');
    EXPECT_TRUE(scene.HasFlag(advflag::kSkipLatched));
    for (int i = 0; i < 20 && frame_->TestFlag(2) == 0; ++i) ASSERT_EQ(Step(0.05f), 0);
    EXPECT_EQ(frame_->TestFlag(2), 1u);
    EXPECT_FALSE(scene.HasFlag(advflag::kSkipLatched));  // message 2 is unread
}

}  // namespace
}  // namespace kivo::game::testing
