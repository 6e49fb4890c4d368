// Four-lane single-precision 8x8 transforms (entries 87-90 of the SSE and SSE2 sets). Each
// block is handled as two halves of four columns; the first pass runs down the columns, a
// transpose of the float intermediate turns its rows into columns, and the second pass runs the
// same lane arithmetic again, writing output rows directly. Every operation is the one of the
// scalar model (LayerReferences.h) in the same order, so the results are bit-identical.
#include <emmintrin.h>

#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/x86/SsePrimitives.h"

namespace dsp::sse {
namespace {

// Replicated constant groups, built once before any table is filled.
struct TConstants {
    __m128 forward[25];
    __m128 inverse[12];
    TConstants() {
        for (int i = 0; i < 25; ++i) forward[i] = _mm_set1_ps(ref::kForwardDCTConstants[i]);
        for (int i = 0; i < 12; ++i) inverse[i] = _mm_set1_ps(ref::kInverseDCTConstants[i]);
    }
};
const TConstants& Constants() {
    static const TConstants constants;
    return constants;
}

// Eight 16-bit values widened to two float vectors (lanes 0-3, 4-7).
inline void WidenRow(__m128i v, __m128* lo, __m128* hi) {
    *lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
    *hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
}
inline __m128i LoadRow(const int16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void StoreRow(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One forward pass on four lanes; K is the pass's first constant group, Scale the E0/E4 scale
// (null on the first pass).
inline void ForwardPass(const __m128 s[4], const __m128 d[4], const __m128* k, const __m128* scale,
                        __m128 y[8]) {
    const __m128 t10 = _mm_add_ps(s[0], s[3]), t13 = _mm_sub_ps(s[0], s[3]);
    const __m128 t11 = _mm_add_ps(s[1], s[2]), t12 = _mm_sub_ps(s[1], s[2]);
    y[0] = _mm_add_ps(t10, t11);
    y[4] = _mm_sub_ps(t10, t11);
    if (scale) {
        y[0] = _mm_mul_ps(y[0], *scale);
        y[4] = _mm_mul_ps(y[4], *scale);
    }
    const __m128 z = _mm_mul_ps(_mm_add_ps(t12, t13), k[1]);
    y[2] = _mm_add_ps(_mm_mul_ps(t13, k[0]), z);
    y[6] = _mm_add_ps(_mm_mul_ps(t12, k[2]), z);
    const __m128 z1 = _mm_mul_ps(_mm_add_ps(d[3], d[0]), k[3]);
    const __m128 z2 = _mm_mul_ps(_mm_add_ps(d[2], d[1]), k[4]);
    __m128 z3 = _mm_add_ps(d[3], d[1]);
    __m128 z4 = _mm_add_ps(d[2], d[0]);
    const __m128 z5 = _mm_mul_ps(_mm_add_ps(z3, z4), k[6]);
    z3 = _mm_add_ps(_mm_mul_ps(z3, k[5]), z5);
    z4 = _mm_add_ps(_mm_mul_ps(z4, k[7]), z5);
    y[1] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], k[8]), z1), z4);
    y[3] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[1], k[9]), z2), z3);
    y[5] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[2], k[10]), z2), z4);
    y[7] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[3], k[11]), z1), z3);
}

// In[r][half] holds row r, columns 4 half .. 4 half + 3; Out[c][half] holds column c, rows
// 4 half .. 4 half + 3.
inline void Transpose8x8(__m128 in[8][2], __m128 out[8][2]) {
    for (int rb = 0; rb < 2; ++rb) {
        for (int cb = 0; cb < 2; ++cb) {
            __m128 r0 = in[4 * rb][cb], r1 = in[4 * rb + 1][cb], r2 = in[4 * rb + 2][cb],
                   r3 = in[4 * rb + 3][cb];
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            out[4 * cb][rb] = r0;
            out[4 * cb + 1][rb] = r1;
            out[4 * cb + 2][rb] = r2;
            out[4 * cb + 3][rb] = r3;
        }
    }
}

// Forward transform; Out[h][half] holds horizontal frequency h for vertical frequencies
// 4 half .. 4 half + 3 (row h of the frequency block).
void Forward(const int16_t* block, __m128 out[8][2]) {
    const TConstants& c = Constants();
    __m128i rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = LoadRow(block + 8 * r);
    __m128 s[2][4], d[2][4];
    for (int i = 0; i < 4; ++i) {
        WidenRow(_mm_add_epi16(rows[i], rows[7 - i]), &s[0][i], &s[1][i]);
        WidenRow(_mm_sub_epi16(rows[i], rows[7 - i]), &d[0][i], &d[1][i]);
    }
    __m128 inter[8][2];  // [vertical frequency v][column half]
    for (int half = 0; half < 2; ++half) {
        __m128 y[8];
        ForwardPass(s[half], d[half], c.forward, nullptr, y);
        for (int v = 0; v < 8; ++v) inter[v][half] = y[v];
    }
    __m128 cols[8][2];  // [column c][vertical-frequency half]
    Transpose8x8(inter, cols);
    for (int half = 0; half < 2; ++half) {
        __m128 s2[4], d2[4], y[8];
        for (int i = 0; i < 4; ++i) {
            s2[i] = _mm_add_ps(cols[i][half], cols[7 - i][half]);
            d2[i] = _mm_sub_ps(cols[i][half], cols[7 - i][half]);
        }
        ForwardPass(s2, d2, c.forward + 13, &c.forward[12], y);
        for (int h = 0; h < 8; ++h) out[h][half] = y[h];
    }
}

