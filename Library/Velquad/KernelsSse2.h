// Cost kernels on 16-byte registers: one sum of absolute differences per 16-byte row, byte
// averages rounding up for the half-pel blocks (the same rounding as avg(a, b) = (a + b + 1) >> 1),
// and 16-bit multiply-adds for the quarter-resolution sums of squares. Differences of quarter
// samples (at most 4080) fit 16 bits and the sums of squares fit 31 bits.
//
// Included by SearchSse2.cpp and, as the base of the AVX2 set, by SearchAvx2.cpp; internal
// linkage keeps each copy with the flags of its own source.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "KernelBounds.h"

namespace motionsearch {
namespace {

inline __m128i Load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline uint32_t SumHalves64(__m128i v) {
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v) + _mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}
inline uint32_t SumLanes32(__m128i v) {
    v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
    v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}
inline const uint16_t* Step(const uint16_t* p, intptr_t pitchBytes) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p) + pitchBytes);
}

struct Sse2Kernels {
    template <int Rows>
    static uint32_t SadRows(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                            uint32_t bound) {
        __m128i acc = _mm_setzero_si128();
        return BoundedRows<Rows>(
            bound,
            [&]() VR_MS_ALWAYS_INLINE {
                acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(cur), Load16(ref)));
                cur += stride;
                ref += stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return SumHalves64(acc); });
    }

    template <int Rows>
    static uint32_t SadHalfRows(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int mode,
                                uint32_t bound) {
        __m128i acc = _mm_setzero_si128();
        const auto sum = [&]() VR_MS_ALWAYS_INLINE { return SumHalves64(acc); };
        switch (mode) {
            case 1:
                return BoundedRows<Rows>(
                    bound,
                    [&]() VR_MS_ALWAYS_INLINE {
                        const __m128i h = _mm_avg_epu8(Load16(ref), Load16(ref + 1));
                        acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(cur), h));
                        cur += stride;
                        ref += stride;
                    },
                    sum);
            case 2: {
                __m128i above = Load16(ref);
                return BoundedRows<Rows>(
                    bound,
                    [&]() VR_MS_ALWAYS_INLINE {
                        ref += stride;
                        const __m128i below = Load16(ref);
                        acc = _mm_add_epi64(acc,
                                            _mm_sad_epu8(Load16(cur), _mm_avg_epu8(above, below)));
                        above = below;
                        cur += stride;
                    },
                    sum);
            }
            case 3: {
                // The average of the two horizontal averages, each rounded up.
                __m128i above = _mm_avg_epu8(Load16(ref), Load16(ref + 1));
                return BoundedRows<Rows>(
                    bound,
                    [&]() VR_MS_ALWAYS_INLINE {
                        ref += stride;
                        const __m128i below = _mm_avg_epu8(Load16(ref), Load16(ref + 1));
                        acc = _mm_add_epi64(acc,
                                            _mm_sad_epu8(Load16(cur), _mm_avg_epu8(above, below)));
                        above = below;
                        cur += stride;
                    },
                    sum);
            }
            default:
                return SadRows<Rows>(cur, ref, stride, bound);
        }
    }

    static uint32_t Sad16x16(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                             uint32_t bound) {
        return SadRows<16>(cur, ref, stride, bound);
    }
    static uint32_t Sad16x8(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                            uint32_t bound) {
        return SadRows<8>(cur, ref, stride, bound);
    }
    static uint32_t SadHalf16x16(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int mode,
                                 uint32_t bound) {
        return SadHalfRows<16>(cur, ref, stride, mode, bound);
    }
    static uint32_t SadHalf16x8(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int mode,
                                uint32_t bound) {
        return SadHalfRows<8>(cur, ref, stride, mode, bound);
    }

    static uint32_t SadRgb48x16(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                                uint32_t bound) {
        __m128i acc = _mm_setzero_si128();
        return BoundedRows<16>(
            bound,
            [&]() VR_MS_ALWAYS_INLINE {
                acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(cur), Load16(ref)));
                acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(cur + 16), Load16(ref + 16)));
                acc = _mm_add_epi64(acc, _mm_sad_epu8(Load16(cur + 32), Load16(ref + 32)));
                cur += stride;
                ref += stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return SumHalves64(acc); });
    }

    // Two 4-sample rows in one register.
    static __m128i QuarterRows(const uint16_t* p, intptr_t pitch) {
        return _mm_unpacklo_epi64(Load8(p), Load8(Step(p, pitch)));
    }
    static __m128i SquaredDiff(__m128i a, __m128i b) {
        const __m128i d = _mm_sub_epi16(a, b);
        return _mm_madd_epi16(d, d);
    }

    static uint32_t Ssd4x4(const uint16_t* cur, const uint16_t* ref, intptr_t pitch) {
        const __m128i c01 = QuarterRows(cur, pitch);
        const __m128i c23 = QuarterRows(Step(cur, 2 * pitch), pitch);
        const __m128i r01 = QuarterRows(ref, pitch);
        const __m128i r23 = QuarterRows(Step(ref, 2 * pitch), pitch);
        return SumLanes32(_mm_add_epi32(SquaredDiff(c01, r01), SquaredDiff(c23, r23)));
    }

    // Over the cells j < len of a grid row whose table index is in [lo, hi): the least cost
    // (at most Least), and the least index among the cells of cost Value (at most First).
    static int32_t GridRowMinCost(const int32_t* cost, const int32_t* index, int32_t len,
                                  int32_t lo, int32_t hi, int32_t least) {
        for (int32_t j = 0; j < len; ++j) {
            if (index[j] >= lo && index[j] < hi && cost[j] < least) least = cost[j];
        }
        return least;
    }
    static int32_t GridRowFirstIndex(const int32_t* cost, const int32_t* index, int32_t len,
                                     int32_t lo, int32_t hi, int32_t value, int32_t first) {
        for (int32_t j = 0; j < len; ++j) {
            if (index[j] >= lo && index[j] < hi && cost[j] == value && index[j] < first)
                first = index[j];
        }
        return first;
    }

    // Costs of the kSsdRunWidth candidates ref, ref + 1, ... of one row into out[0 ...]: each
    // pair of block columns is interleaved so that one multiply-add squares and sums both for
    // every candidate; the sums are those of Ssd4x4.
    static constexpr int32_t kSsdRunWidth = 8;
    static void Ssd4x4Run(const uint16_t* cur, const uint16_t* ref, intptr_t pitch, int32_t* out) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
        for (int r = 0; r < 4; ++r) {
            __m128i d[4];
            for (int k = 0; k < 4; ++k) {
                d[k] = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ref + k)),
                                     _mm_set1_epi16(static_cast<int16_t>(cur[k])));
            }
            for (int k = 0; k < 4; k += 2) {
                const __m128i a = _mm_unpacklo_epi16(d[k], d[k + 1]);
                const __m128i b = _mm_unpackhi_epi16(d[k], d[k + 1]);
                lo = _mm_add_epi32(lo, _mm_madd_epi16(a, a));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(b, b));
            }
            cur = Step(cur, pitch);
            ref = Step(ref, pitch);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), hi);
    }

    // Both field costs in one pass over the current block.
    static void Ssd4x4Pair(const uint16_t* cur, const uint16_t* refA, const uint16_t* refB,
                           intptr_t pitch, uint32_t* costA, uint32_t* costB) {
        const __m128i c01 = QuarterRows(cur, pitch);
        const __m128i c23 = QuarterRows(Step(cur, 2 * pitch), pitch);
        const __m128i a =
            _mm_add_epi32(SquaredDiff(c01, QuarterRows(refA, pitch)),
                          SquaredDiff(c23, QuarterRows(Step(refA, 2 * pitch), pitch)));
        const __m128i b =
            _mm_add_epi32(SquaredDiff(c01, QuarterRows(refB, pitch)),
                          SquaredDiff(c23, QuarterRows(Step(refB, 2 * pitch), pitch)));
        // One reduction for both: [a0 + a2, a1 + a3, b0 + b2, b1 + b3], then adjacent pairs.
        const __m128i halves = _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
        const __m128i sums = _mm_add_epi32(halves, _mm_srli_epi64(halves, 32));
        *costA = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
        *costB = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }

    // 12 samples a row: 8 in one full register, 4 in a half one. Bounded like the sums of
    // absolute differences, with one check after the first two rows.
    static uint32_t SsdRgb12x4(const uint16_t* cur, const uint16_t* ref, intptr_t pitch,
                               uint32_t bound) {
        __m128i acc = _mm_setzero_si128();
        const auto addRow = [&]() VR_MS_ALWAYS_INLINE {
            const auto* c = reinterpret_cast<const uint8_t*>(cur);
            const auto* r = reinterpret_cast<const uint8_t*>(ref);
            acc = _mm_add_epi32(acc, SquaredDiff(Load16(c), Load16(r)));
            acc = _mm_add_epi32(acc, SquaredDiff(Load8(c + 16), Load8(r + 16)));
            cur = Step(cur, pitch);
            ref = Step(ref, pitch);
        };
        addRow();
        addRow();
        const uint32_t partial = SumLanes32(acc);
        if (partial >= bound) return partial;
        addRow();
        addRow();
        return SumLanes32(acc);
    }
};

}  // namespace
}  // namespace motionsearch
