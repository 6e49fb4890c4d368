// Scalar definitions of the SSE and SSE2 sets' single-precision transforms and quantisers. Each
// float operation below is one IEEE single-precision operation (the build never contracts or
// widens them), in the order the SIMD routines perform it, so the results agree bit for bit.
#include <cmath>
#include <cstdint>

#include "Library/dsp/LayerReferences.h"

namespace dsp::ref {

const float kForwardDCTConstants[25] = {
    0.765366865f,     0.541196100f,     -1.847759065f,    -0.899976223f,   -2.562915447f,
    -1.961570560f,    1.175875602f,     -0.390180644f,    1.501321110f,    3.072711026f,
    2.053119869f,     0.298631336f,     0.125f,           0.095670858125f, 0.0676495125f,
    -0.230969883125f, -0.112497027875f, -0.320364430875f, -0.24519632f,    0.14698445025f,
    -0.0487725805f,   0.18766513875f,   0.38408887825f,   0.256639983625f, 0.037328917f};

// Scale factors of frequencies 2, 6 (groups 0, 1), sqrt 2 (2), frequencies 1, 3, 5, 7 (3-6),
// the butterfly constants (7-9), the final scale (10); group 11 is not used.
const float kInverseDCTConstants[12] = {1.306562965f, 0.541196100f,  1.414213562f, 1.387039845f,
                                        1.175875602f, 0.785694958f,  0.275899379f, 1.847759065f,
                                        1.082392200f, -2.613125930f, 0.125f,       32768.5f};

namespace {

inline int16_t Saturate16(int32_t v) {
    return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

// Float to 32-bit integer as the SIMD conversions do it: out-of-range values (and NaN) give
// the "integer indefinite" value INT32_MIN.
inline int32_t TruncToInt(float x) {
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(x);
}
inline int32_t RoundToInt(float x) {
    if (!(x > -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(x));  // the default mode: nearest, ties to even
}

// One forward pass over s_i, d_i (already floats); K points at the pass's twelve constants.
void ForwardPass(const float s[4], const float d[4], const float* k, float evenScale, bool scale,
                 float y[8]) {
    const float t10 = s[0] + s[3], t13 = s[0] - s[3], t11 = s[1] + s[2], t12 = s[1] - s[2];
    if (scale) {
        y[0] = (t10 + t11) * evenScale;
        y[4] = (t10 - t11) * evenScale;
    } else {
        y[0] = t10 + t11;
        y[4] = t10 - t11;
    }
    const float z = (t12 + t13) * k[1];
    y[2] = t13 * k[0] + z;
    y[6] = t12 * k[2] + z;
    const float z1 = (d[3] + d[0]) * k[3];
    const float z2 = (d[2] + d[1]) * k[4];
    float z3 = d[3] + d[1];
    float z4 = d[2] + d[0];
    const float z5 = (z3 + z4) * k[6];
    z3 = z3 * k[5] + z5;
    z4 = z4 * k[7] + z5;
    y[1] = (d[0] * k[8] + z1) + z4;
    y[3] = (d[1] * k[9] + z2) + z3;
    y[5] = (d[2] * k[10] + z2) + z4;
    y[7] = (d[3] * k[11] + z1) + z3;
}

// Out[h * 8 + v]: horizontal frequency h, vertical frequency v.
void ForwardSingle(const int16_t* x, float* out) {
    float inter[8][8];  // [column c][vertical frequency v]
    for (int c = 0; c < 8; ++c) {
        float s[4], d[4];
        for (int i = 0; i < 4; ++i) {
            // 16-bit integer sums and differences, then floats.
            s[i] = static_cast<int16_t>(x[8 * i + c] + x[8 * (7 - i) + c]);
            d[i] = static_cast<int16_t>(x[8 * i + c] - x[8 * (7 - i) + c]);
        }
        ForwardPass(s, d, kForwardDCTConstants, 1.0f, false, inter[c]);
    }
    for (int v = 0; v < 8; ++v) {
        float s[4], d[4], y[8];
        for (int i = 0; i < 4; ++i) {
            s[i] = inter[i][v] + inter[7 - i][v];
            d[i] = inter[i][v] - inter[7 - i][v];
        }
        ForwardPass(s, d, kForwardDCTConstants + 13, kForwardDCTConstants[12], true, y);
        for (int h = 0; h < 8; ++h) out[8 * h + v] = y[h];
    }
}

// One inverse pass over X0..X7; Last scales the sums and odd terms by 0.125 before the outputs.
void FloatInversePass(const float x[8], bool last, float y[8]) {
    const float* k = kInverseDCTConstants;
    const float x2 = x[2] * k[0], x6 = x[6] * k[1], x1 = x[1] * k[3], x3 = x[3] * k[4];
    const float x5 = x[5] * k[5], x7 = x[7] * k[6];
    const float t10 = x[0] + x[4], t11 = x[0] - x[4];
    const float t13 = x2 + x6;
    const float t12 = (x2 - x6) * k[2] - t13;
    const float e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
    const float z13 = x5 + x3, z10 = x5 - x3, z11 = x1 + x7, z12 = x1 - x7;
    float o7 = z11 + z13;
    const float w11 = (z11 - z13) * k[2];
    const float z5 = (z10 + z12) * k[7];
    const float w10 = z12 * k[8] - z5;
    const float w12 = z10 * k[9] + z5;
    float o6 = w12 - o7;
    float o5 = w11 - o6;
    float o4 = w10 + o5;
    float y0 = e0 + o7, y1 = e1 + o6, y2 = e2 + o5, y4 = e3 + o4;
    if (last) {
        const float scale = k[10];
        y0 *= scale;
        y1 *= scale;
        y2 *= scale;
        y4 *= scale;
        o7 *= scale;
        o6 *= scale;
        o5 *= scale;
        o4 *= scale;
    }
    y[0] = y0;
    y[1] = y1;
    y[2] = y2;
    y[4] = y4;
    y[7] = (y0 - o7) - o7;
    y[6] = (y1 - o6) - o6;
    y[5] = (y2 - o5) - o5;
    y[3] = (y4 - o4) - o4;
}

int32_t QuantizeOne(float c, float m, float r, int16_t t, int16_t* out) {
    const float x = c >= 0.0f ? c + r : c - r;
    const int16_t q = Saturate16(TruncToInt(x * m));
    const int32_t magnitude = q == -32768 ? 32767 : (q < 0 ? -q : q);
    if (magnitude <= t) {
        *out = 0;
        return 0;
    }
    *out = q;
    return magnitude;
}

// Steps 1-4 of the inverse quantisers for one position.
inline int16_t DequantOne(int16_t c, float m, bool nonIntra, bool oddify) {
    int16_t k = c;
    if (nonIntra) {
        k = static_cast<int16_t>(c > 0 ? 2 * c + 1 : (c < 0 ? 2 * c - 1 : 0));
    }
    int32_t q = Saturate16(TruncToInt(static_cast<float>(k) * m));
    if (oddify) {
        if (q > 0) {
            q = (q - 1) | 1;
        } else if (q < 0) {
            q = q | 1;
        }
    }
    return static_cast<int16_t>(q < -2048 ? -2048 : (q > 2047 ? 2047 : q));
}

void Dequant(const int16_t* src, const float* m, int16_t* dst, bool nonIntra, bool mpeg1) {
    const int32_t dc = src[0];  // read before Dst (which may be Src) is written
    int32_t sum = nonIntra ? 0 : dc;
    for (int i = 0; i < 64; ++i) {
        dst[i] = DequantOne(src[i], m[i], nonIntra, mpeg1);
        sum += dst[i];
    }
    if (!mpeg1 && (sum & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

}  // namespace

void ForwardDCT_Single(int16_t* block) {
    float out[64];
    ForwardSingle(block, out);
    for (int i = 0; i < 64; ++i) block[i] = Saturate16(TruncToInt(out[i]));
}

void ForwardDCT_SingleOut(float* dst, const int16_t* src) { ForwardSingle(src, dst); }

void InverseDCT_Single(int16_t* block) {
    float inter[8][8];  // [horizontal position x][vertical frequency v]
    for (int v = 0; v < 8; ++v) {
        float x[8], y[8];
        for (int h = 0; h < 8; ++h) x[h] = block[8 * h + v];
        FloatInversePass(x, false, y);
        for (int p = 0; p < 8; ++p) inter[p][v] = y[p];
    }
    for (int p = 0; p < 8; ++p) {
        float y[8];
        FloatInversePass(inter[p], true, y);
        for (int r = 0; r < 8; ++r) block[8 * r + p] = Saturate16(RoundToInt(y[r]));
    }
}

int32_t Quantize_Single(int16_t* block, const float* multiplier, const float* rounding,
                        const int16_t* threshold) {
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        sum += QuantizeOne(static_cast<float>(block[i]), multiplier[i], rounding[i], threshold[i],
                           block + i);
    }
    return sum;
}

int32_t Quantize_SingleCoef(int16_t* dst, const float* src, const float* multiplier,
                            const float* rounding, const int16_t* threshold) {
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i)
        sum += QuantizeOne(src[i], multiplier[i], rounding[i], threshold[i], dst + i);
    return sum;
}

void DequantIntra1_Single(const int16_t* src, const float* m, int16_t* dst) {
    Dequant(src, m, dst, false, true);
}
void DequantIntra2_Single(const int16_t* src, const float* m, int16_t* dst) {
    Dequant(src, m, dst, false, false);
}
void DequantNonIntra1_Single(const int16_t* src, const float* m, int16_t* dst) {
    Dequant(src, m, dst, true, true);
}
void DequantNonIntra2_Single(const int16_t* src, const float* m, int16_t* dst) {
    Dequant(src, m, dst, true, false);
}

}  // namespace dsp::ref
