// Forward DCTs (integer and single precision, one flow graph) and the integer inverse DCT.
#include "Library/dsp/BlockTransforms.h"

#include <cmath>

#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

// The flow graph's twelve constants, as 13-bit integers.
constexpr int32_t kFix0298 = 2446, kFix0390 = 3196, kFix0541 = 4433, kFix0765 = 6270,
                  kFix0899 = 7373, kFix1175 = 9633, kFix1501 = 12299, kFix1847 = 15137,
                  kFix1961 = 16069, kFix2053 = 16819, kFix2562 = 20995, kFix3072 = 25172;

// The constants of the single-precision transforms: as they are for the row pass, divided by 8
// (and rounded again to single precision) for the column pass, which also scales E0 and E4.
struct TFloatConstants {
    float c0298, c0390, c0541, c0765, c0899, c1175, c1501, c1847, c1961, c2053, c2562, c3072;
    float evenScale;
};
constexpr TFloatConstants kRowConstants = {0.298631336f, 0.390180644f, 0.541196100f, 0.765366865f,
                                           0.899976223f, 1.175875602f, 1.501321110f, 1.847759065f,
                                           1.961570560f, 2.053119869f, 2.562915447f, 3.072711026f,
                                           1.0f};
constexpr TFloatConstants kColumnConstants = {
    0.0373289175f, 0.0487725809f, 0.0676495135f, 0.0956708565f, 0.112497024f,
    0.146984443f,  0.187665135f,  0.230969876f,  0.245196313f,  0.256639987f,
    0.320364445f,  0.384088874f,  0.125f};

// One pass of the integer forward transform over d[0], d[step] .. d[7 step]; E0 and E4 are
// scaled by evenMul / evenDiv, the others divided by oddDiv, all truncating toward zero.
void ForwardPassInt(const int16_t* d, int step, int16_t* out, int outStep, int32_t evenMul,
                    int32_t evenDiv, int32_t oddDiv) {
    const int32_t d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step];
    const int32_t d4 = d[4 * step], d5 = d[5 * step], d6 = d[6 * step], d7 = d[7 * step];
    const int32_t t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    const int32_t t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;

    const int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    const int32_t e0 = t10 + t11, e4 = t10 - t11;
    const int32_t z1e = (t12 + t13) * kFix0541;
    const int32_t e2 = z1e + t13 * kFix0765;
    const int32_t e6 = z1e - t12 * kFix1847;

    const int32_t z5 = (t4 + t6 + t5 + t7) * kFix1175;
    const int32_t p4 = t4 * kFix0298, p5 = t5 * kFix2053, p6 = t6 * kFix3072, p7 = t7 * kFix1501;
    const int32_t z1 = (t4 + t7) * -kFix0899, z2 = (t5 + t6) * -kFix2562;
    const int32_t z3 = (t4 + t6) * -kFix1961 + z5, z4 = (t5 + t7) * -kFix0390 + z5;
    const int32_t e7 = p4 + z1 + z3, e5 = p5 + z2 + z4, e3 = p6 + z2 + z3, e1 = p7 + z1 + z4;

    out[0] = static_cast<int16_t>(e0 * evenMul / evenDiv);
    out[4 * outStep] = static_cast<int16_t>(e4 * evenMul / evenDiv);
    out[outStep] = static_cast<int16_t>(e1 / oddDiv);
    out[2 * outStep] = static_cast<int16_t>(e2 / oddDiv);
    out[3 * outStep] = static_cast<int16_t>(e3 / oddDiv);
    out[5 * outStep] = static_cast<int16_t>(e5 / oddDiv);
    out[6 * outStep] = static_cast<int16_t>(e6 / oddDiv);
    out[7 * outStep] = static_cast<int16_t>(e7 / oddDiv);
}

// One pass of the single-precision transform. Every named intermediate is rounded to float when
// it is formed; the last multiplication and addition of each output are formed in extended
// precision (Final = long double) on the column pass, in float on the row pass.
template <typename Final, typename In>
void ForwardPassFloat(const In* d, int step, Final* out, int outStep, const TFloatConstants& k) {
    const float d0 = d[0], d1 = d[step], d2 = d[2 * step], d3 = d[3 * step];
    const float d4 = d[4 * step], d5 = d[5 * step], d6 = d[6 * step], d7 = d[7 * step];
    const float t0 = d0 + d7, t7 = d0 - d7, t1 = d1 + d6, t6 = d1 - d6;
    const float t2 = d2 + d5, t5 = d2 - d5, t3 = d3 + d4, t4 = d3 - d4;

    const float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    const float z1e = (t12 + t13) * k.c0541;

    const float z1 = t4 + t7, z2 = t5 + t6, z3 = t4 + t6, z4 = t5 + t7;
    const float z5 = (z3 + z4) * k.c1175;
    const float p4 = t4 * k.c0298, p5 = t5 * k.c2053, p6 = t6 * k.c3072, p7 = t7 * k.c1501;
    const float q1 = z1 * -k.c0899, q2 = z2 * -k.c2562;
    const float q3 = z3 * -k.c1961 + z5, q4 = z4 * -k.c0390 + z5;

    out[0] = (Final(t10) + Final(t11)) * Final(k.evenScale);
    out[4 * outStep] = (Final(t10) - Final(t11)) * Final(k.evenScale);
    out[2 * outStep] = Final(z1e) + Final(t13) * Final(k.c0765);
    out[6 * outStep] = Final(z1e) - Final(t12) * Final(k.c1847);
    out[7 * outStep] = Final(p4) + Final(q1) + Final(q3);
    out[5 * outStep] = Final(p5) + Final(q2) + Final(q4);
    out[3 * outStep] = Final(p6) + Final(q2) + Final(q3);
    out[outStep] = Final(p7) + Final(q1) + Final(q4);
}

