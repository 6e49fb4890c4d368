// The battle's loading screen: while the world loads its stage a slice per frame, the loading
// picture, a banner and a progress bar are shown; when the stage is loaded the banner fades out,
// a second ("finished") picture fades in one second later, and the battle starts once the player
// presses a key or releases a mouse button after that; then the whole screen fades away.
//
// The sequence is kept apart from the 2D manager: LoadingView is what it draws with.
#pragma once

#include <cstdint>

namespace kivo::game {

class SlgWorld;
class BattleInput;
class BattleInputHost;

class LoadingView {
  public:
    enum Picture { kLoadingPicture, kBanner, kFinished, kBar };
    virtual ~LoadingView() = default;
    virtual void Fade(Picture picture, bool in, unsigned long ms) = 0;
    virtual bool IsShown(Picture picture) = 0;
    // Hides and closes the loading picture and the bar.
    virtual void CloseLoadingPicture() = 0;
    // The bar spans x = 31 .. barEnd, y = 438 .. 458 of the 640 x 480 layout.
    virtual void SetBar(float barEnd) = 0;
    virtual void UpdateObjects(unsigned long ms) = 0;
};

// The bar's right edge for the next frame: the phase's share of the bar (phases 1-4 fill 10,
// 150, 50 and 367 of its 577 units) closes half the distance from barEnd, never moving left nor
// past 608; a phase outside 1-4 (loaded, or not yet started) fills it.
float NextBarEnd(float barEnd, uint32_t step, uint32_t phase, uint32_t total);

class BattleLoadingScreen {
  public:
    static constexpr float kBarStart = 22.0f;

    // The fades that open the screen (the bar in 300 ms, the banner in 500 ms).
    void Start(LoadingView& view);
    // After the first successful slice.
    void SetLoading() { loading_ = 1; }
    // One frame while the battle does not run: the world's next slice, the player's
    // confirmation, the input drain (which the world does not take yet), the bar and the fades.
    // When the fade ends the battle runs: the world's input is unlocked and the pending input
    // dropped.
    // Returns the world's code when its load fails, else 0.
    uint32_t Step(float seconds, SlgWorld& world, BattleInput& input, BattleInputHost& host,
                  LoadingView& view);

    bool Running() const { return running_ != 0; }
    bool Loading() const { return loading_ != 0; }
    bool FadingOut() const { return fadingOut_ != 0; }
    bool StartConfirmed() const { return startConfirmed_ != 0; }
    float Timer() const { return timer_; }
    float BarEnd() const { return barEnd_; }

  private:
    uint32_t loading_ = 0;
    float timer_ = 0.0f;
    uint32_t fadingOut_ = 0;
    float barEnd_ = kBarStart;
    uint32_t startConfirmed_ = 0;
    uint32_t loadDoneSeen_ = 0;
    uint32_t running_ = 0;
};

}  // namespace kivo::game
