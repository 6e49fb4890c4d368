// Adv_Wait: holds the script for a number of milliseconds (the script's wait commands). Not saved.
// While it runs, a menu or backlog request ends the wait at once and is granted a frame later.
#pragma once

#include <cstdint>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_Wait : public AdvElement {
  public:
    explicit Adv_Wait(AdvScene* scene);
    ~Adv_Wait() override;

    void Sync() override {}
    bool IsBusy() override;
    bool CanInterrupt() override;
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    void Finish() override;

    // Owner only: the countdown starts at ms.
    void SetWait(uint32_t ms);
    // Whether a wait is counting down.
    static bool IsWaiting();

    struct State {
        const void* owner = nullptr;
        int32_t countdownMs = 0;
    };

  private:
    AdvShared<State> state_;
};

}  // namespace kivo::game
