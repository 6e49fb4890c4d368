// The animated-picture slots on the recording 2D device with the demo button set (30 frames a
// second, wait position 20): opening and closing parts, blocking and not, clicks that
// jump to the end of a part, instant mode, a missing table key, and the saved animation.
#include "engine/graphics2d/buttonset/IRat.h"
#include "game/adv/AdvAnime.h"
#include "tests/game/adv/AdvHostFixture.h"

namespace kivo::game::testing {
namespace {

// Plays Adv_Rat animations in small time steps and checks the slot record that FindSlot returns.
// Show starts a slot in kToWait, reaching the wait position turns it to kHolding, and Clear starts
// kToEnd, after which the slot disappears. Frame advances the scene and tells whether something
// still blocks it, so adding up its results counts the blocked frames. Slots are found by number,
// so a test can open with one Adv_Rat and close with another.
class AdvRatTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        StartHost();
    }
    const Adv_Rat::RatSlot* Slot(uint32_t slot = 1) { return Adv_Rat::FindSlot(slot); }
    // The phase is the third byte of flags; 0x10002 gives 0x10000, which is kToWait. A free slot
    // gives 0 as well, so a loop on a phase also ends when the slot is removed.
    uint32_t Phase(uint32_t slot = 1) { return Slot(slot) ? Slot(slot)->flags & 0xFF0000 : 0; }
    // Needs an occupied slot with a loaded animation; a slot may exist with a null rat, as the
    // failure and instant mode tests show.
    long Pos(uint32_t slot = 1) { return Slot(slot)->rat->GetPos(); }
    // Frames of 10 ms while the slot stays in phase; the ms that took.
    uint32_t RunWhile(uint32_t phase, uint32_t slot = 1) {
        // The 5000 ms limit ends the loop when a phase never changes, so the test fails instead of
        // hanging.
        uint32_t t = 0;
        while (t < 5000 && Phase(slot) == phase) Frame(10), t += 10;
        return t;
    }
};

