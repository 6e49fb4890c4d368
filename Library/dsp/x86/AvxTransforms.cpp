// Eight-lane versions of the single-precision 8x8 transforms (SseTransforms.cpp), used by the
// SSE and SSE2 tables when the processor has AVX (checked at start-up). A whole block row fits
// one register, so each pass is one run of the lane arithmetic; every operation is the scalar
// model's in the same order (no fused multiply-add), so the results are bit-identical to the
// four-lane routines.
#include "Library/dsp/x86/AvxTransforms.h"

#include <immintrin.h>

#include "Library/dsp/LayerReferences.h"

namespace dsp::avx {
namespace {

// Each scalar constant repeated across eight lanes, under the same index as in the reference
// arrays, so offsets such as forward + 13 mean the same in both.
struct TConstants {
    __m256 forward[25];
    __m256 inverse[12];
    TConstants() {
        for (int i = 0; i < 25; ++i) forward[i] = _mm256_set1_ps(ref::kForwardDCTConstants[i]);
        for (int i = 0; i < 12; ++i) inverse[i] = _mm256_set1_ps(ref::kInverseDCTConstants[i]);
    }
};
// Built on the first call, not during static initialisation: the constructor itself executes AVX
// instructions, which must not run before the processor has been checked.
const TConstants& Constants() {
    static const TConstants constants;
    return constants;
}

// Sign-extends eight words: pairing a word with itself puts it in the top half of a 32-bit lane,
// and the arithmetic shift brings it down, so 0xFFFE becomes 0xFFFEFFFE and then -2. The integer
// steps stay in 128-bit halves because 256-bit integer unpacks and shifts need AVX2. Every 16-bit
// value is exact as a float.
inline __m256 Widen(__m128i v) {
    const __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    return _mm256_cvtepi32_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(lo), hi, 1));
}
inline __m128i LoadRow(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Eight 32-bit integers narrowed with signed saturation into one row.
inline void StoreRow(int16_t* p, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extractf128_si256(v, 1)));
}

inline void Transpose8x8(__m256 r[8]) {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    // Unpacks and shuffles work inside each 128-bit half, so u0 holds column 0 of rows 0-3 in its
    // low half and column 4 in its high half; u4 holds the same for rows 4-7.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // 0x20 joins the low halves (columns 0-3) and 0x31 the high halves (columns 4-7).
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// Eight one-dimensional transforms at once, one per lane: the sums s give the even frequencies and
// the differences d the odd ones. k points at twelve constants; scale may be null. y must not
// overlap d, which is still read after y[0] and y[4] are written.
inline void ForwardPass(const __m256 s[4], const __m256 d[4], const __m256* k, const __m256* scale,
                        __m256 y[8]) {
    const __m256 t10 = _mm256_add_ps(s[0], s[3]), t13 = _mm256_sub_ps(s[0], s[3]);
    const __m256 t11 = _mm256_add_ps(s[1], s[2]), t12 = _mm256_sub_ps(s[1], s[2]);
    y[0] = _mm256_add_ps(t10, t11);
    y[4] = _mm256_sub_ps(t10, t11);
    // Only outputs 0 and 4 have no constant of their own to carry the final scale.
    if (scale) {
        y[0] = _mm256_mul_ps(y[0], *scale);
        y[4] = _mm256_mul_ps(y[4], *scale);
    }
    const __m256 z = _mm256_mul_ps(_mm256_add_ps(t12, t13), k[1]);
    y[2] = _mm256_add_ps(_mm256_mul_ps(t13, k[0]), z);
    y[6] = _mm256_add_ps(_mm256_mul_ps(t12, k[2]), z);
    const __m256 z1 = _mm256_mul_ps(_mm256_add_ps(d[3], d[0]), k[3]);
    const __m256 z2 = _mm256_mul_ps(_mm256_add_ps(d[2], d[1]), k[4]);
    __m256 z3 = _mm256_add_ps(d[3], d[1]);
    __m256 z4 = _mm256_add_ps(d[2], d[0]);
    const __m256 z5 = _mm256_mul_ps(_mm256_add_ps(z3, z4), k[6]);
    z3 = _mm256_add_ps(_mm256_mul_ps(z3, k[5]), z5);
    z4 = _mm256_add_ps(_mm256_mul_ps(z4, k[7]), z5);
    y[1] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d[0], k[8]), z1), z4);
    y[3] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d[1], k[9]), z2), z3);
    y[5] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d[2], k[10]), z2), z4);
    y[7] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d[3], k[11]), z1), z3);
}

// Rows h of the frequency block (lanes: vertical frequency v).
void Forward(const int16_t* block, __m256 y[8]) {
    const TConstants& c = Constants();
    __m128i rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = LoadRow(block + 8 * r);
    __m256 s[4], d[4];
    for (int i = 0; i < 4; ++i) {
        // The sums wrap at 16 bits, as the casts in the scalar model do: 20000 + 20000 becomes
        // -25536. Widening before adding would change such results.
        s[i] = Widen(_mm_add_epi16(rows[i], rows[7 - i]));
        d[i] = Widen(_mm_sub_epi16(rows[i], rows[7 - i]));
    }
    __m256 inter[8];
    ForwardPass(s, d, c.forward, nullptr, inter);
    Transpose8x8(inter);  // inter[c]: column c over the vertical frequencies
    for (int i = 0; i < 4; ++i) {
        s[i] = _mm256_add_ps(inter[i], inter[7 - i]);
        d[i] = _mm256_sub_ps(inter[i], inter[7 - i]);
    }
    // These twelve constants are the first pass's times 0.125, which puts the whole scale into
    // this pass. A block of all 100 gives 800 per column in the first pass, then 6400 x 0.125 =
    // 800 at frequency 0, 0.
    ForwardPass(s, d, c.forward + 13, &c.forward[12], y);
}

