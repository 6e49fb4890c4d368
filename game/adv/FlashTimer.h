// The timing of a screen flash: after one period, 2 x count fades of one period each, alternately
// to the flash colour and back. The flash element starts each fade on its colour plane when this
// says so; a flash is busy until its last fade has started.
#pragma once

#include <cstdint>

namespace kivo::game {

class FlashTimer {
  public:
    // Which fade to start after a step.
    enum Fade : uint32_t { kNone = 0, kToColour = 1, kBack = 2 };

    void Setup(uint32_t count, uint32_t periodMs);
    Fade Step(uint32_t ms);
    bool IsBusy() const { return toggles_ != 0; }

  private:
    uint32_t periodMs_ = 0;
    int64_t countdownMs_ = 0;
    uint32_t toggles_ = 0;
};

}  // namespace kivo::game