TEST_F(AdvRatTest, OpensHoldsAndClosesBlockingOrNot) {
    const struct {
        const char* name;
        bool block;
        // Position 20 at 30 frames a second is reached after 666.7 ms, so 66 steps of 10 ms still
        // block and the 67th releases. Closing blocks for 49 steps and releases on the 50th, at
        // 500 ms.
        int busyFramesOpening, busyFramesClosing;
    } cases[] = {{"blocking", true, 66, 49}, {"not blocking", false, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Adv_Rat* rat = New<Adv_Rat>();
        ASSERT_TRUE(rat->Show(1, 1, c.block));
        ASSERT_NE(Slot(), nullptr);
        ASSERT_NE(Slot()->rat, nullptr);
        // The low bits hold the mode, 2 for blocking and 1 for not, next to the kToWait phase
        // 0x10000.
        EXPECT_EQ(Slot()->flags, c.block ? 0x10002u : 0x10001u);
        EXPECT_EQ(rat->IsBusy(), c.block);
        EXPECT_FALSE(rat->Show(1, 1, c.block)) << "the slot has an animation";
        int busy = 0;
        uint32_t t = 0;
        while (t < 5000 && Phase() == Adv_Rat::kToWait) busy += Frame(10), t += 10;
        EXPECT_EQ(busy, c.busyFramesOpening);
        EXPECT_EQ(Phase(), Adv_Rat::kHolding);
        EXPECT_EQ(Pos(), 20);
        EXPECT_FALSE(rat->IsBusy());
        Frames(200);
        EXPECT_EQ(Pos(), 20) << "holds at the wait position";

        ASSERT_TRUE(New<Adv_Rat>()->Clear(1, c.block));
        EXPECT_EQ(Phase(), Adv_Rat::kToEnd);
        busy = 0;
        t = 0;
        while (t < 5000 && Slot()) busy += Frame(10), t += 10;
        EXPECT_EQ(busy, c.busyFramesClosing);
        EXPECT_EQ(Slot(), nullptr) << "removed at its end";
        EXPECT_TRUE(list_.Empty());
    }
}

TEST_F(AdvRatTest, ClearDuringTheOpeningPlaysTheClosingFromTheWaitPosition) {
    New<Adv_Rat>()->Show(1, 1, false);
    Frames(100);
    ASSERT_EQ(Phase(), Adv_Rat::kToWait);
    ASSERT_LT(Pos(), 20);
    ASSERT_TRUE(New<Adv_Rat>()->Clear(1, false));
    // Clear does not play the rest of the opening: it jumps to 21, one past the wait position,
    // where the closing part starts.
    EXPECT_EQ(Pos(), 21);
    EXPECT_EQ(Phase(), Adv_Rat::kToEnd);
    EXPECT_FALSE(New<Adv_Rat>()->Clear(2, false)) << "nothing opening or holding there";
}

TEST_F(AdvRatTest, AClickJumpsToTheEndOfThePartAndTheNextUpdateCompletesIt) {
    Adv_Rat* rat = New<Adv_Rat>();
    rat->Show(1, 1, true);
    Frame(10);
    ASSERT_TRUE(rat->IsBusy());
    // Finish moves the position and sets kJumped; the phase changes on the next update, which also
    // clears kJumped.
    rat->Finish();
    EXPECT_EQ(Pos(), 20);
    EXPECT_NE(Slot()->flags & Adv_Rat::kJumped, 0u);
    EXPECT_FALSE(Frame(10)) << "released on the next update";
    EXPECT_EQ(Phase(), Adv_Rat::kHolding);
    EXPECT_EQ(Slot()->flags & Adv_Rat::kJumped, 0u);

    Adv_Rat* closing = New<Adv_Rat>();
    closing->Clear(1, true);
    EXPECT_TRUE(closing->IsBusy());
    closing->Finish();
    // In the closing part the jump goes to the animation's end, and the next update removes the
    // slot.
    EXPECT_EQ(Pos(), Slot()->rat->GetEndPos());
    EXPECT_FALSE(Frame(10));
    EXPECT_EQ(Slot(), nullptr);
}

// SetBlocking returns 1 when a part is running and now blocks. It returns 0 for an empty slot, for
// a slot that is holding and when blocking is turned off.
TEST_F(AdvRatTest, SetBlockingChangesTheRunningPart) {
    Adv_Rat* rat = New<Adv_Rat>();
    EXPECT_EQ(rat->SetBlocking(1, true), 0) << "no animation";
    rat->Show(1, 1, false);
    EXPECT_FALSE(rat->IsBusy());
    EXPECT_EQ(rat->SetBlocking(1, true), 1);
    EXPECT_TRUE(rat->IsBusy());
    EXPECT_EQ(rat->SetBlocking(1, false), 0);
    EXPECT_FALSE(rat->IsBusy());
    RunWhile(Adv_Rat::kToWait);
    EXPECT_EQ(rat->SetBlocking(1, true), 0) << "holding: no part runs";
    rat->Clear(1, false);
    EXPECT_EQ(rat->SetBlocking(1, true), 1);
    EXPECT_TRUE(rat->IsBusy());
}

TEST_F(AdvRatTest, FailuresChangeNothingOrReserveTheSlot) {
    Adv_Rat* rat = New<Adv_Rat>();
    EXPECT_FALSE(rat->Show(1, 0, true)) << "index 0";
    EXPECT_FALSE(rat->Show(1, 9, true)) << "no file name";
    // A refused Show still leaves the slot's record in place, with no animation and no flags, so
    // Slot() is not null here.
    EXPECT_EQ(Slot()->rat, nullptr);
    EXPECT_EQ(Slot()->flags, 0u);
    // A file that fails to open still counts as shown. The blocking request is dropped, since a
    // part that never ends would otherwise hold the scene for good.
    EXPECT_TRUE(rat->Show(1, 2, true)) << "a file that does not open";
    EXPECT_EQ(Slot()->rat, nullptr);
    EXPECT_EQ(Slot()->flags, 0x10001u) << "an opening part that never ends and never blocks";
    EXPECT_FALSE(rat->IsBusy());
    Frames(100);
    EXPECT_EQ(Phase(), Adv_Rat::kToWait);
    EXPECT_TRUE(rat->Clear(1, true));
    EXPECT_FALSE(rat->IsBusy());
}

TEST_F(AdvRatTest, BindingToAnotherSlotReleasesTheHandlesAnimation) {
    Adv_Rat* rat = New<Adv_Rat>();
    rat->Show(1, 1, false);
    ASSERT_NE(Slot(1), nullptr);
    // A handle owns one slot at a time, so showing in slot 2 frees slot 1.
    rat->Show(2, 1, false);
    EXPECT_EQ(Slot(1), nullptr);
    ASSERT_NE(Slot(2), nullptr);
    EXPECT_NE(Slot(2)->rat, nullptr);
    Adv_Rat* other = New<Adv_Rat>();
    other->Show(3, 1, false);
    EXPECT_FALSE(rat->IsFinished()) << "slots have their own owners";
    EXPECT_FALSE(other->IsFinished());
}

TEST_F(AdvRatTest, InstantModeRecordsAndSyncOpensWithoutBlocking) {
    flags = advflag::kSkipping;
    SetInstantMode(list_, true);
    Adv_Rat* rat = New<Adv_Rat>();
    // In instant mode Show just records the slot as holding and loads no animation. Leaving the
    // mode loads it and plays the opening, without blocking even though Show asked for it.
    EXPECT_TRUE(rat->Show(1, 1, true));
    EXPECT_EQ(Slot()->rat, nullptr);
    EXPECT_EQ(Slot()->flags, Adv_Rat::kHolding);
    EXPECT_FALSE(rat->IsBusy());
    flags = 0;
    SetInstantMode(list_, false);
    ASSERT_NE(Slot()->rat, nullptr);
    EXPECT_EQ(Slot()->flags, 0x10001u) << "opening, not blocking, no longer holding";
    RunWhile(Adv_Rat::kToWait);
    EXPECT_EQ(Phase(), Adv_Rat::kHolding);
    ASSERT_TRUE(New<Adv_Rat>()->Clear(1, false));
    RunWhile(Adv_Rat::kToEnd);
    EXPECT_EQ(Slot(), nullptr) << "cleared at its end";

    SetInstantMode(list_, true);
    Adv_Rat* quick = New<Adv_Rat>();
    quick->Show(4, 1, true);
    EXPECT_TRUE(quick->Clear(4, true));
    EXPECT_EQ(Slot(4), nullptr) << "cleared at once";
    SetInstantMode(list_, false);
}

TEST_F(AdvRatTest, SavedAnimationResumesAtItsPositionWithItsFlags) {
    Adv_Rat* rat = New<Adv_Rat>();
    rat->Show(5, 1, false);
    Frames(200);
    const long pos = Pos(5);
    const uint32_t flagsBefore = Slot(5)->flags;
    const std::vector<uint8_t> bytes = SaveAll();
    ASSERT_EQ(bytes.size(), 20u);
    // Emptying the list frees the slot, so what is found after Restore comes from the saved bytes
    // alone.
    list_.Clear();
    EXPECT_EQ(Slot(5), nullptr);
    Restore(bytes);
    ASSERT_EQ(list_.Size(), 1u);
    ASSERT_NE(Slot(5), nullptr);
    EXPECT_EQ(Slot(5)->index, 1u);
    EXPECT_EQ(Slot(5)->flags, flagsBefore);
    EXPECT_EQ(Pos(5), pos);
    // Saving again must give the same bytes, which also covers saved fields not compared one by
    // one above.
    EXPECT_EQ(SaveAll(), bytes);
}

TEST_F(AdvRatTest, AMissingFolderKeyStopsTheScene) {
    // The table opens and has its section but lacks the folder key, so the constructor is what
    // fails.
    WriteFile("adv_nopath.tbl", "[ADV]\nADV_FONT = 1\n");
    ASSERT_NE(advTable_.Open((folder_ + "adv_nopath.tbl").c_str()), 0);
    try {
        New<Adv_Rat>();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "adv::Adv_Rat::Adv_Rat - 不正なテーブル。\r\n");
    }
    // The constructor threw, so no slot may be left behind.
    EXPECT_EQ(Adv_Rat::FindSlot(0), nullptr);
}

}  // namespace
}  // namespace kivo::game::testing