inline void InversePass(const __m256 x[8], const __m256* k, bool last, __m256 y[8]) {
    const __m256 x2 = _mm256_mul_ps(x[2], k[0]), x6 = _mm256_mul_ps(x[6], k[1]);
    const __m256 x1 = _mm256_mul_ps(x[1], k[3]), x3 = _mm256_mul_ps(x[3], k[4]);
    const __m256 x5 = _mm256_mul_ps(x[5], k[5]), x7 = _mm256_mul_ps(x[7], k[6]);
    const __m256 t10 = _mm256_add_ps(x[0], x[4]), t11 = _mm256_sub_ps(x[0], x[4]);
    const __m256 t13 = _mm256_add_ps(x2, x6);
    const __m256 t12 = _mm256_sub_ps(_mm256_mul_ps(_mm256_sub_ps(x2, x6), k[2]), t13);
    const __m256 e0 = _mm256_add_ps(t10, t13), e3 = _mm256_sub_ps(t10, t13);
    const __m256 e1 = _mm256_add_ps(t11, t12), e2 = _mm256_sub_ps(t11, t12);
    const __m256 z13 = _mm256_add_ps(x5, x3), z10 = _mm256_sub_ps(x5, x3);
    const __m256 z11 = _mm256_add_ps(x1, x7), z12 = _mm256_sub_ps(x1, x7);
    __m256 o7 = _mm256_add_ps(z11, z13);
    const __m256 w11 = _mm256_mul_ps(_mm256_sub_ps(z11, z13), k[2]);
    const __m256 z5 = _mm256_mul_ps(_mm256_add_ps(z10, z12), k[7]);
    const __m256 w10 = _mm256_sub_ps(_mm256_mul_ps(z12, k[8]), z5);
    const __m256 w12 = _mm256_add_ps(_mm256_mul_ps(z10, k[9]), z5);
    // Each odd term needs the one before it, so o7, o6, o5, o4 must be formed in this order.
    __m256 o6 = _mm256_sub_ps(w12, o7);
    __m256 o5 = _mm256_sub_ps(w11, o6);
    __m256 o4 = _mm256_add_ps(w10, o5);
    __m256 y0 = _mm256_add_ps(e0, o7), y1 = _mm256_add_ps(e1, o6);
    __m256 y2 = _mm256_add_ps(e2, o5), y4 = _mm256_add_ps(e3, o4);
    // The odd terms are scaled along with the sums because the subtractions below combine the two.
    if (last) {
        y0 = _mm256_mul_ps(y0, k[10]);
        y1 = _mm256_mul_ps(y1, k[10]);
        y2 = _mm256_mul_ps(y2, k[10]);
        y4 = _mm256_mul_ps(y4, k[10]);
        o7 = _mm256_mul_ps(o7, k[10]);
        o6 = _mm256_mul_ps(o6, k[10]);
        o5 = _mm256_mul_ps(o5, k[10]);
        o4 = _mm256_mul_ps(o4, k[10]);
    }
    y[0] = y0;
    y[1] = y1;
    y[2] = y2;
    y[4] = y4;
    // Since y0 is e0 + o7, taking o7 away twice yields the mirrored output e0 - o7. Keep the two
    // subtractions: computing e0 - o7 directly can round differently and break the bit-exact
    // match.
    y[7] = _mm256_sub_ps(_mm256_sub_ps(y0, o7), o7);
    y[6] = _mm256_sub_ps(_mm256_sub_ps(y1, o6), o6);
    y[5] = _mm256_sub_ps(_mm256_sub_ps(y2, o5), o5);
    y[3] = _mm256_sub_ps(_mm256_sub_ps(y4, o4), o4);
}

}  // namespace

// Works in place, since Forward has loaded all rows before the first store. Conversion truncates
// toward zero (2.9 to 2, -2.9 to -2); a float beyond the 32-bit range converts to INT32_MIN and is
// stored as -32768.
void ForwardDCT(int16_t* block) {
    __m256 y[8];
    Forward(block, y);
    for (int h = 0; h < 8; ++h) StoreRow(block + 8 * h, _mm256_cvttps_epi32(y[h]));
}

// Stores the 64 coefficients unrounded, in the same order as ForwardDCT: horizontal frequency h,
// vertical frequency v at 8 * h + v. dst needs no alignment.
void ForwardDCT_FloatOut(float* dst, const int16_t* src) {
    __m256 y[8];
    Forward(src, y);
    for (int h = 0; h < 8; ++h) _mm256_storeu_ps(dst + 8 * h, y[h]);
}

// Expects the coefficient order that ForwardDCT writes and leaves pixels in normal row order. A
// lone 800 at index 0 becomes 800 at each position after the first pass for v = 0, then 800 x
// 0.125 = 100 in every pixel.
void InverseDCT(int16_t* block) {
    const __m256* k = Constants().inverse;
    __m256 x[8], y[8];
    for (int h = 0; h < 8; ++h) x[h] = Widen(LoadRow(block + 8 * h));
    InversePass(x, k, false, y);  // y[x]: horizontal position x over the vertical frequencies
    Transpose8x8(y);              // y[v]: vertical frequency v over the horizontal positions
    // x is free to take the output here, as the first pass has already consumed the coefficients.
    InversePass(y, k, true, x);
    // Unlike the forward transform, this rounds by the current SSE rounding mode, by default to
    // nearest with ties to even: 2.5 gives 2 and 3.5 gives 4.
    for (int r = 0; r < 8; ++r) StoreRow(block + 8 * r, _mm256_cvtps_epi32(x[r]));
}

bool Available() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

}  // namespace dsp::avx
