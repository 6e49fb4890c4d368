/*
 * Computes a weighted squared colour distance for each pixel of two planar rows and stores it or
 * merges it into the output row. Distances turns the merge argument into a template parameter, so
 * Run's vector loop holds no test for it. Run takes sixteen pixels per step and finishes the last
 * width mod 16 one at a time with the same formula.
 */
#include "Library/filter/x86/MotionRowsAvx2.h"

#include <immintrin.h>

#include <algorithm>

namespace filter::avx2 {
namespace {

template <int Merge>
void Run(const int16_t* p, const int16_t* q, int32_t w, int32_t* out) {
    // The three planes follow each other with no gap, so the width is also the distance between
    // them.
    const int16_t *pb = p, *pg = p + w, *pr = p + 2 * w;
    const int16_t *qb = q, *qg = q + w, *qr = q + 2 * w;
    auto load = [](const int16_t* v) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)); };
    const __m256i nine = _mm256_set1_epi16(9), zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m256i dr = _mm256_sub_epi16(load(pr + x), load(qr + x));
        const __m256i dg = _mm256_sub_epi16(load(pg + x), load(qg + x));
        const __m256i db2 = _mm256_slli_epi16(_mm256_sub_epi16(load(pb + x), load(qb + x)), 1);
        // madd forms dr x 9 dr + dg x 16 dg in one step: dr = 10 and dg = -5 give 900 + 400 =
        // 1300. For byte-range values 16 x 255 = 4080 still fits a signed word.
        const __m256i wr = _mm256_mullo_epi16(dr, nine), wg = _mm256_slli_epi16(dg, 4);
        // Unpacks work within 128-bit lanes: lo holds pixels 0-3 and 8-11, hi 4-7 and 12-15.
        __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(dr, dg), _mm256_unpacklo_epi16(wr, wg));
        __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(dr, dg), _mm256_unpackhi_epi16(wr, wg));
        // Blue is doubled before squaring, which yields the factor 4: a difference of 3 gives 6 x
        // 6 = 36.
        const __m256i bl = _mm256_unpacklo_epi16(db2, zero), bh = _mm256_unpackhi_epi16(db2, zero);
        lo = _mm256_add_epi32(lo, _mm256_madd_epi16(bl, bl));
        hi = _mm256_add_epi32(hi, _mm256_madd_epi16(bh, bh));
        // Puts pixels back in order: 0x20 joins the two low lanes (0-7), 0x31 the two high lanes
        // (8-15).
        __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);
        __m256i second = _mm256_permute2x128_si256(lo, hi, 0x31);
        __m256i* o = reinterpret_cast<__m256i*>(out + x);
        // Distances are at most 29 x 255^2, so signed comparisons order them.
        if constexpr (Merge == 1) {
            // Both merges read out, so the row must already hold distances; with Merge 0 it may be
            // uninitialised.
            first = _mm256_max_epi32(first, _mm256_loadu_si256(o));
            second = _mm256_max_epi32(second, _mm256_loadu_si256(o + 1));
        } else if constexpr (Merge == 2) {
            first = _mm256_min_epi32(first, _mm256_loadu_si256(o));
            second = _mm256_min_epi32(second, _mm256_loadu_si256(o + 1));
        }
        _mm256_storeu_si256(o, first);
        _mm256_storeu_si256(o + 1, second);
    }
    for (; x < w; ++x) {
        const int32_t db = pb[x] - qb[x], dg = pg[x] - qg[x], dr = pr[x] - qr[x];
        const int32_t d = 9 * dr * dr + 16 * dg * dg + 4 * db * db;
        out[x] = Merge == 1 ? std::max(out[x], d) : (Merge == 2 ? std::min(out[x], d) : d);
    }
}

}  // namespace

void Distances(const int16_t* p, const int16_t* q, int32_t width, int32_t* out, int merge) {
    if (merge == 1)
        Run<1>(p, q, width, out);
    else if (merge == 2)
        Run<2>(p, q, width, out);
    else
        Run<0>(p, q, width, out);
}

}  // namespace filter::avx2
