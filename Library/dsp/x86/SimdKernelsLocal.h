// SSE2 building blocks shared by the MMX and MMX-extension sets' routines (both are written
// with SSE2 intrinsics and accept any alignment, so every load and store here is unaligned).
// Include only from files compiled with -msse2.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace dsp::simd {

inline __m128i LoadU(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load8(const uint8_t* p) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load4(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store4(uint8_t* p, __m128i v) {
    const int32_t x = _mm_cvtsi128_si32(v);
    std::memcpy(p, &x, 4);
}

inline uint32_t HorizontalSum64(__m128i v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v) +
                                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(v, v)));
}
inline uint32_t HorizontalSum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_unpackhi_epi64(v, v));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x55));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Interpolation variants: the half-pel group order, plus the three-average diagonal of the
// MMX-extension block matching.
enum class THalf { kFull, kV, kH, kHV, kHVThreeStep };

// Exact (a + b + c + d + 2) >> 2 per byte without widening: the sum of the four values shifted
// right by 2, plus the rounded sum of their low two bits.
inline __m128i AverageFourExact(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i low2 = _mm_set1_epi8(3);
    const __m128i high6 = _mm_set1_epi8(0x3F);
    const auto quarter = [&](__m128i v) { return _mm_and_si128(_mm_srli_epi16(v, 2), high6); };
    const __m128i hiSum =
        _mm_add_epi8(_mm_add_epi8(quarter(a), quarter(b)), _mm_add_epi8(quarter(c), quarter(d)));
    const __m128i loSum =
        _mm_add_epi8(_mm_add_epi8(_mm_and_si128(a, low2), _mm_and_si128(b, low2)),
                     _mm_add_epi8(_mm_add_epi8(_mm_and_si128(c, low2), _mm_and_si128(d, low2)),
                                  _mm_set1_epi8(2)));
    return _mm_add_epi8(hiSum, _mm_and_si128(_mm_srli_epi16(loSum, 2), _mm_set1_epi8(0x0F)));
}

// One interpolated reference row of 16 (Wide) or 8 bytes.
template <THalf H, bool Wide = true>
inline __m128i RefRow(const uint8_t* r, int32_t stride) {
    const auto load = [](const uint8_t* p) { return Wide ? LoadU(p) : Load8(p); };
    if constexpr (H == THalf::kFull) {
        return load(r);
    } else if constexpr (H == THalf::kV) {
        return _mm_avg_epu8(load(r), load(r + stride));
    } else if constexpr (H == THalf::kH) {
        return _mm_avg_epu8(load(r), load(r + 1));
    } else if constexpr (H == THalf::kHV) {
        return AverageFourExact(load(r), load(r + 1), load(r + stride), load(r + stride + 1));
    } else {
        const __m128i h0 = _mm_avg_epu8(load(r), load(r + 1));
        const __m128i h1 = _mm_avg_epu8(load(r + stride), load(r + stride + 1));
        return _mm_avg_epu8(h0, h1);
    }
}

template <THalf H, int Rows>
inline uint32_t Sad16(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < Rows; ++y, cur += stride, ref += stride)
        sum = _mm_add_epi64(sum, _mm_sad_epu8(LoadU(cur), RefRow<H>(ref, stride)));
    return HorizontalSum64(sum);
}

// Sum of squared byte differences of a 16-byte row into 32-bit lanes.
inline __m128i SquaredDiffs16(__m128i a, __m128i b) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i dlo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i dhi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    return _mm_add_epi32(_mm_madd_epi16(dlo, dlo), _mm_madd_epi16(dhi, dhi));
}

template <THalf H, int Rows>
inline uint32_t Ssd16(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m128i sum = _mm_setzero_si128();
    for (int y = 0; y < Rows; ++y, cur += stride, ref += stride)
        sum = _mm_add_epi32(sum, SquaredDiffs16(LoadU(cur), RefRow<H>(ref, stride)));
    return HorizontalSum32(sum);
}

// Predictions: Copy writes p, Average writes (Dst + p + 1) >> 1.
template <THalf H, bool Wide, bool Average>
inline void Predict(uint8_t* dst, const uint8_t* src, int32_t stride, int32_t rows) {
    for (int32_t y = 0; y < rows; ++y, dst += stride, src += stride) {
        __m128i p = RefRow<H, Wide>(src, stride);
        if constexpr (Average) p = _mm_avg_epu8(Wide ? LoadU(dst) : Load8(dst), p);
        if constexpr (Wide) {
            StoreU(dst, p);
        } else {
            Store8(dst, p);
        }
    }
}

}  // namespace dsp::simd
