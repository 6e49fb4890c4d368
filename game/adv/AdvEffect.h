// The screen effects of the adventure scene, each on a colour plane of the scene (a hidden
// full-screen rectangle above everything):
// - Adv_Fade covers the screen with a colour (FadeOut) or uncovers it (FadeIn). One shared state,
//   owned by the handle created last; busy while the plane fades. Not saved.
// - Adv_Flash flashes a colour a number of times: after one period, alternate fades to the colour
//   and back of one period each; busy until the last fade has started, then gone with its plane.
//   State of its own; not saved.
// - Adv_Shake shakes the background and the three faces around the background's position. One
//   shared state, owned by the handle created last; never busy; saved.
// - Adv_TaskChange leaves the scene: it fades the music and the screen out and, once the screen
//   is black and the music silent, asks the scene for the next task (replacing the stack). It is
//   busy for ever, so the script stops for good. Not saved.
// Instant mode (skipping with screen effects off) starts no fades and no flashes. Window thread
// only.
#pragma once

#include <cstdint>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"
#include "game/adv/FlashTimer.h"
#include "game/adv/ShakeMotion.h"

namespace kivo::game {

class Adv_Fade : public AdvElement {
  public:
    // GetPhase values.
    static constexpr uint32_t kNone = 0, kFading = 1, kCovered = 2;

    explicit Adv_Fade(AdvScene* scene);
    // The owner closes the plane.
    ~Adv_Fade() override;

    // Completes a fade started in instant mode.
    void Sync() override { Finish(); }
    bool IsBusy() override;
    bool IsFinished() override;
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    // Ends the fade at once (not in instant mode).
    void Finish() override;
    // 0x4845 for the plane: a fade to the colour leaves it covering the screen; a fade from the
    // colour closes the plane and gives the state up.
    bool OnMessage(uint32_t msg, uint32_t wParam, uint32_t lParam) override;

    // Owner only. The screen goes to argb (FadeOut) or comes back from it (FadeIn) over ms; 0 ms
    // at once.
    void FadeOut(uint32_t argb, uint32_t ms);
    void FadeIn(uint32_t argb, uint32_t ms);
    // kNone, kFading or kCovered; kNone while no handle exists.
    static uint32_t GetPhase();

    struct State {
        const void* owner = nullptr;
        void* plane = nullptr;
        uint32_t phase = kNone;
        uint32_t direction = 0;  // 1: to the colour, 0: from it
    };
    static const State* Current() { return AdvShared<State>::Current(); }

  private:
    void Start(uint32_t argb, uint32_t ms, uint32_t direction);

    AdvShared<State> state_;
};

class Adv_Flash : public AdvElement {
  public:
    explicit Adv_Flash(AdvScene* scene) : AdvElement(scene) {}
    ~Adv_Flash() override;

    // count flashes of argb, each fade periodMs long; nothing in instant mode.
    void Setup(uint32_t argb, uint32_t count, uint32_t periodMs);

    void Sync() override {}
    bool IsBusy() override { return timer_.IsBusy(); }
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    // A flash always runs to its end.
    void Finish() override {}

    void* Plane() const { return plane_; }

  private:
    FlashTimer timer_;
    uint32_t periodMs_ = 0;
    void* plane_ = nullptr;
};

class Adv_Shake : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0x666F8A35;

    explicit Adv_Shake(AdvScene* scene) : AdvElement(scene), state_(this) {}

    void Sync() override {}
    bool IsBusy() override { return false; }
    bool IsFinished() override { return !state_.IsOwner(this); }
    bool CanInterrupt() override { return true; }
    // Moves the background and the faces by the shake's offset for the time passed.
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    void Finish() override {}
    // Owner: type id, ampX, ampY (f32), period, decay, turn (u32), baseX, baseY (i32).
    void Save(StreamWriter& w) override;
    // Goes on shaking with the saved amplitude around the saved position (a damaged record is
    // made safe: periods of at least 50 ms, bounded amplitudes).
    void Load(StreamReader& r) override;

    // Owner only: shakes by amp pixels, one oscillation per periodMs; decayMs 0 keeps the
    // amplitude, turnMs 0 the direction. A shake already running is stopped first (background
    // and faces back in place).
    void Start(const int32_t amp[2], uint32_t periodMs, uint32_t decayMs, uint32_t turnMs);
    // Owner only: puts the background and the faces back and ends the shake.
    void Stop();

    struct State {
        const void* owner = nullptr;
        ShakeMotion motion;
    };
    static const State* Current() { return AdvShared<State>::Current(); }

  private:
    void Place(int32_t dx, int32_t dy);

    AdvShared<State> state_;
};

class Adv_TaskChange : public AdvElement {
  public:
    explicit Adv_TaskChange(AdvScene* scene) : AdvElement(scene) {}

    // Leaves for taskId with param: fades the music (at once while skipping) and the screen to
    // black (unless a transition or a departure runs or the screen is black already). In instant
    // mode the task is asked for at once.
    void Start(uint32_t taskId, uint32_t param);

    void Sync() override {}
    bool IsBusy() override { return true; }
    // Asks for the task once the screen is black and the music has stopped.
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    void Finish() override {}

  private:
    void Request();

    uint32_t taskId_ = 0;
    uint32_t param_ = 0;
    bool requested_ = false;
};

}  // namespace kivo::game