// Row pass into a float intermediate, column pass with column k into row k (the frequency-block
// layout), in extended precision.
void ForwardFloat(const int16_t* src, long double* out) {
    float rows[64];
    for (int r = 0; r < 8; ++r)
        ForwardPassFloat<float>(src + 8 * r, 1, rows + 8 * r, 1, kRowConstants);
    for (int k = 0; k < 8; ++k)
        ForwardPassFloat<long double>(rows + k, 8, out + 8 * k, 1, kColumnConstants);
}

constexpr int32_t kW1 = 2841, kW2 = 2676, kW3 = 2408, kW5 = 1609, kW6 = 1108, kW7 = 565;

// One inverse pass over x[0], x[step] .. x[7 step]. The row pass (shift 8) works on the raw
// coefficients; the column pass (shift 14) descales each product pair by 3 bits first.
template <bool Column>
void InversePass(const int16_t* x, int step, int16_t* out) {
    const int32_t x0 = x[0], x1 = x[step], x2 = x[2 * step], x3 = x[3 * step];
    const int32_t x4 = x[4 * step], x5 = x[5 * step], x6 = x[6 * step], x7 = x[7 * step];
    if ((x1 | x2 | x3 | x4 | x5 | x6 | x7) == 0) {
        const int32_t v = Column ? (x0 + 32) >> 6 : x0 * 8;
        for (int i = 0; i < 8; ++i) out[i] = static_cast<int16_t>(v);
        return;
    }
    constexpr int kShift = Column ? 14 : 8;
    const int32_t base = Column ? (x0 << 8) + 8192 : (x0 << 11) + 128;
    const int32_t dc4 = Column ? (x4 << 8) : (x4 << 11);
    const int32_t s = base + dc4;
    const int32_t d = base - dc4;
    auto descale = [](int32_t v) { return Column ? (v + 4) >> 3 : v; };
    const int32_t q1 = descale(kW1 * x1 + kW7 * x7);
    const int32_t q7 = descale(kW7 * x1 - kW1 * x7);
    const int32_t q5 = descale(kW3 * x3 + kW5 * x5);
    const int32_t q3 = descale(kW3 * x5 - kW5 * x3);
    const int32_t e2 = descale(kW2 * x2 + kW6 * x6);
    const int32_t e6 = descale(kW6 * x2 - kW2 * x6);
    const int32_t u = q1 + q5;
    const int32_t w = q7 + q3;
    const int32_t m = (181 * (q1 - q5 + q7 - q3) + 128) >> 8;
    const int32_t n = (181 * (q1 - q5 - q7 + q3) + 128) >> 8;
    out[0] = static_cast<int16_t>((s + e2 + u) >> kShift);
    out[1] = static_cast<int16_t>((d + e6 + m) >> kShift);
    out[2] = static_cast<int16_t>((d - e6 + n) >> kShift);
    out[3] = static_cast<int16_t>((s - e2 + w) >> kShift);
    out[4] = static_cast<int16_t>((s - e2 - w) >> kShift);
    out[5] = static_cast<int16_t>((d - e6 - n) >> kShift);
    out[6] = static_cast<int16_t>((d + e6 - m) >> kShift);
    out[7] = static_cast<int16_t>((s + e2 - u) >> kShift);
}

}  // namespace

void ForwardDCT(int16_t* block) {
    int16_t rows[64];
    // Row pass: E0, E4 doubled; the rest divided by 4096. Column pass: E0, E4 by 16, the rest by
    // 131072; column k goes into row k.
    for (int r = 0; r < 8; ++r) ForwardPassInt(block + 8 * r, 1, rows + 8 * r, 1, 2, 1, 4096);
    for (int k = 0; k < 8; ++k) ForwardPassInt(rows + k, 8, block + 8 * k, 1, 1, 16, 131072);
}

void ForwardDCT_Float(int16_t* block) {
    long double out[64];
    ForwardFloat(block, out);
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(std::trunc(out[i]));
}

void ForwardDCT_FloatOut(float* dst, const int16_t* src) {
    long double out[64];
    ForwardFloat(src, out);
    for (int i = 0; i < 64; ++i) dst[i] = static_cast<float>(out[i]);
}

void InverseDCT(int16_t* block) {
    int16_t rows[64];
    for (int r = 0; r < 8; ++r) InversePass<false>(block + 8 * r, 1, rows + 8 * r);
    for (int k = 0; k < 8; ++k) InversePass<true>(rows + k, 8, block + 8 * k);
}

int32_t InverseDCT_DC(int32_t dc) { return (dc * 8 + 32) >> 6; }

}  // namespace dsp::ref
