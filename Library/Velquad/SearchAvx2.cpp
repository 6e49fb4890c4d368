// The searches of the SSE2 build on processors with AVX2: the luma kernels take two rows per
// 32-byte register, the RGB kernel a row and a half, and the paired quarter cost both references
// at once; the other quarter kernels are those of the 16-byte set. Compiled with -mavx2 alone;
// chosen at run time only when the processor reports AVX2.
#include <immintrin.h>

#include "KernelsSse2.h"
#include "SearchTableImpl.h"

namespace motionsearch {
namespace {

// Rows a and b of 16 bytes in the low and high halves.
inline __m256i LoadTwoRows(const uint8_t* a, const uint8_t* b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(a)), Load16(b), 1);
}
inline uint32_t SumQuads(__m256i v) {
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return SumHalves64(s);
}

// Calls addTwoRows() Rows / 2 times, checking sum() against the bound every 4 rows.
template <int Rows, class AddTwoRows, class Sum>
VR_MS_ALWAYS_INLINE inline uint32_t BoundedPairs(uint32_t bound, const AddTwoRows& addTwoRows,
                                                 const Sum& sum) {
    static_assert(Rows % kBoundCheckRows == 0 && kBoundCheckRows == 4);
    for (int g = 0; g < Rows; g += kBoundCheckRows) {
        addTwoRows();
        addTwoRows();
        if (g + kBoundCheckRows < Rows) {
            const uint32_t partial = sum();
            if (partial >= bound) return partial;
        }
    }
    return sum();
}

// Bounded as in the 16-byte kernels: checked every 4 rows, that is every two steps of two rows.
struct Avx2Kernels : Sse2Kernels {
    template <int Rows>
    static uint32_t SadRows(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                            uint32_t bound) {
        __m256i acc = _mm256_setzero_si256();
        return BoundedPairs<Rows>(
            bound,
            [&]() VR_MS_ALWAYS_INLINE {
                acc = _mm256_add_epi64(acc, _mm256_sad_epu8(LoadTwoRows(cur, cur + stride),
                                                            LoadTwoRows(ref, ref + stride)));
                cur += 2 * stride;
                ref += 2 * stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return SumQuads(acc); });
    }

    template <int Rows>
    static uint32_t SadHalfRows(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int mode,
                                uint32_t bound) {
        __m256i acc = _mm256_setzero_si256();
        const auto sum = [&]() VR_MS_ALWAYS_INLINE { return SumQuads(acc); };
        const auto add = [&](__m256i interpolated) VR_MS_ALWAYS_INLINE {
            acc = _mm256_add_epi64(acc,
                                   _mm256_sad_epu8(LoadTwoRows(cur, cur + stride), interpolated));
            cur += 2 * stride;
            ref += 2 * stride;
        };
        switch (mode) {
            case 1:
                return BoundedPairs<Rows>(
                    bound,
                    [&]() VR_MS_ALWAYS_INLINE {
                        add(_mm256_avg_epu8(LoadTwoRows(ref, ref + stride),
                                            LoadTwoRows(ref + 1, ref + stride + 1)));
                    },
                    sum);
            case 2:
                return BoundedPairs<Rows>(
                    bound,
                    [&]() VR_MS_ALWAYS_INLINE {
                        add(_mm256_avg_epu8(LoadTwoRows(ref, ref + stride),
                                            LoadTwoRows(ref + stride, ref + 2 * stride)));
                    },
                    sum);
            case 3:
                return BoundedPairs<Rows>(
                    bound,
                    [&]() VR_MS_ALWAYS_INLINE {
                        // The average of the two horizontal averages, each rounded up.
                        const __m256i above = _mm256_avg_epu8(
                            LoadTwoRows(ref, ref + stride), LoadTwoRows(ref + 1, ref + stride + 1));
                        const __m256i below =
                            _mm256_avg_epu8(LoadTwoRows(ref + stride, ref + 2 * stride),
                                            LoadTwoRows(ref + stride + 1, ref + 2 * stride + 1));
                        add(_mm256_avg_epu8(above, below));
                    },
                    sum);
            default:
                return SadRows<Rows>(cur, ref, stride, bound);
        }
    }

