// The background element on the recording 2D device: the four transitions and their phases,
// captions kept or changed, captions switched off and on, instant mode, finishing, moving,
// the pan, and the saved background.
#include "game/adv/AdvBackground.h"
#include "tests/game/adv/AdvHostFixture.h"

namespace kivo::game::testing {
namespace {

// Runs the background element frame by frame on the recording device and checks the state behind
// Adv_Bg::Current() together with the picture handles it holds. A newly made handle takes over
// that shared state, so the tests usually make a fresh Adv_Bg for a request and read the outcome
// through S(). S() dereferences Current() unchecked: after list_.Clear() an element has to be made
// or restored before it is called. RunUntilIdle steps frames until no phase flag is left, which is
// how a transition's length is measured.
class AdvBgTest : public AdvHostTest {
  protected:
    void SetUp() override {
        AdvHostTest::SetUp();
        StartHost();
    }
    const Adv_Bg::State& S() { return *Adv_Bg::Current(); }
    // A null handle counts as not shown, so a caption that a background does not have can be
    // passed in as it is.
    bool Shown(void* h) { return h && GMan().IsShow(h) != 0; }
    bool Fading(void* h) { return h && GMan().GetState(h, 0x10) != 0; }
    // Frames of 10 ms until the background is idle; the ms that took (at most limit).
    uint32_t RunUntilIdle(uint32_t limit = 5000) {
        uint32_t t = 0;
        // The limit turns a phase that never ends into a failed time check instead of a hang. Time
        // advances in whole frames, so the result is a multiple of 10.
        while (t < limit && (S().flags & Adv_Bg::kPhases)) {
            Frame(10);
            t += 10;
        }
        return t;
    }
};

TEST_F(AdvBgTest, TransitionsChangeThePictureAtTheirMiddleOrEnd) {
    const struct {
        const char* name;
        uint32_t transition, ms;
        uint32_t phase;         // the phase right after SetBg
        // A fade through a colour spends ms on each half: 200 ms through black needs at least 400.
        // The extra 40 ms leaves room for four frames of rounding.
        uint32_t minMs, maxMs;  // how long until idle
    } cases[] = {
        {"at once", Adv_Bg::kAtOnce, 500, 0, 0, 0},
        {"crossfade", Adv_Bg::kCrossfade, 300, Adv_Bg::kCrossfading, 300, 340},
        {"crossfade of 0 ms", Adv_Bg::kCrossfade, 0, 0, 0, 0},
        {"through black", Adv_Bg::kViaBlack, 200, Adv_Bg::kFadingToColour, 400, 440},
        {"through white", Adv_Bg::kViaWhite, 100, Adv_Bg::kFadingToColour, 200, 240},
        {"through black of 0 ms", Adv_Bg::kViaBlack, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from an empty list keeps the phases and pictures of the previous case out of
        // this one.
        list_.Clear();
        New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
        void* before = S().bg;
        ASSERT_NE(before, nullptr);
        Adv_Bg* bg = New<Adv_Bg>();
        EXPECT_EQ(bg->SetBg(2, c.transition, c.ms), 0u);
        EXPECT_EQ(S().flags & Adv_Bg::kPhases, c.phase);
        EXPECT_EQ(bg->IsBusy(), c.phase != 0);
        ASSERT_NE(S().bg, nullptr);
        // The number changes as soon as SetBg returns, even while the old picture is still the one
        // on screen.
        EXPECT_EQ(S().current, 2u);
        if (c.phase == Adv_Bg::kCrossfading) {
            EXPECT_EQ(S().oldBg, before);
            EXPECT_GT(GMan().GetPriority(S().bg), GMan().GetPriority(before)) << "new above old";
            EXPECT_TRUE(Fading(S().bg));
        }
        if (c.phase == Adv_Bg::kFadingToColour) {
            ASSERT_NE(S().plane, nullptr);
            EXPECT_EQ(GMan().GetDiffuseColor(S().plane),
                      c.transition == Adv_Bg::kViaBlack ? 0xFF000000u : 0xFFFFFFFFu);
            EXPECT_TRUE(Shown(before)) << "the old picture until the darkest point";
            EXPECT_FALSE(Shown(S().bg));
            // The first half is timed by itself: for 200 ms it must end between 200 and 220, at
            // most two frames late.
            uint32_t t = 0;
            while (t < 2000 && (S().flags & Adv_Bg::kFadingToColour)) Frame(10), t += 10;
            EXPECT_GE(t, c.ms);
            EXPECT_LE(t, c.ms + 20);
            // One phase replaces the other without an idle frame between them; otherwise
            // RunUntilIdle below would stop at once and the total would come out too short.
            EXPECT_EQ(S().flags & Adv_Bg::kPhases, Adv_Bg::kFadingFromColour);
            EXPECT_TRUE(Shown(S().bg)) << "changed at the darkest point";
            EXPECT_EQ(S().oldBg, nullptr);
            const uint32_t rest = RunUntilIdle();
            EXPECT_GE(t + rest, c.minMs);
            EXPECT_LE(t + rest, c.maxMs);
        } else {
            // The cases without a phase leave the loop before its first frame, so t is 0 and
            // matches their 0 to 0 range.
            const uint32_t t = RunUntilIdle();
            EXPECT_GE(t, c.minMs);
            EXPECT_LE(t, c.maxMs);
        }
        EXPECT_EQ(S().plane, nullptr);
        EXPECT_EQ(S().oldBg, nullptr) << "the old picture is closed";
        EXPECT_TRUE(Shown(S().bg));
        EXPECT_FALSE(Fading(S().bg));
        EXPECT_FALSE(bg->IsBusy());
    }
}

TEST_F(AdvBgTest, CaptionsStayWhenThePlaceDoesNotChange) {
    const struct {
        const char* name;
        uint32_t next;
        bool keepsCaption;
        bool hasCaption;
    } cases[] = {
        {"same number", 1, true, true},
        {"listed as no change", 4, true, true},
        {"another place", 2, false, true},
        {"no caption", 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_.Clear();
        New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
        // The handles are kept for comparison: an unchanged handle shows that the caption was left
        // alone and not opened again.
        void* place = S().place;
        void* window = S().placeWin;
        ASSERT_NE(place, nullptr);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(Shown(place));
        EXPECT_TRUE(Shown(window));
        New<Adv_Bg>()->SetBg(c.next, Adv_Bg::kCrossfade, 200);
        EXPECT_EQ(S().place == place, c.keepsCaption);
        EXPECT_EQ(S().placeWin == window, c.keepsCaption) << "a copy of the window only for a new caption";
        // The flag already describes the new background here, while visibility is checked only
        // after the 200 ms crossfade has run out.
        EXPECT_EQ((S().flags & Adv_Bg::kHasPlace) != 0, c.hasCaption);
        RunUntilIdle();
        EXPECT_EQ(Shown(S().place), c.hasCaption);
        EXPECT_EQ(Shown(S().placeWin), c.hasCaption);
    }
}

TEST_F(AdvBgTest, CaptionsSwitchedOffStayOffUntilSwitchedOn) {
    const struct {
        const char* name;
        uint32_t enableEffect;
        // Switching effects off does not skip the caption's fade but shortens it to 1 ms, so both
        // rows can go through the same checks.
        uint32_t fadeMs;
    } cases[] = {{"with effects", 1, 80}, {"effects off", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        list_.Clear();
        SettingRef(kEnableEffect) = c.enableEffect;
        New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
        Adv_Bg* bg = New<Adv_Bg>();
        bg->SetPlaceVisible(false);
        // Both flags drop inside the call, although the caption object is still on its way out, as
        // the next check shows.
        EXPECT_EQ(S().flags & (Adv_Bg::kPlaceEnabled | Adv_Bg::kPlaceShown), 0u);
        EXPECT_TRUE(Fading(S().place));
        Frames(100);
        EXPECT_FALSE(Shown(S().place));
        EXPECT_FALSE(Shown(S().placeWin));

        // The switch belongs to the shared state and not to one background, so picture 2 gets its
        // caption object but leaves it hidden.
        New<Adv_Bg>()->SetBg(2, Adv_Bg::kAtOnce, 0);
        EXPECT_NE(S().place, nullptr);
        EXPECT_FALSE(Shown(S().place)) << "a new background keeps its caption hidden";

        New<Adv_Bg>()->SetPlaceVisible(true);
        EXPECT_TRUE(Shown(S().place));
        EXPECT_TRUE(Fading(S().place));
        // Steps of 1 ms make the count exact: it has to stop at 80 with effects and at 1 without.
        // Frames of 10 ms could not tell these lengths precisely.
        uint32_t t = 0;
        while (t < 1000 && Fading(S().place)) Frame(1), t += 1;
        EXPECT_EQ(t, c.fadeMs);
        EXPECT_TRUE(Shown(S().placeWin));
    }
}

TEST_F(AdvBgTest, InstantModeRecordsTheNumberAndSyncShowsIt) {
    New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
    void* first = S().bg;
    SetInstantMode(list_, true);
    Adv_Bg* bg = New<Adv_Bg>();
    // In instant mode SetBg succeeds but only stores the number; the picture handle stays that of
    // background 1.
    EXPECT_EQ(bg->SetBg(2, Adv_Bg::kCrossfade, 500), 0u);
    EXPECT_EQ(S().current, 2u);
    EXPECT_EQ(S().bg, first) << "nothing opened yet";
    EXPECT_FALSE(bg->IsBusy());
    // Leaving instant mode brings the screen up to the stored number. Picture 2 appears directly,
    // and the 500 ms crossfade asked for earlier is not played.
    SetInstantMode(list_, false);
    EXPECT_NE(S().bg, first);
    EXPECT_TRUE(Shown(S().bg));
    EXPECT_FALSE(bg->IsBusy()) << "shown at once";
}

TEST_F(AdvBgTest, FinishEndsAnyPhaseAtOnce) {
    // The two transitions hold different things while they run: the crossfade an old picture, the
    // fade through black a coloured plane. Finish has to release both kinds.
    for (uint32_t transition : {Adv_Bg::kCrossfade, Adv_Bg::kViaBlack}) {
        SCOPED_TRACE(transition);
        list_.Clear();
        New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
        Adv_Bg* bg = New<Adv_Bg>();
        bg->SetBg(2, transition, 1000);
        // The transition must still be running here, otherwise Finish would have nothing to end.
        Frames(50);
        ASSERT_TRUE(bg->IsBusy());
        bg->Finish();
        EXPECT_FALSE(bg->IsBusy());
        EXPECT_EQ(S().plane, nullptr);
        EXPECT_EQ(S().oldBg, nullptr);
        EXPECT_TRUE(Shown(S().bg));
        EXPECT_FALSE(Fading(S().bg));
        Frames(100);
        EXPECT_FALSE(bg->IsBusy()) << "late effect messages start nothing";
    }
}

TEST_F(AdvBgTest, OnlyTheOwnerActs) {
    Adv_Bg* old = New<Adv_Bg>();
    // Making the second handle takes the state away from the first, which from then on is finished
    // and gets kNotOwner for its requests.
    Adv_Bg* bg = New<Adv_Bg>();
    EXPECT_TRUE(old->IsFinished());
    EXPECT_EQ(old->SetBg(1, Adv_Bg::kAtOnce, 0), Adv_Bg::kNotOwner);
    const int32_t pos[2] = {5, 5};
    EXPECT_EQ(static_cast<uint32_t>(old->Move(pos, 2)), Adv_Bg::kNotOwner);
    // The refused calls left the shared state untouched, so still no picture is open.
    EXPECT_EQ(S().bg, nullptr);
    // Background 9 has no picture. That alone is not an error, as the next call shows; only
    // together with the unknown transition 7 does it give kNoPicture.
    EXPECT_EQ(bg->SetBg(9, 7, 0), Adv_Bg::kNoPicture) << "no picture, unknown transition";
    EXPECT_EQ(bg->SetBg(9, Adv_Bg::kAtOnce, 0), 0u) << "a missing picture draws nothing";
    EXPECT_EQ(S().bg, nullptr);
    EXPECT_EQ(bg->SetBg(9, Adv_Bg::kCrossfade, 300), 0u);
    EXPECT_FALSE(bg->IsBusy()) << "nothing to fade";
}

TEST_F(AdvBgTest, PanMovesAlongItsLineAndAClickJumpsToTheEnd) {
    New<Adv_Bg>()->SetBg(1, Adv_Bg::kAtOnce, 0);
    auto* pan = New<Adv_BgPan>();
    pan->Start(0, 0, -100, 40, 200);
    Frame(50);
    // 50 of 200 ms is a quarter of the line from (0, 0) to (-100, 40), which gives (-25, 10).
    EXPECT_EQ(Adv_Bg::GetPos()[0], -25);
    EXPECT_EQ(Adv_Bg::GetPos()[1], 10);
    RECT r{};
    // The drawn picture must have moved as well, not just the stored position.
    ASSERT_TRUE(GMan().GetRect(S().bg, &r, 2));
    EXPECT_EQ(r.left, -25);
    EXPECT_EQ(r.top, 10);
    EXPECT_TRUE(pan->IsBusy());
    pan->Finish();
    EXPECT_FALSE(pan->IsBusy());
    EXPECT_EQ(Adv_Bg::GetPos()[0], -100);
    EXPECT_EQ(Adv_Bg::GetPos()[1], 40);
    // Finished elements stay in the list until a frame runs, so the counts below need this step.
    Frame(10);
    size_t bgs = 0;
    for (auto& e : list_.Items()) bgs += dynamic_cast<Adv_Bg*>(e.get()) != nullptr;
    EXPECT_EQ(bgs, 1u) << "the handles made by the pan leave, the newest stays";
    EXPECT_EQ(list_.Size(), 1u) << "the finished pan leaves";
}

TEST_F(AdvBgTest, SavedBackgroundComesBackAtItsPosition) {
    New<Adv_Bg>()->SetBg(2, Adv_Bg::kAtOnce, 0);
    const int32_t pos[2] = {-20, 15};
    // The move goes through a second handle, so two are in the list when saving, yet just one
    // record is written.
    New<Adv_Bg>()->Move(pos, Adv_Bg::kMoveFlags);
    const std::vector<uint8_t> bytes = SaveAll();
    ASSERT_EQ(bytes.size(), 16u) << "only the owner saves";
    list_.Clear();
    EXPECT_EQ(Adv_Bg::Current(), nullptr);
    Restore(bytes);
    ASSERT_EQ(list_.Size(), 1u);
    EXPECT_EQ(S().current, 2u);
    EXPECT_EQ(S().pos[0], -20);
    EXPECT_EQ(S().pos[1], 15);
    EXPECT_TRUE(Shown(S().bg));
    EXPECT_FALSE(list_.Items().front()->IsBusy());
    // Saving again must give the same bytes, so nothing is lost or altered by the round trip.
    EXPECT_EQ(SaveAll(), bytes);
}

}  // namespace
}  // namespace kivo::game::testing
