// Single-precision quantisers of the SSE and SSE2 sets (entries 60, 61, 64, 65, 68, 71, 74,
// 77), eight positions per step. Levels are summed exactly in 32-bit lanes, which gives the
// layer's result for every level the encoder can produce.
#include <emmintrin.h>

#include "Library/dsp/x86/SsePrimitives.h"

namespace dsp::sse {
namespace {

// Unaligned, so coefficient blocks and thresholds may lie at any address.
inline __m128i Load(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Doubling each 16-bit value into a 32-bit lane and shifting right arithmetically by 16
// sign-extends it: -3 stays -3. The conversion to float is exact for all 16-bit values.
inline __m128 WidenLo(__m128i v) {
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
}
inline __m128 WidenHi(__m128i v) {
    return _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}

// abs with signed saturation (-32768 gives 32767).
inline __m128i AbsSat16(__m128i v) {
    // A wrapping negation would leave -32768 negative, and it would then lose every magnitude
    // comparison.
    return _mm_max_epi16(v, _mm_subs_epi16(_mm_setzero_si128(), v));
}

inline int32_t HorizontalSum32(__m128i v) {
    v = _mm_add_epi32(v, _mm_unpackhi_epi64(v, v));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x55));
    return _mm_cvtsi128_si32(v);
}

// Compares the upper pair with the lower, then lane 1 with lane 0, which leaves the maximum of all
// four in lane 0.
inline float HorizontalMax(__m128 v) {
    v = _mm_max_ps(v, _mm_movehl_ps(v, v));
    v = _mm_max_ps(v, _mm_shuffle_ps(v, v, 0x55));
    return _mm_cvtss_f32(v);
}

// Q = Trunc((c +/- R) x M) for four float coefficients: R is added for c >= 0 (zero and -0.0
// included) and subtracted below zero.
inline __m128i QuantizeLanes(__m128 c, const float* m, const float* r) {
    // The comparison mask keeps just the sign bit where c < 0, and the XOR then negates R there.
    // With R = 2 and M = 0.5, c = 10 gives 6 and c = -10 gives -6.
    const __m128 sign = _mm_and_ps(_mm_cmplt_ps(c, _mm_setzero_ps()), _mm_set1_ps(-0.0f));
    const __m128 x = _mm_add_ps(c, _mm_xor_ps(_mm_loadu_ps(r), sign));
    return _mm_cvttps_epi32(_mm_mul_ps(x, _mm_loadu_ps(m)));
}

// Dead zone, store, and the levels' magnitudes added to Sum (32-bit lanes).
inline void FinishLevels(__m128i q, const int16_t* threshold, int16_t* dst, __m128i* sum) {
    const __m128i magnitude = AbsSat16(q);
    // The comparison is strict: with threshold 1 the levels -1, 0 and 1 become 0, while 2 stays 2.
    const __m128i keep = _mm_cmpgt_epi16(magnitude, Load(threshold));
    Store(dst, _mm_and_si128(q, keep));
    *sum = _mm_add_epi32(*sum, _mm_madd_epi16(_mm_and_si128(magnitude, keep), _mm_set1_epi16(1)));
}

// Steps 1-4 of the inverse quantisers for eight positions.
template <bool NonIntra, bool Mpeg1>
inline __m128i DequantLanes(__m128i c, const float* m) {
    const __m128i zero = _mm_setzero_si128();
    __m128i k = c;
    if constexpr (NonIntra) {
        // 2c + 1 above zero, 2c - 1 below, 0 for 0, in 16-bit arithmetic.
        k = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(c, c), _mm_cmplt_epi16(c, zero)),
                          _mm_cmpgt_epi16(c, zero));
    }
    const __m128i lo = _mm_cvttps_epi32(_mm_mul_ps(WidenLo(k), _mm_loadu_ps(m)));
    const __m128i hi = _mm_cvttps_epi32(_mm_mul_ps(WidenHi(k), _mm_loadu_ps(m + 4)));
    // Packing saturates to 16 bits, so large products keep their sign until the final clamp
    // instead of wrapping.
    __m128i q = _mm_packs_epi32(lo, hi);
    if constexpr (Mpeg1) {
        // Above zero (q - 1) or 1, below zero q or 1, zero stays.
        const __m128i nonZero = _mm_xor_si128(_mm_cmpeq_epi16(q, zero), _mm_set1_epi16(-1));
        // The comparison yields -1 above zero, so this subtracts 1; setting the low bit then makes
        // the value odd, towards zero. 6 goes to 5 and stays 5, 5 goes to 4 and back to 5, -6
        // becomes -5. The mask restores zeros.
        q = _mm_add_epi16(q, _mm_cmpgt_epi16(q, zero));
        q = _mm_and_si128(_mm_or_si128(q, _mm_set1_epi16(1)), nonZero);
    }
    return _mm_min_epi16(_mm_max_epi16(q, _mm_set1_epi16(-2048)), _mm_set1_epi16(2047));
}