    // The frame block's first check comes after 8 rows: a candidate is seldom out of the race
    // after a quarter of the block, and each check costs a reduction.
    static uint32_t Sad16x16(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                             uint32_t bound) {
        __m256i acc = _mm256_setzero_si256();
        const auto addTwoRows = [&]() VR_MS_ALWAYS_INLINE {
            acc = _mm256_add_epi64(acc, _mm256_sad_epu8(LoadTwoRows(cur, cur + stride),
                                                        LoadTwoRows(ref, ref + stride)));
            cur += 2 * stride;
            ref += 2 * stride;
        };
        addTwoRows();
        addTwoRows();
        addTwoRows();
        addTwoRows();
        uint32_t partial = SumQuads(acc);
        if (partial >= bound) return partial;
        addTwoRows();
        addTwoRows();
        partial = SumQuads(acc);
        if (partial >= bound) return partial;
        addTwoRows();
        addTwoRows();
        return SumQuads(acc);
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

    // Sums of absolute differences of the 16x16 block at cur against the 8 candidates ref,
    // ref + 1, ... (into out0) and, when Two, the 8 of the next row (into out1; else out1 gets
    // the first row again). Each 16-byte lane takes one candidate row; the multiple-window sums
    // measure 4 block columns against 8 windows at once. A sum is at most 256 x 255, so 16-bit
    // lanes hold it. Reads 24 bytes of each reference row.
    static constexpr int32_t kSadGridWidth = 8;
    static void Sad16x16Grid(const uint8_t* cur, const uint8_t* ref, intptr_t pitch, bool two,
                             int32_t* out0, int32_t* out1) {
        const uint8_t* ref1 = two ? ref + pitch : ref;
        __m256i acc = _mm256_setzero_si256();
        for (int r = 0; r < 16; ++r) {
            const __m256i c = _mm256_broadcastsi128_si256(Load16(cur));
            const __m256i r0 = _mm256_set_m128i(Load16(ref1), Load16(ref));
            const __m256i r8 = _mm256_set_m128i(Load16(ref1 + 8), Load16(ref + 8));
            // Selector per lane: block column of cur (bits 0-1), window start 0 or 4 (bit 2).
            acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(r0, c, 0x00));
            acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(r0, c, 0x2D));
            acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(r8, c, 0x12));
            acc = _mm256_add_epi16(acc, _mm256_mpsadbw_epu8(r8, c, 0x3F));
            cur += pitch;
            ref += pitch;
            ref1 += pitch;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out0),
                            _mm256_cvtepu16_epi32(_mm256_castsi256_si128(acc)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out1),
                            _mm256_cvtepu16_epi32(_mm256_extracti128_si256(acc, 1)));
    }

    // Sixteen candidates of a row: as the 16-byte run, with the lanes' halves put back in
    // candidate order at the end (the unpacks work within each 16-byte lane).
    static constexpr int32_t kSsdRunWidth = 16;
    static void Ssd4x4Run(const uint16_t* cur, const uint16_t* ref, intptr_t pitch, int32_t* out) {
        __m256i lo = _mm256_setzero_si256();  // candidates 0-3 | 8-11
        __m256i hi = _mm256_setzero_si256();  // candidates 4-7 | 12-15
        for (int r = 0; r < 4; ++r) {
            __m256i d[4];
            for (int k = 0; k < 4; ++k) {
                d[k] =
                    _mm256_sub_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref + k)),
                                     _mm256_set1_epi16(static_cast<int16_t>(cur[k])));
            }
            for (int k = 0; k < 4; k += 2) {
                const __m256i a = _mm256_unpacklo_epi16(d[k], d[k + 1]);
                const __m256i b = _mm256_unpackhi_epi16(d[k], d[k + 1]);
                lo = _mm256_add_epi32(lo, _mm256_madd_epi16(a, a));
                hi = _mm256_add_epi32(hi, _mm256_madd_epi16(b, b));
            }
            cur = Step(cur, pitch);
            ref = Step(ref, pitch);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }

    // Over the cells j < len of a grid row whose table index is in [lo, hi): the least cost
    // (at most Least), and the least index among the cells of cost Value (at most First). Both
    // read a whole register past len; those lanes are masked out.
    static __m256i GridRowMask(const int32_t* index, int32_t j, int32_t len, int32_t lo, int32_t hi,
                               __m256i* indices) {
        const __m256i lanes =
            _mm256_add_epi32(_mm256_set1_epi32(j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        *indices = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + j));
        return _mm256_and_si256(
            _mm256_and_si256(_mm256_cmpgt_epi32(*indices, _mm256_set1_epi32(lo - 1)),
                             _mm256_cmpgt_epi32(_mm256_set1_epi32(hi), *indices)),
            _mm256_cmpgt_epi32(_mm256_set1_epi32(len), lanes));
    }
    static int32_t Min8(__m256i v) {
        __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
        m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
        return _mm_cvtsi128_si32(m);
    }
    static int32_t GridRowMinCost(const int32_t* cost, const int32_t* index, int32_t len,
                                  int32_t lo, int32_t hi, int32_t least) {
        const __m256i none = _mm256_set1_epi32(0x7FFFFFFF);
        __m256i m = none;
        for (int32_t j = 0; j < len; j += 8) {
            __m256i indices;
            const __m256i valid = GridRowMask(index, j, len, lo, hi, &indices);
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + j));
            m = _mm256_min_epi32(m, _mm256_blendv_epi8(none, c, valid));
        }
        const int32_t rowLeast = Min8(m);
        return rowLeast < least ? rowLeast : least;
    }
    static int32_t GridRowFirstIndex(const int32_t* cost, const int32_t* index, int32_t len,
                                     int32_t lo, int32_t hi, int32_t value, int32_t first) {
        const __m256i none = _mm256_set1_epi32(0x7FFFFFFF);
        __m256i m = none;
        for (int32_t j = 0; j < len; j += 8) {
            __m256i indices;
            const __m256i valid = GridRowMask(index, j, len, lo, hi, &indices);
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cost + j));
            const __m256i hit =
                _mm256_and_si256(valid, _mm256_cmpeq_epi32(c, _mm256_set1_epi32(value)));
            m = _mm256_min_epi32(m, _mm256_blendv_epi8(none, indices, hit));
        }
        const int32_t rowFirst = Min8(m);
        return rowFirst < first ? rowFirst : first;
    }

    // Both candidates in one 32-byte register (A low, B high), one reduction per 16-byte lane.
    static void Ssd4x4Pair(const uint16_t* cur, const uint16_t* refA, const uint16_t* refB,
                           intptr_t pitch, uint32_t* costA, uint32_t* costB) {
        const __m256i c01 = _mm256_broadcastsi128_si256(QuarterRows(cur, pitch));
        const __m256i c23 = _mm256_broadcastsi128_si256(QuarterRows(Step(cur, 2 * pitch), pitch));
        const __m256i r01 = _mm256_set_m128i(QuarterRows(refB, pitch), QuarterRows(refA, pitch));
        const __m256i r23 = _mm256_set_m128i(QuarterRows(Step(refB, 2 * pitch), pitch),
                                             QuarterRows(Step(refA, 2 * pitch), pitch));
        const __m256i d01 = _mm256_sub_epi16(c01, r01);
        const __m256i d23 = _mm256_sub_epi16(c23, r23);
        __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(d01, d01), _mm256_madd_epi16(d23, d23));
        sum = _mm256_add_epi32(sum, _mm256_srli_si256(sum, 8));
        sum = _mm256_add_epi32(sum, _mm256_srli_si256(sum, 4));
        *costA = static_cast<uint32_t>(_mm256_extract_epi32(sum, 0));
        *costB = static_cast<uint32_t>(_mm256_extract_epi32(sum, 4));
    }

    static uint32_t SadRgb48x16(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                                uint32_t bound) {
        __m256i acc = _mm256_setzero_si256();
        return BoundedRows<16>(
            bound,
            [&]() VR_MS_ALWAYS_INLINE {
                const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cur));
                const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ref));
                acc = _mm256_add_epi64(acc, _mm256_sad_epu8(c, r));
                // The last 16 bytes of the row go into the low half.
                acc = _mm256_add_epi64(
                    acc, _mm256_zextsi128_si256(_mm_sad_epu8(Load16(cur + 32), Load16(ref + 32))));
                cur += stride;
                ref += stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return SumQuads(acc); });
    }
};

}  // namespace

const SearchTable& SearchTableAvx2() {
    static constexpr SearchTable kTable = MakeSearchTable<Avx2Kernels>();
    return kTable;
}

const KernelTable& KernelTableAvx2() {
    static constexpr KernelTable kTable = MakeKernelTable<Avx2Kernels>("avx2");
    return kTable;
}

}  // namespace motionsearch
