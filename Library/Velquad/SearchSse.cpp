// The searches of the SSE build: every byte operation works on 8 bytes, as the 64-bit
// sum-of-absolute-differences and byte-average instructions do, so a 16-byte row takes two.
// The results are those of the 16-byte kernels, bit for bit.
#include <emmintrin.h>

#include "KernelBounds.h"
#include "SearchTableImpl.h"

namespace motionsearch {
namespace {

// Reads exactly 8 bytes, with no alignment needed, and clears the upper 8. The kernels rely on
// those zeros, because their final reductions add up the low half alone.
inline __m128i Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// The pitch counts bytes, so the step goes through a byte pointer; added to the uint16_t pointer
// directly it would move twice as far.
inline const uint16_t* Step(const uint16_t* p, intptr_t pitchBytes) {
    return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p) + pitchBytes);
}
inline uint32_t Low32(__m128i v) { return static_cast<uint32_t>(_mm_cvtsi128_si32(v)); }

// Stateless kernel set, passed as a template argument to both table builders at the end. It
// defines no run or grid kernels, unlike Avx2Kernels. The unnamed namespace keeps its code private
// to this source, as each instruction set must have its own copy.
struct SseKernels {
    // Sum of absolute differences of 8 bytes; the upper halves are zero in both operands.
    static __m128i Sad8(const uint8_t* a, __m128i b) { return _mm_sad_epu8(Load8(a), b); }

    // Bounded (KernelBounds.h): exact below the bound, else a partial sum at or above it.
    template <int Rows>
    static uint32_t SadRows(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                            uint32_t bound) {
        // One 32-bit lane is ample: 16 rows of 16 bytes differ by at most 16 x 16 x 255 = 65280.
        __m128i acc = _mm_setzero_si128();
        return BoundedRows<Rows>(
            bound,
            [&]() VR_MS_ALWAYS_INLINE {
                // The lambda captures by reference, so each call adds one row, as two halves of 8
                // bytes, and leaves cur and ref on the next.
                acc = _mm_add_epi32(acc, Sad8(cur, Load8(ref)));
                acc = _mm_add_epi32(acc, Sad8(cur + 8, Load8(ref + 8)));
                cur += stride;
                ref += stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return Low32(acc); });
    }

    // The interpolated 8 bytes at column offset 0 or 8 of row ref.
    template <int Mode>
    static __m128i Half8(const uint8_t* ref, intptr_t stride) {
        // The mode is a template argument, so the choice costs nothing inside the row loop.
        // Averaging the zero upper halves gives zero again, as Sad8 requires.
        if constexpr (Mode == 1) {
            return _mm_avg_epu8(Load8(ref), Load8(ref + 1));
        } else if constexpr (Mode == 2) {
            return _mm_avg_epu8(Load8(ref), Load8(ref + stride));
        } else {
            // Each average rounds up, so the nesting matters: 0 and 1 above 0 and 0 give 1 and 0,
            // then 1, where a single rounded mean of the four would give 0.
            return _mm_avg_epu8(_mm_avg_epu8(Load8(ref), Load8(ref + 1)),
                                _mm_avg_epu8(Load8(ref + stride), Load8(ref + stride + 1)));
        }
    }

    // Modes 1 and 3 read 17 bytes of a reference row, and modes 2 and 3 read one row beyond the
    // block, so that much of the reference must be readable.
    template <int Rows, int Mode>
    static uint32_t SadHalfMode(const uint8_t* cur, const uint8_t* ref, intptr_t stride,
                                uint32_t bound) {
        __m128i acc = _mm_setzero_si128();
        return BoundedRows<Rows>(
            bound,
            [&]() VR_MS_ALWAYS_INLINE {
                acc = _mm_add_epi32(acc, Sad8(cur, Half8<Mode>(ref, stride)));
                acc = _mm_add_epi32(acc, Sad8(cur + 8, Half8<Mode>(ref + 8, stride)));
                cur += stride;
                ref += stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return Low32(acc); });
    }

