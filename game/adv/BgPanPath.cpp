/*
 * Interpolates a pan linearly from the share of the duration that has elapsed.
 */
#include "game/adv/BgPanPath.h"

#include <algorithm>
#include <cmath>

namespace kivo::game {

void BgPanPath::Start(PanPoint from, PanPoint to, uint32_t durationMs) {
    from_ = from;
    to_ = to;
    elapsedMs_ = 0;
    // Step divides by the duration, so it must not be 0.
    durationMs_ = std::max<uint32_t>(durationMs, 1);
}

PanPoint BgPanPath::Step(uint32_t ms) {
    // The sum is made in 64 bits so that a large ms cannot wrap before the clamp.
    elapsedMs_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{elapsedMs_} + ms, durationMs_));
    // Single precision, as the positions were always computed.
    const float t = static_cast<float>(elapsedMs_) / static_cast<float>(durationMs_);
    // Halves round away from zero: 0 to 5 at half time gives 3.
    const auto along = [t](int32_t a, int32_t b) {
        return static_cast<int32_t>(std::lround(static_cast<float>(a) + static_cast<float>(b - a) * t));
    };
    return {along(from_.x, to_.x), along(from_.y, to_.y)};
}

}  // namespace kivo::game
