/*
 * Sums absolute differences between a 16-pixel-wide block and a reference block that may lie half
 * a pixel down, right or both. The exported functions only pick a half-pixel rule and a height;
 * Sad16 does the work, taking two rows a step through TwoRows and RefRows. Both blocks share one
 * stride, and neither needs alignment.
 */
#include "Library/dsp/x86/Avx2Match.h"

#include <immintrin.h>

namespace dsp::avx2 {
namespace {

enum class THalf { kFull, kV, kH, kHVThreeStep };

// Rows y and y + 1 of a 16-byte-wide block in one register.
inline __m256i TwoRows(const uint8_t* p, int32_t stride) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + stride)), 1);
}

template <THalf H>
inline __m256i RefRows(const uint8_t* r, int32_t stride) {
    if constexpr (H == THalf::kFull) {
        return TwoRows(r, stride);
    } else if constexpr (H == THalf::kV) {
        // Pairs rows y, y + 1 with rows y + 1, y + 2, so a 16-row block reads 17 reference rows.
        return _mm256_avg_epu8(TwoRows(r, stride), TwoRows(r + stride, stride));
    } else if constexpr (H == THalf::kH) {
        return _mm256_avg_epu8(TwoRows(r, stride), TwoRows(r + 1, stride));
    } else {
        const __m256i h0 = _mm256_avg_epu8(TwoRows(r, stride), TwoRows(r + 1, stride));
        const __m256i h1 =
            _mm256_avg_epu8(TwoRows(r + stride, stride), TwoRows(r + stride + 1, stride));
        // Each average rounds up, so the result can exceed a single four-pixel average: pixels 1,
        // 0, 0, 0 give 1 and 0, then 1, where (1 + 2) >> 2 gives 0.
        return _mm256_avg_epu8(h0, h1);
    }
}

template <THalf H, int Rows>
uint32_t Sad16(const uint8_t* cur, const uint8_t* ref, int32_t stride) {
    __m256i sum = _mm256_setzero_si256();
    for (int y = 0; y < Rows; y += 2, cur += 2 * stride, ref += 2 * stride)
        sum = _mm256_add_epi64(sum, _mm256_sad_epu8(TwoRows(cur, stride), RefRows<H>(ref, stride)));
    // Four 64-bit lanes hold partial sums; the total is at most 16 x 16 x 255 = 65280, so the low
    // 32 bits of each lane are enough.
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(s) +
                                 _mm_cvtsi128_si32(_mm_unpackhi_epi64(s, s)));
}

}  // namespace

bool Available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

uint32_t SAD16x16(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kFull, 16>(c, r, s);
}
uint32_t SAD16x16_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kV, 16>(c, r, s);
}
uint32_t SAD16x16_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kH, 16>(c, r, s);
}
uint32_t SAD16x16_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kHVThreeStep, 16>(c, r, s);
}
uint32_t SAD16x8(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kFull, 8>(c, r, s);
}
uint32_t SAD16x8_HalfV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kV, 8>(c, r, s);
}
uint32_t SAD16x8_HalfH(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kH, 8>(c, r, s);
}
uint32_t SAD16x8_HalfHV(const uint8_t* c, const uint8_t* r, int32_t s) {
    return Sad16<THalf::kHVThreeStep, 8>(c, r, s);
}

}  // namespace dsp::avx2
