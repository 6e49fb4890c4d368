// Adv_ClickWait holds the script after a message until the player advances or the auto timer
// does; Adv_AutoTimer counts down the auto-mode delay and then finishes every element as a
// click would. The click wait is saved (type id 0xF579CD7E, the id alone, only while waiting)
// and waits again after loading; the timer is not saved. Handles that are not the owner do
// nothing and report finished.
#pragma once

#include <cstdint>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_ClickWait : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0xF579CD7E;

    // Every new handle waits: the marker shows, and in auto mode the timer starts.
    explicit Adv_ClickWait(AdvScene* scene);
    ~Adv_ClickWait() override;

    void Sync() override { Finish(); }
    bool IsBusy() override;
    bool CanInterrupt() override { return true; }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    // Ends the wait: the timer stops and the message's voice with it.
    void Finish() override;
    void Save(StreamWriter& w) override;

    // Whether a click wait holds the script.
    static bool IsWaiting();

    struct State {
        const void* owner = nullptr;
        uint8_t waiting = 0;
    };

  private:
    AdvShared<State> state_;
};

class Adv_AutoTimer : public AdvElement {
  public:
    explicit Adv_AutoTimer(AdvScene* scene);
    ~Adv_AutoTimer() override = default;

    void Sync() override {}
    bool IsBusy() override;
    bool CanInterrupt() override { return true; }
    // Counts down while no voice plays; at 0 finishes every element of the scene.
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    void Finish() override { Stop(); }

    // Owner only: the countdown starts at the auto delay for the current message and settings.
    void Start();
    void Stop();

    struct State {
        const void* owner = nullptr;
        int32_t countdownMs = 0;
    };
    static const State* Current() { return AdvShared<State>::Current(); }

  private:
    AdvShared<State> state_;
};

}  // namespace kivo::game
