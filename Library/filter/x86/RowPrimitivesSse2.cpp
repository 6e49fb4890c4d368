// SIMD row primitives. The MMX sets' groups of 8 bytes run in the low half of SSE2 registers
// with the MMX sets' own arithmetic, so each set gives exactly its documented results.
#include <emmintrin.h>

#include <cstdlib>

#include "Library/filter/RowPrimitives.h"

namespace filter::x86 {
namespace {

// With G = 8 the upper half of the register is zero, so arithmetic on all 16 bytes leaves the
// missing ones without effect.
template <size_t G>
inline __m128i Load(const uint8_t* p) {
    if constexpr (G == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The 8-byte form writes just the low half, so a group never reaches past its own 8 bytes.
template <size_t G>
inline void Store(uint8_t* p, __m128i v) {
    if constexpr (G == 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// Halves each byte before adding, so no carry is needed, but two odd inputs lose one: 3 and 5 give
// 1 + 2 = 3. SSE2 has no byte shift; the 0x7F mask removes the bit that the 16-bit shift brings in
// from the neighbouring byte.
inline __m128i HalfSum(__m128i a, __m128i b) {
    const __m128i low7 = _mm_set1_epi8(0x7F);
    return _mm_add_epi8(_mm_and_si128(_mm_srli_epi16(a, 1), low7),
                        _mm_and_si128(_mm_srli_epi16(b, 1), low7));
}

template <bool Half>
inline __m128i GroupAvg(__m128i a, __m128i b) {
    if constexpr (Half) return HalfSum(a, b);
    return _mm_avg_epu8(a, b);
}

// f and g are the middle two of a, b, c, d in either order, and the last line takes the median of
// f, g and e. For 10, 50, 20, 40 and e = 30, f = 20 and g = 40, giving 30; for 1, 2, 3, 4, f = 3
// exceeds g = 2, hence the final min and max of both.
inline __m128i Med5(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e) {
    const __m128i f = _mm_max_epu8(_mm_min_epu8(a, b), _mm_min_epu8(c, d));
    const __m128i g = _mm_min_epu8(_mm_max_epu8(a, b), _mm_max_epu8(c, d));
    return _mm_max_epu8(_mm_min_epu8(e, _mm_max_epu8(f, g)), _mm_min_epu8(f, g));
}

// G is the group size in bytes and Half selects HalfSum in place of the rounding average. The
// loops take whole groups first and then the n mod G bytes left.
template <size_t G, bool Half>
struct TSimd {
    static void Average(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
        size_t i = 0;
        for (; i + G <= n; i += G) Store<G>(dest + i, _mm_avg_epu8(Load<G>(a + i), Load<G>(b + i)));
        for (; i < n; ++i) dest[i] = ref::Avg(a[i], b[i]);
    }

    static void Blur(uint8_t* dest, const uint8_t* above, const uint8_t* cur, const uint8_t* below,
                     size_t n) {
        size_t i = 0;
        for (; i + G <= n; i += G) {
            // Two averages round twice, while the tail rounds once: above 0, below 1, cur 0 gives
            // 1 with rounding averages but 0 in the tail. The group size therefore affects the
            // output, and changing it changes results.
            const __m128i outer = GroupAvg<Half>(Load<G>(above + i), Load<G>(below + i));
            Store<G>(dest + i, GroupAvg<Half>(outer, Load<G>(cur + i)));
        }
        for (; i < n; ++i) dest[i] = uint8_t((2 * cur[i] + above[i] + below[i] + 2) >> 2);
    }

    static void Interpolate(uint8_t* dest, const uint8_t* above, const uint8_t* below, size_t n) {
        const __m128i one = _mm_set1_epi8(1);
        size_t i = 0;
        for (; i + G <= n; i += G) {
            const __m128i a = Load<G>(above + i), b = Load<G>(below + i);
            __m128i r;
            if constexpr (Half) {
                // Where both bytes are odd this is one less than the tail's floor: 3 and 5 give 3
                // here and 4 there.
                r = HalfSum(a, b);
            } else {
                // avg rounds up; (a + b) >> 1 is one less where the sum is odd.
                r = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
            }
            Store<G>(dest + i, r);
        }
        for (; i < n; ++i) dest[i] = uint8_t((above[i] + below[i]) >> 1);
    }

    static void Median(uint8_t* dest, const uint8_t* above, const uint8_t* below, const uint8_t* a,
                       const uint8_t* b, size_t n) {
        size_t i = 0;
        for (; i + G <= n; i += G) {
            const __m128i u = Load<G>(above + i), d = Load<G>(below + i);
            // The average of the lines above and below is itself one of the five candidates, next
            // to the two lines and a and b.
            Store<G>(dest + i, Med5(u, d, GroupAvg<Half>(u, d), Load<G>(a + i), Load<G>(b + i)));
        }
        for (; i < n; ++i)
            dest[i] = ref::Med5(above[i], below[i], ref::Avg(above[i], below[i]), a[i], b[i]);
    }

    static uint64_t ExcessSquares(const uint8_t* a, const uint8_t* b, size_t n) {
        const __m128i threshold = _mm_set1_epi8(16), zero = _mm_setzero_si128();
        __m128i acc = zero;  // two 64-bit lanes
        size_t i = 0;
        for (; i + G <= n; i += G) {
            const __m128i x = Load<G>(a + i), y = Load<G>(b + i);
            // One of the two saturating differences is zero, so OR gives |x - y|: 10 and 40 give
            // 30, the threshold leaves 14, and 196 is added.
            const __m128i d = _mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x));
            const __m128i e = _mm_subs_epu8(d, threshold);  // max(|a - b| - 16, 0)
            const __m128i lo = _mm_unpacklo_epi8(e, zero), hi = _mm_unpackhi_epi8(e, zero);
            // Each 32-bit lane holds at most 2 x 239^2 per product pair: widen every group.
            const __m128i s = _mm_add_epi32(_mm_madd_epi16(lo, lo), _mm_madd_epi16(hi, hi));
            // Interleaving with zero widens the 32-bit sums to 64 bits, so long rows cannot
            // overflow the accumulator.
            acc = _mm_add_epi64(acc, _mm_unpacklo_epi32(s, zero));
            acc = _mm_add_epi64(acc, _mm_unpackhi_epi32(s, zero));
        }
        uint64_t sum = uint64_t(_mm_cvtsi128_si64(acc)) +
                       uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
        // With Half set, the n mod 8 bytes after the last group add nothing: for n = 20, bytes 16
        // to 19 are left out of the sum.
        if constexpr (!Half) {
            for (; i < n; ++i) {
                const int d = std::abs(a[i] - b[i]);
                if (d > 16) sum += uint64_t((d - 16) * (d - 16));
            }
        }
        return sum;
    }

    // The entries are matched to the fields of TRowPrimitives by position, so the two orders must
    // stay in step.
    static constexpr TRowPrimitives kTable{Average, Blur, Interpolate, Median, ExcessSquares};
};

}  // namespace

// Sets other than the two named ones share the 16-byte table. The tables are static, so the
// returned reference stays valid for the whole run.
const TRowPrimitives& RowPrimitives(TKernelSet set) {
    switch (set) {
        case TKernelSet::MMX: return TSimd<8, true>::kTable;
        case TKernelSet::MMXExt: return TSimd<8, false>::kTable;
        default: return TSimd<16, false>::kTable;
    }
}

}  // namespace filter::x86
