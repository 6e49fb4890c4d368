// Angle constants and the saturating float conversions the battle code shares.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kDegToRad = 0.017453292f;

// Truncation toward zero that saturates instead of overflowing; NaN gives 0.
[[nodiscard]] inline long TruncToLong(float v) {
    if (!(v > -2147483648.0f)) return v != v ? 0 : -2147483647L - 1;
    if (v >= 2147483648.0f) return 2147483647L;
    return static_cast<long>(v);
}

// Truncation to an unsigned 32-bit value; negatives and NaN give 0, too large gives the maximum.
[[nodiscard]] inline uint32_t TruncToU32(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 4294967040.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

[[nodiscard]] inline bool IsFinitePosition(const Vec3& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

}  // namespace kivo::game
