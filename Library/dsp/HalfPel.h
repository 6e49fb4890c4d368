// Half-pel interpolation shared by the plain block-matching and prediction routines.
#pragma once

#include <cstdint>

namespace dsp::ref {

// Position within a group of four variants: 2 x (horizontal half) + (vertical half).
enum class THalfPel { kFull = 0, kV = 1, kH = 2, kHV = 3, kHVThreeStep = 4 };

// The interpolated reference sample at p; Stride reaches the row below. Rounding is exact:
// (a + b + 1) >> 1 for two samples, (a + b + c + d + 2) >> 2 for four (kHVThreeStep aside).
template <THalfPel H>
inline int Interpolate(const uint8_t* p, int32_t stride) {
    if constexpr (H == THalfPel::kFull) {
        return p[0];
    } else if constexpr (H == THalfPel::kV) {
        return (p[0] + p[stride] + 1) >> 1;
    } else if constexpr (H == THalfPel::kH) {
        return (p[0] + p[1] + 1) >> 1;
    } else if constexpr (H == THalfPel::kHV) {
        return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
    } else {
        // The MMX-extension and SSE2 sets' diagonal block matching: three rounded averages,
        // never below the exact value and at most 1 above it.
        const int h0 = (p[0] + p[1] + 1) >> 1;
        const int h1 = (p[stride] + p[stride + 1] + 1) >> 1;
        return (h0 + h1 + 1) >> 1;
    }
}

}  // namespace dsp::ref