    template <int Rows>
    static uint32_t SadHalfRows(const uint8_t* cur, const uint8_t* ref, intptr_t stride, int mode,
                                uint32_t bound) {
        // The mode is tested once per block, outside the loop. Mode 0, like any value other than 1
        // to 3, measures the whole-pixel position.
        switch (mode) {
            case 1:
                return SadHalfMode<Rows, 1>(cur, ref, stride, bound);
            case 2:
                return SadHalfMode<Rows, 2>(cur, ref, stride, bound);
            case 3:
                return SadHalfMode<Rows, 3>(cur, ref, stride, bound);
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
                // Six groups of 8 bytes make up the 48-byte row; the block's sum is at most 48 x
                // 16 x 255 = 195840.
                for (int k = 0; k < 48; k += 8) {
                    acc = _mm_add_epi32(acc, Sad8(cur + k, Load8(ref + k)));
                }
                cur += stride;
                ref += stride;
            },
            [&]() VR_MS_ALWAYS_INLINE { return Low32(acc); });
    }

    // Four 16-bit differences squared and added in pairs, as a 64-bit multiply-add does.
    static __m128i SquaredDiff4(const uint16_t* a, const uint16_t* b) {
        // The subtraction keeps 16 bits, so differences must fit a signed 16-bit value. Its order
        // is irrelevant once squared. Differences 1, 2, 3, 4 leave 5 and 25 in the two low lanes.
        const __m128i d = _mm_sub_epi16(Load8(a), Load8(b));
        return _mm_madd_epi16(d, d);
    }
    // Moves the second 32-bit lane onto the first and adds, so 5 and 25 give 30. The upper two
    // lanes are ignored, being zero after Load8.
    static uint32_t SumPair(__m128i v) { return Low32(_mm_add_epi32(v, _mm_srli_si128(v, 4))); }

    // Takes no bound and always adds all four rows, so the result is the full sum.
    static uint32_t Ssd4x4(const uint16_t* cur, const uint16_t* ref, intptr_t pitch) {
        __m128i acc = _mm_setzero_si128();
        for (int j = 0; j < 4; ++j) {
            acc = _mm_add_epi32(acc, SquaredDiff4(cur, ref));
            cur = Step(cur, pitch);
            ref = Step(ref, pitch);
        }
        return SumPair(acc);
    }

    // Walks cur once for two candidates, with a separate accumulator each; the costs equal those
    // of two Ssd4x4 calls.
    static void Ssd4x4Pair(const uint16_t* cur, const uint16_t* refA, const uint16_t* refB,
                           intptr_t pitch, uint32_t* costA, uint32_t* costB) {
        __m128i a = _mm_setzero_si128();
        __m128i b = _mm_setzero_si128();
        for (int j = 0; j < 4; ++j) {
            a = _mm_add_epi32(a, SquaredDiff4(cur, refA));
            b = _mm_add_epi32(b, SquaredDiff4(cur, refB));
            cur = Step(cur, pitch);
            refA = Step(refA, pitch);
            refB = Step(refB, pitch);
        }
        *costA = SumPair(a);
        *costB = SumPair(b);
    }

    // Bounded like the 16-byte kernel: one check after the first two rows.
    static uint32_t SsdRgb12x4(const uint16_t* cur, const uint16_t* ref, intptr_t pitch,
                               uint32_t bound) {
        __m128i acc = _mm_setzero_si128();
        const auto addRow = [&]() VR_MS_ALWAYS_INLINE {
            // Twelve values per row, four at a time.
            for (int k = 0; k < 12; k += 4) {
                acc = _mm_add_epi32(acc, SquaredDiff4(cur + k, ref + k));
            }
            cur = Step(cur, pitch);
            ref = Step(ref, pitch);
        };
        addRow();
        addRow();
        // Squares only add to the sum, so a partial sum that reaches the bound already settles the
        // comparison. With bound 100 and 120 after two rows, 120 is returned and the last two rows
        // are not read.
        const uint32_t partial = SumPair(acc);
        if (partial >= bound) return partial;
        addRow();
        addRow();
        return SumPair(acc);
    }
};

}  // namespace

const SearchTable& SearchTableSse() {
    // A compile-time constant, so the returned reference stays valid for the whole run and needs
    // no set-up call first.
    static constexpr SearchTable kTable = MakeSearchTable<SseKernels>();
    return kTable;
}

const KernelTable& KernelTableSse() {
    static constexpr KernelTable kTable = MakeKernelTable<SseKernels>("sse");
    return kTable;
}

}  // namespace motionsearch
