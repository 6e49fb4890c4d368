/*
 * Converts between scale codes and scales for the linear and non-linear tables, and evaluates the
 * quality curves. The code lookups clamp the scale first and then read kMaps, which is computed at
 * compile time by searching the codes for each scale.
 */
#include "Library/video/QuantiserScale.h"

#include <array>
#include <cmath>

namespace {

constexpr int kMaxScale = 112;

constexpr std::array<uint8_t, 32> kNonLinearScale = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112};

constexpr int ScaleOf(int code, bool nonLinear) {
    return nonLinear ? kNonLinearScale[code] : 2 * code;
}

struct CodeMaps {
    // Indexed by scale 1..112 (entry 0 unused).
    std::array<uint8_t, kMaxScale + 1> floor[2];
    std::array<uint8_t, kMaxScale + 1> ceil[2];

    // The first index is the nonLinear flag as 0 or 1. Each loop keeps its last match, so the
    // upward one ends on the largest fitting code and the downward one on the smallest. Linear
    // scale 7 gives codes 3 and 4 (scales 6 and 8); linear scale 80 has no code above it and keeps
    // 31.
    constexpr CodeMaps() : floor{}, ceil{} {
        for (int nl = 0; nl < 2; ++nl) {
            for (int s = 1; s <= kMaxScale; ++s) {
                int f = 1;
                for (int c = 1; c <= 31; ++c)
                    if (ScaleOf(c, nl != 0) <= s) f = c;
                int up = 31;
                for (int c = 31; c >= 1; --c)
                    if (ScaleOf(c, nl != 0) >= s) up = c;
                floor[nl][s] = static_cast<uint8_t>(f);
                ceil[nl][s] = static_cast<uint8_t>(up);
            }
        }
    }
};

constexpr CodeMaps kMaps;

constexpr int ClampScale(int32_t scale) {
    return scale < 1 ? 1 : (scale > kMaxScale ? kMaxScale : scale);
}

}  // namespace

// The code is not range-checked, and the non-linear table has entries for 0..31 only.
int32_t QuantiserScaleOfCode(int32_t code, bool nonLinear) { return ScaleOf(code, nonLinear); }

int32_t QuantiserCodeFloor(int32_t scale, bool nonLinear) {
    return kMaps.floor[nonLinear][ClampScale(scale)];
}

int32_t QuantiserCodeCeil(int32_t scale, bool nonLinear) {
    return kMaps.ceil[nonLinear][ClampScale(scale)];
}

int32_t MaxQuantiserScale(bool nonLinear) { return nonLinear ? 112 : 62; }

double CQQualityScale(double quality) { return (100.0 - quality) / 15.0 + 1.0; }

double QuantiserCurve(double x) { return (x * x - 1.0) * 0.62 + 1.0; }

double AutoVBRQualityFactor(double quality) {
    return std::exp(0.052697 * quality) * 0.015488 + 0.186;
}
