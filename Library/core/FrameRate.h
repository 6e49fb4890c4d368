// Packed frame-rate values.
//
// A packed value (UInt32) holds the MPEG frame_rate_code (1..8) in the low 16 bits and a divisor
// in the high 16 bits; a divisor below 2 is stored as 0, so the plain codes 1..8 are their own
// packed values. The rate is the code's rate divided by the divisor: $20004 is 29.97 / 2. The
// encoder codes the picture at the code's rate and repeats each one (divisor - 1) times.
#pragma once

#include <array>
#include <cstdint>

#include "Library/core/EncoderTypes.h"

// The packed values the settings offer, in FindFrameRateCode's search order (which settles ties).
inline constexpr std::array<uint32_t, 19> kFrameRateCodes = {
    0x180002, 0x60002, 0x60005, 0x40002, 0x40005, 0x30002, 0x30005, 0x20002, 0x20004, 0x20005,
    0x30007,  1,       2,       3,       4,       5,       6,       7,       8,
};

// Code when Divisor < 2, else Code + Divisor x 65536.
uint32_t MakeFrameRateCode(uint32_t code, uint32_t divisor);
// Values 1..8 give (Value, 1). Otherwise the low and high halves; a code of 0 or above 8, or a
// value below $10000, gives (5, 1) and False.
bool SplitFrameRateCode(uint32_t value, uint32_t& code, uint32_t& divisor);
// The code's exact fraction with the denominator multiplied by the divisor (24000/1001 for code
// 1, ...). An invalid value gives 30000/1001 and False.
bool GetFrameRateFraction(uint32_t value, int32_t& numerator, int32_t& denominator);
// Numerator / Denominator of GetFrameRateFraction (29.97 for an invalid value).
long double GetFrameRate(uint32_t value);
// The packed value that best codes a source of FramesPerSecond: a rate just below the source
// rate or below a whole multiple of it (within 0.1) first, else the next higher rate, else the
// nearest.
uint32_t FindFrameRateCode(long double framesPerSecond);
// 3:2 pull-down needs 23.976 or 24 frames/s (values 1, 2); automatic inverse pull-down needs
// 29.97 or 30 (values 4, 5); other modes fit every rate.
bool VideoEncodeModeFitsFrameRate(TMPEGVideoEncoder_VideoEncodeMode mode, uint32_t frameRate);