// One inverse pass on four lanes; Last scales the four sums and the odd terms by 0.125.
inline void InversePass(const __m128 x[8], const __m128* k, bool last, __m128 y[8]) {
    const __m128 x2 = _mm_mul_ps(x[2], k[0]), x6 = _mm_mul_ps(x[6], k[1]);
    const __m128 x1 = _mm_mul_ps(x[1], k[3]), x3 = _mm_mul_ps(x[3], k[4]);
    const __m128 x5 = _mm_mul_ps(x[5], k[5]), x7 = _mm_mul_ps(x[7], k[6]);
    const __m128 t10 = _mm_add_ps(x[0], x[4]), t11 = _mm_sub_ps(x[0], x[4]);
    const __m128 t13 = _mm_add_ps(x2, x6);
    const __m128 t12 = _mm_sub_ps(_mm_mul_ps(_mm_sub_ps(x2, x6), k[2]), t13);
    const __m128 e0 = _mm_add_ps(t10, t13), e3 = _mm_sub_ps(t10, t13);
    const __m128 e1 = _mm_add_ps(t11, t12), e2 = _mm_sub_ps(t11, t12);
    const __m128 z13 = _mm_add_ps(x5, x3), z10 = _mm_sub_ps(x5, x3);
    const __m128 z11 = _mm_add_ps(x1, x7), z12 = _mm_sub_ps(x1, x7);
    __m128 o7 = _mm_add_ps(z11, z13);
    const __m128 w11 = _mm_mul_ps(_mm_sub_ps(z11, z13), k[2]);
    const __m128 z5 = _mm_mul_ps(_mm_add_ps(z10, z12), k[7]);
    const __m128 w10 = _mm_sub_ps(_mm_mul_ps(z12, k[8]), z5);
    const __m128 w12 = _mm_add_ps(_mm_mul_ps(z10, k[9]), z5);
    __m128 o6 = _mm_sub_ps(w12, o7);
    __m128 o5 = _mm_sub_ps(w11, o6);
    __m128 o4 = _mm_add_ps(w10, o5);
    __m128 y0 = _mm_add_ps(e0, o7), y1 = _mm_add_ps(e1, o6);
    __m128 y2 = _mm_add_ps(e2, o5), y4 = _mm_add_ps(e3, o4);
    if (last) {
        y0 = _mm_mul_ps(y0, k[10]);
        y1 = _mm_mul_ps(y1, k[10]);
        y2 = _mm_mul_ps(y2, k[10]);
        y4 = _mm_mul_ps(y4, k[10]);
        o7 = _mm_mul_ps(o7, k[10]);
        o6 = _mm_mul_ps(o6, k[10]);
        o5 = _mm_mul_ps(o5, k[10]);
        o4 = _mm_mul_ps(o4, k[10]);
    }
    y[0] = y0;
    y[1] = y1;
    y[2] = y2;
    y[4] = y4;
    y[7] = _mm_sub_ps(_mm_sub_ps(y0, o7), o7);
    y[6] = _mm_sub_ps(_mm_sub_ps(y1, o6), o6);
    y[5] = _mm_sub_ps(_mm_sub_ps(y2, o5), o5);
    y[3] = _mm_sub_ps(_mm_sub_ps(y4, o4), o4);
}

}  // namespace

// Truncation toward zero and signed saturation to 16 bits.
void ForwardDCT(int16_t* block) {
    __m128 out[8][2];
    Forward(block, out);
    for (int h = 0; h < 8; ++h) {
        StoreRow(block + 8 * h,
                 _mm_packs_epi32(_mm_cvttps_epi32(out[h][0]), _mm_cvttps_epi32(out[h][1])));
    }
}

void ForwardDCT_FloatOut(float* dst, const int16_t* src) {
    __m128 out[8][2];
    Forward(src, out);
    for (int h = 0; h < 8; ++h) {
        _mm_storeu_ps(dst + 8 * h, out[h][0]);
        _mm_storeu_ps(dst + 8 * h + 4, out[h][1]);
    }
}

// Rounding to nearest even (the default MXCSR mode) and signed saturation to 16 bits.
void InverseDCT(int16_t* block) {
    const __m128* k = Constants().inverse;
    __m128 in[2][8];  // [column half][horizontal frequency h]
    for (int h = 0; h < 8; ++h) WidenRow(LoadRow(block + 8 * h), &in[0][h], &in[1][h]);
    __m128 inter[8][2];  // [horizontal position x][vertical-frequency half]
    for (int half = 0; half < 2; ++half) {
        __m128 y[8];
        InversePass(in[half], k, false, y);
        for (int x = 0; x < 8; ++x) inter[x][half] = y[x];
    }
    __m128 cols[8][2];  // [vertical frequency v][horizontal-position half]
    Transpose8x8(inter, cols);
    __m128 out[8][2];
    for (int half = 0; half < 2; ++half) {
        __m128 x[8], y[8];
        for (int v = 0; v < 8; ++v) x[v] = cols[v][half];
        InversePass(x, k, true, y);
        for (int r = 0; r < 8; ++r) out[r][half] = y[r];
    }
    for (int r = 0; r < 8; ++r) {
        StoreRow(block + 8 * r,
                 _mm_packs_epi32(_mm_cvtps_epi32(out[r][0]), _mm_cvtps_epi32(out[r][1])));
    }
}

}  // namespace dsp::sse
