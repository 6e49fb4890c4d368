/*
 * Runs the loading screen as a small state machine that Step advances once per frame: loading,
 * waiting for the player, fading out, running. SetLoading has to be called before Step loads
 * anything; until then Step only adds up time. One timer serves all the stages, first for the
 * delay before the finished picture, then as a -1 mark while waiting, then for the delay after the
 * confirmation and for the final fade. The bar is eased separately by NextBarEnd.
 */
#include "game/screens/BattleLoadingScreen.h"

#include <algorithm>

#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/BattleInput.h"

namespace kivo::game {

namespace {

constexpr float kBarLeft = 31.0f, kBarRight = 608.0f;
constexpr uint32_t kStartSound = 2;

// Zero or negative time gives 0, which keeps a negative value out of the unsigned conversion.
// Fractions are dropped: 0.0167 s gives 16.
unsigned long WholeMs(float seconds) {
    return seconds > 0.0f ? static_cast<unsigned long>(seconds * 1000.0f) : 0;
}

}  // namespace

float NextBarEnd(float barEnd, uint32_t step, uint32_t phase, uint32_t total) {
    if (phase == 0 || phase > 4) return kBarRight;
    static constexpr float kWidth[5] = {0, 10, 150, 50, 367};
    float target = kBarLeft;
    for (uint32_t p = 1; p < phase; ++p) target += kWidth[p];
    // Phase 2 at step 5 of 10 gives 31 + 10 + 75 = 116, and a bar at 22 then moves to 69. A total
    // of 0 leaves the target at the start of the phase and avoids the division.
    if (total) target += float(step) * kWidth[phase] / float(total);
    if (barEnd <= target) barEnd = std::min((target + barEnd) * 0.5f, kBarRight);
    return barEnd;
}

void BattleLoadingScreen::Start(LoadingView& view) {
    view.Fade(LoadingView::kBar, true, 300);
    view.Fade(LoadingView::kBanner, true, 500);
    barEnd_ = kBarStart;
}

uint32_t BattleLoadingScreen::Step(float dt, SlgWorld& world, BattleInput& input,
                                   BattleInputHost& host, LoadingView& view) {
    const unsigned long ms = WholeMs(dt);
    if (!loading_) {
        timer_ += dt;
        if (fadingOut_) {
            view.UpdateObjects(ms);
            if (timer_ > 0.3333f) {
                view.CloseLoadingPicture();
                // The stage loader left the world's input locked for the loading screen; the
                // battle takes input from here on, but not what came while the screen faded.
                input.Clear();
                world.SetInputLocked(0);
                running_ = 1;
                timer_ = 0.0f;
            }
        }
        return 0;
    }

    const uint32_t r = world.LoadStageStep();
    const uint32_t phase = world.ProgressPhase();
    // A nonzero code is a failure unless the phase is kProgressLoaded, where it marks the end of
    // the load.
    if (r != 0 && phase != kProgressLoaded) return r;
    if (r != 0) {
        if (!loadDoneSeen_) {
            view.Fade(LoadingView::kBanner, false, 500);
            loadDoneSeen_ = 1;
            timer_ = 0.001f;
        } else {
            // The confirmation is tested before the timer becomes -1, so a key press pending in
            // the frame that brings up the finished picture is drained below and does not start
            // the battle.
            if (timer_ >= 0.0f) timer_ += dt;
            // The finished picture is up (timer -1): the first key or button release starts.
            if (timer_ < 0.0f && !startConfirmed_ && input.StartPending()) {
                startConfirmed_ = 1;
                if (!world.IsSoundOff() && world.SoundManager()) host.PlayBattleSound(kStartSound);
            }
            if (timer_ > 1.0f) {
                view.Fade(LoadingView::kFinished, true, 500);
                timer_ = -1.0f;
            }
        }
    }

    // Has to follow the StartPending test, because draining empties the slots it looks at.
    input.Drain(world, host, false);
    // Counts up from -1 after the confirmation, so the fade below begins about a second later.
    if (timer_ < 0.5f && startConfirmed_) timer_ += dt;

    barEnd_ = NextBarEnd(barEnd_, world.ProgressStep(), phase, world.ProgressTotal());
    view.SetBar(barEnd_);
    view.UpdateObjects(ms);
    // The start confirmation's sound starts here, before the pictures fade.
    if (BattleSoundManager* sound = world.SoundManager()) sound->BattleSoundUpdate(dt);

    if (phase == kProgressLoaded && startConfirmed_ && timer_ > 0.1f) {
        view.Fade(LoadingView::kLoadingPicture, false, 500);
        if (view.IsShown(LoadingView::kFinished))
            view.Fade(LoadingView::kFinished, false, 500);
        else if (view.IsShown(LoadingView::kBanner))
            view.Fade(LoadingView::kBanner, false, 500);
        view.Fade(LoadingView::kBar, false, 300);
        loading_ = 0;
        fadingOut_ = 1;
        // The fade-out stage measures its own time from zero.
        timer_ = 0.0f;
    }
    return 0;
}

}  // namespace kivo::game