template <bool NonIntra, bool Mpeg1>
void Dequant(const int16_t* src, const float* m, int16_t* dst) {
    // Must be read before the loop, whose first store overwrites it when working in place.
    const int32_t dc = src[0];  // Dst may be Src
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i q = DequantLanes<NonIntra, Mpeg1>(Load(src + i), m + i);
        Store(dst + i, q);
        if constexpr (!Mpeg1) sum = _mm_add_epi32(sum, _mm_madd_epi16(q, _mm_set1_epi16(1)));
    }
    if constexpr (!Mpeg1) {
        const int32_t total = HorizontalSum32(sum) + (NonIntra ? 0 : dc);
        // Keeps the total odd by flipping the lowest bit of the last coefficient: a total of 10
        // with dst[63] = 0 becomes 11, and with dst[63] = 5 it becomes 9. Intra blocks count the
        // original src[0] in the total as well.
        if ((total & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
    }
}

}  // namespace

// Count 1 reads one block only (the layer's own routine would read a second).
float MaxLevel_Float(const int16_t* blocks, const float* limits, int32_t count) {
    // Starting from zero means the result is not negative. Blocks lie 64 values apart, and the
    // first is read whatever the count.
    __m128 result = _mm_setzero_ps();
    for (int i = 0; i < 64; i += 8) {
        __m128i m = AbsSat16(Load(blocks + i));
        // Taking the largest magnitude per position across the blocks first leaves one
        // multiplication by the limit per position, however many blocks there are.
        for (int32_t b = 1; b < count; ++b)
            m = _mm_max_epi16(m, AbsSat16(Load(blocks + 64 * b + i)));
        result = _mm_max_ps(result, _mm_mul_ps(WidenLo(m), _mm_loadu_ps(limits + i)));
        result = _mm_max_ps(result, _mm_mul_ps(WidenHi(m), _mm_loadu_ps(limits + i + 4)));
    }
    return HorizontalMax(result);
}

float MaxLevel_FloatCoef(const float* blocks, const float* limits, int32_t count) {
    // Clears the sign bit, which gives the absolute value of a float without a comparison.
    const __m128 magnitudeMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 result = _mm_setzero_ps();
    for (int i = 0; i < 64; i += 4) {
        __m128 m = _mm_and_ps(_mm_loadu_ps(blocks + i), magnitudeMask);
        for (int32_t b = 1; b < count; ++b)
            m = _mm_max_ps(m, _mm_and_ps(_mm_loadu_ps(blocks + 64 * b + i), magnitudeMask));
        result = _mm_max_ps(result, _mm_mul_ps(m, _mm_loadu_ps(limits + i)));
    }
    return HorizontalMax(result);
}

// Quantises in place and returns the sum of the surviving magnitudes, so 0 means that all stored
// levels are zero.
int32_t Quantize_Float(int16_t* block, const float* multiplier, const float* rounding,
                       const int16_t* threshold) {
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i c = Load(block + i);
        const __m128i q =
            _mm_packs_epi32(QuantizeLanes(WidenLo(c), multiplier + i, rounding + i),
                            QuantizeLanes(WidenHi(c), multiplier + i + 4, rounding + i + 4));
        FinishLevels(q, threshold + i, block + i, &sum);
    }
    return HorizontalSum32(sum);
}

// Same steps and return value as Quantize_Float, but the coefficients are already float and src is
// left unchanged.
int32_t Quantize_FloatCoef(int16_t* dst, const float* src, const float* multiplier,
                           const float* rounding, const int16_t* threshold) {
    __m128i sum = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) {
        const __m128i q = _mm_packs_epi32(
            QuantizeLanes(_mm_loadu_ps(src + i), multiplier + i, rounding + i),
            QuantizeLanes(_mm_loadu_ps(src + i + 4), multiplier + i + 4, rounding + i + 4));
        FinishLevels(q, threshold + i, dst + i, &sum);
    }
    return HorizontalSum32(sum);
}

// Makes each nonzero value odd before the clamp, and does no parity correction over the block.
void DequantIntra1_Float(const int16_t* src, const float* m, int16_t* dst) {
    Dequant<false, true>(src, m, dst);
}
void DequantIntra2_Float(const int16_t* src, const float* m, int16_t* dst) {
    Dequant<false, false>(src, m, dst);
}
void DequantNonIntra1_Float(const int16_t* src, const float* m, int16_t* dst) {
    Dequant<true, true>(src, m, dst);
}
// Scales 2c + 1 or 2c - 1 and corrects parity on the output values alone, without adding src[0].
void DequantNonIntra2_Float(const int16_t* src, const float* m, int16_t* dst) {
    Dequant<true, false>(src, m, dst);
}

}  // namespace dsp::sse
