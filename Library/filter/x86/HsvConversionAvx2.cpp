/*
 * Converts eight pixels per call, in place, between RGB and hue, saturation and lightness, on
 * channel values in 0 .. 16383 held one channel per row. Both conversions load the three rows
 * before they store one, work out the alternatives of the one-pixel form in parallel, and pick the
 * right one per lane with compare masks. Quotient serves their divisions; lanes that divided by
 * zero are masked out later. Both run AVX2 instructions, so WideColorAvailable has to be true
 * before either is called.
 */
#include "Library/filter/x86/HsvConversionAvx2.h"

#include <immintrin.h>

namespace filter::x86 {
namespace {

inline __m256i Set(int32_t v) { return _mm256_set1_epi32(v); }

// Truncated N / D per lane; lanes with D = 0 give an unspecified value the callers mask out.
inline __m256i Quotient(__m256i n, __m256i d) {
    // Eight 32-bit lanes need two registers of doubles, so the low and high four are divided apart
    // and joined again. The cvtt conversion cuts toward zero: -7 / 2 gives -3, not -4.
    const __m256d lo = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)),
                                     _mm256_cvtepi32_pd(_mm256_castsi256_si128(d)));
    const __m256d hi = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)),
                                     _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)));
    return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
}

inline __m256i Clamp(__m256i v, int32_t lo, int32_t hi) {
    return _mm256_min_epi32(_mm256_max_epi32(v, Set(lo)), Set(hi));
}

// Lanes of A where Mask is set, else B.
inline __m256i Select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

inline __m256i Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Hue wrapped into 0 .. 32771 (the remainder takes the dividend's sign, as in 32-bit division).
inline __m256i WrapHue(__m256i h) {
    // 40000 has quotient 1 and leaves 7228; -100 has quotient 0 and stays -100, so the turn is
    // added to give 32672.
    const __m256i turn = Set(32772);
    __m256i r = _mm256_sub_epi32(h, _mm256_mullo_epi32(Quotient(h, turn), turn));
    return _mm256_add_epi32(r, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), r), turn));
}

// A + (B - A) x H / 5462 in the first sixth, B up to half a turn, A beyond two thirds, and the
// falling edge between; H in 0 .. 32771 and B >= A, so the products are non-negative.
inline __m256i HueValue(__m256i a, __m256i b, __m256i h) {
    // With a = 1000, b = 9000 and h = 2731 the rising edge gives 1000 + 8000 x 2731 / 5462 = 5000.
    // At h = 16386 the falling edge has t = 5462 and starts exactly at b.
    const __m256i rising = _mm256_cmpgt_epi32(Set(5462), h);
    const __m256i t = Select(rising, h, _mm256_sub_epi32(Set(21848), h));
    const __m256i edge = _mm256_add_epi32(a, Quotient(_mm256_mullo_epi32(_mm256_sub_epi32(b, a), t), Set(5462)));
    const __m256i top = _mm256_andnot_si256(rising, _mm256_cmpgt_epi32(Set(16386), h));
    const __m256i bottom = _mm256_cmpgt_epi32(h, Set(21847));
    return Select(bottom, a, Select(top, b, edge));
}

}  // namespace

bool WideColorAvailable() { return __builtin_cpu_supports("avx2") != 0; }

void RGBToHSV8(int32_t* block) {
    // The clamp bounds the later products: 16383 x 16383 is about 2^28, so mullo keeps the full
    // result in 32 bits.
    const __m256i r = Clamp(Load(block), 0, 16383), g = Clamp(Load(block + 8), 0, 16383),
                  b = Clamp(Load(block + 16), 0, 16383);
    const __m256i mx = _mm256_max_epi32(r, _mm256_max_epi32(g, b));
    const __m256i mn = _mm256_min_epi32(r, _mm256_min_epi32(g, b));
    const __m256i sum = _mm256_add_epi32(mx, mn);
    const __m256i l = _mm256_srai_epi32(sum, 1);
    const __m256i d = _mm256_sub_epi32(mx, mn);
    // Black and white also make the saturation divisor zero, but d is zero there too, so this one
    // mask covers both divisions.
    const __m256i grey = _mm256_cmpeq_epi32(d, _mm256_setzero_si256());

    const __m256i lower = _mm256_cmpgt_epi32(Set(8192), l);
    // Channels 12000, 4000, 2000 have sum 14000 and d = 10000, so s = 10000 x 16383 / 14000 =
    // 11702, and the hue below is 2000 x 5462 / 10000 = 1092.
    const __m256i s = Quotient(_mm256_mullo_epi32(d, Set(16383)), Select(lower, sum, _mm256_sub_epi32(Set(32766), sum)));

    const __m256i rMax = _mm256_cmpeq_epi32(r, mx);
    // Red wins a tie with green and green a tie with blue, the same order as the one-pixel form's
    // if chain.
    const __m256i gMax = _mm256_andnot_si256(rMax, _mm256_cmpeq_epi32(g, mx));
    __m256i num = Select(rMax, _mm256_sub_epi32(g, b), Select(gMax, _mm256_sub_epi32(b, r), _mm256_sub_epi32(r, g)));
    const __m256i offset = Select(rMax, _mm256_setzero_si256(), Select(gMax, Set(10924), Set(21848)));
    __m256i h = _mm256_add_epi32(Quotient(_mm256_mullo_epi32(num, Set(5462)), d), offset);
    // Just the lanes with red largest and blue above green are negative here; the other offsets
    // exceed the largest negative quotient, -5462.
    h = _mm256_add_epi32(h, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), h), Set(32772)));
    h = _mm256_sub_epi32(h, _mm256_andnot_si256(_mm256_cmpgt_epi32(Set(32772), h), Set(32772)));

    Store(block, _mm256_andnot_si256(grey, h));
    Store(block + 8, _mm256_andnot_si256(grey, s));
    Store(block + 16, l);
}

void HSVToRGB8(int32_t* block) {
    const __m256i s = Clamp(Load(block + 8), 0, 16383), l = Clamp(Load(block + 16), 0, 16383);
    const __m256i base = WrapHue(Load(block));
    __m256i up = _mm256_add_epi32(base, Set(10924));
    // base is below one turn, so a single conditional subtraction here, and a single addition for
    // down, brings the hue back into range.
    up = _mm256_sub_epi32(up, _mm256_andnot_si256(_mm256_cmpgt_epi32(Set(32772), up), Set(32772)));
    __m256i down = _mm256_sub_epi32(base, Set(10924));
    down = _mm256_add_epi32(down, _mm256_and_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), down), Set(32772)));

    // Lower half: L (S + 16383) / 16383; upper: L + S - L S / 16383.
    const __m256i lower = _mm256_cmpgt_epi32(Set(8192), l);
    // One division serves both halves: the mask adds 16383 to s in the lower half alone. L = 4000
    // with full saturation gives q = 8000, hence m2 = 8000 and m1 = 0.
    const __m256i q = Quotient(_mm256_mullo_epi32(l, Select(lower, _mm256_add_epi32(s, Set(16383)), s)), Set(16383));
    const __m256i m2 = Select(lower, q, _mm256_sub_epi32(_mm256_add_epi32(l, s), q));
    const __m256i m1 = _mm256_sub_epi32(_mm256_add_epi32(l, l), m2);

    const __m256i grey = _mm256_cmpeq_epi32(s, _mm256_setzero_si256());
    Store(block, Select(grey, l, HueValue(m1, m2, up)));
    Store(block + 8, Select(grey, l, HueValue(m1, m2, base)));
    Store(block + 16, Select(grey, l, HueValue(m1, m2, down)));
}

}  // namespace filter::x86
