/*
 * Converts between packed frame rates, exact fractions and floating-point rates, and picks the
 * packed value that suits a source. Decoding runs from GetFrameRate through GetFrameRateFraction
 * to SplitFrameRateCode, whose range check guards the table lookup. FindFrameRateCode runs up to
 * three passes over the offered values, each with a looser test. Nothing here changes shared
 * state.
 */
#include "Library/core/FrameRate.h"

#include <cmath>

namespace {

// The exact rate of each frame_rate_code 1..8 as a fraction.
struct TFraction {
    int32_t numerator, denominator;
};
// Entry 0 is a filler, so a code indexes the table directly.
constexpr TFraction kCodeFractions[9] = {
    {0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
    {30, 1}, {50, 1},       {60000, 1001}, {60, 1},
};

}  // namespace

uint32_t MakeFrameRateCode(uint32_t code, uint32_t divisor) {
    if (divisor < 2) return code;
    return code + divisor * 65536u;
}

bool SplitFrameRateCode(uint32_t value, uint32_t& code, uint32_t& divisor) {
    if (value >= 1 && value <= 8) {
        code = value;
        divisor = 1;
        return true;
    }
    code = value & 0xFFFF;
    divisor = value >> 16;
    // Below $10000 the divisor would be 0 and would zero the fraction's denominator.
    if (code == 0 || code > 8 || value < 0x10000) {
        code = 5;
        divisor = 1;
        return false;
    }
    return true;
}

bool GetFrameRateFraction(uint32_t value, int32_t& numerator, int32_t& denominator) {
    uint32_t code, divisor;
    if (!SplitFrameRateCode(value, code, divisor)) {
        numerator = 30000;
        denominator = 1001;
        return false;
    }
    numerator = kCodeFractions[code].numerator;
    // The divisor is at most 65535, so 1001 x divisor fits.
    denominator = kCodeFractions[code].denominator * static_cast<int32_t>(divisor);
    return true;
}

long double GetFrameRate(uint32_t value) {
    int32_t numerator, denominator;
    // The result can be ignored: an invalid value still yields a usable fraction.
    GetFrameRateFraction(value, numerator, denominator);
    return static_cast<long double>(numerator) / denominator;
}

uint32_t FindFrameRateCode(long double framesPerSecond) {
    const long double x = framesPerSecond;
    uint32_t best = 0;
    bool found = false;
    long double bestError = 0;

    // A rate just below the source rate, or just below a whole multiple of it: every source
    // picture is coded, possibly repeated.
    for (uint32_t value : kFrameRateCodes) {
        const long double r = GetFrameRate(value);
        // Rounds to the nearest multiple. For x = 15, $20004 (14.985) gives n = 1, e = 0.015;
        // $20005 then wins with e = 0, and 30 (n = 2, e = 0) only ties, so it does not replace it.
        const long double n = std::trunc(r / x + 0.5L);
        const long double e = n * x - r;
        if (e >= 0 && e < 0.1L && (!found || e < bestError)) {
            best = value;
            bestError = e;
            found = true;
        }
    }
    if (found) return best;

    // Else the next rate above the source.
    for (uint32_t value : kFrameRateCodes) {
        const long double r = GetFrameRate(value);
        // For 22 frames/s the first pass finds nothing, and 23.976 wins here.
        if (r >= x && (!found || r - x < bestError)) {
            best = value;
            bestError = r - x;
            found = true;
        }
    }
    if (found) return best;

    // Else (above 60 frames/s) the nearest.
    for (uint32_t value : kFrameRateCodes) {
        const long double error = std::fabs(GetFrameRate(value) - x);
        if (!found || error < bestError) {
            best = value;
            bestError = error;
            found = true;
        }
    }
    return best;
}

bool VideoEncodeModeFitsFrameRate(TMPEGVideoEncoder_VideoEncodeMode mode, uint32_t frameRate) {
    switch (mode) {
        case MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown:
            // Compares the whole packed value, so a divided rate such as $20002 does not fit.
            return frameRate == 1 || frameRate == 2;
        case MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown:
            return frameRate == 4 || frameRate == 5;
        default:
            return true;
    }
}
