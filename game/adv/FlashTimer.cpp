#include "game/adv/FlashTimer.h"

namespace kivo::game {

void FlashTimer::Setup(uint32_t count, uint32_t periodMs) {
    toggles_ = count * 2;
    periodMs_ = periodMs;
    countdownMs_ = periodMs;
}

FlashTimer::Fade FlashTimer::Step(uint32_t ms) {
    countdownMs_ -= ms;
    if (toggles_ == 0 || countdownMs_ >= 1) return kNone;
    // One fade per step even after a long frame: the next one starts a period later.
    countdownMs_ += periodMs_;
    --toggles_;
    return (toggles_ & 1) ? kToColour : kBack;
}

}  // namespace kivo::game
