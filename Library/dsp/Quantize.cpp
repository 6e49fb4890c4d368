// Forward and inverse quantisers of the plain set. The float routines form each expression in
// extended precision from the single-precision table values and truncate it.
#include "Library/dsp/Quantize.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Library/dsp/RefPrimitives.h"

namespace dsp::ref {
namespace {

constexpr int32_t kMinCoef = -2048;
constexpr int32_t kMaxCoef = 2047;

// Applied after Oddify, never before it: 3000 becomes 2999 and then 2047, while -3000 becomes
// -2999 and then -2048, so the even lower limit can still appear in an MPEG-1 result.
inline int32_t ClampCoef(int32_t r) {
    return r < kMinCoef ? kMinCoef : (r > kMaxCoef ? kMaxCoef : r);
}

// Drops the fraction toward zero, as integer division does, so -2.7 gives -2 and the float forms
// round the same way as the integer ones. The value must fit int32_t, since a cast outside that
// range is undefined.
inline int32_t TruncLD(long double x) { return static_cast<int32_t>(std::trunc(x)); }

// MPEG-1 oddification: an even non-zero value moves one step toward zero.
inline int32_t Oddify(int32_t r) {
    // Zero has to be left out, or it would take the r + 1 branch and turn into 1. The bit test
    // also holds for negative values: -6 becomes -5.
    if (r != 0 && (r & 1) == 0) return r > 0 ? r - 1 : r + 1;
    return r;
}

// Zero returns early because the 2 * v - 1 branch would otherwise give it a non-zero product. With
// v = 3 and w = 40 the result is 7 * 40 / 32 = 8, and v = -3 gives -8 because the division
// truncates toward zero.
inline int32_t NonIntraProduct(int32_t v, int32_t w) {
    if (v == 0) return 0;
    return ((v > 0 ? 2 * v + 1 : 2 * v - 1) * w) / 32;
}

// Here m already contains the division by 32, so w = 40 becomes m = 1.25 and v = 3 gives 8.75,
// truncated to 8.
inline int32_t NonIntraProductFloat(int32_t v, float m) {
    if (v == 0) return 0;
    return TruncLD(static_cast<long double>(v > 0 ? 2 * v + 1 : 2 * v - 1) * m);
}

// MPEG-2 mismatch control over the 64 reconstructed values.
void MismatchControl(int16_t* dst) {
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) sum += dst[i];
    // Flipping the lowest bit moves dst[63] by one and so makes the sum odd: 5 becomes 4, 0
    // becomes 1, -1 becomes -2. The value stays in the clamped range, as 2047 becomes 2046 and
    // -2048 becomes -2047.
    if ((sum & 1) == 0) dst[63] = static_cast<int16_t>(dst[63] ^ 1);
}

// Stores a level and returns its magnitude for the quantiser's sum.
int32_t StoreLevel(int16_t* dst, int32_t q) {
    *dst = static_cast<int16_t>(q);
    return q < 0 ? -q : q;
}

}  // namespace

int32_t MaxLevel(const int16_t* blocks, const int32_t* limits, int32_t count) {
    int32_t result = 0;
    for (int i = 0; i < 64; ++i) {
        int32_t m = 0;
        for (int32_t b = 0; b < count; ++b) m = std::max(m, std::abs(int32_t{blocks[64 * b + i]}));
        // Adding limits[i] - 1 rounds the quotient up: m = 100 with a limit of 30 gives 1629 / 30
        // = 54, where 1600 / 30 is 53.3. A limit of zero would divide by zero.
        result = std::max(result, (16 * m + limits[i] - 1) / limits[i]);
    }
    return result;
}

float MaxLevel_Float(const int16_t* blocks, const float* limits, int32_t count) {
    // The maximum is kept in extended precision and rounded to float once, on return.
    long double result = 0;
    for (int i = 0; i < 64; ++i) {
        int32_t m = 0;
        for (int32_t b = 0; b < count; ++b) m = std::max(m, std::abs(int32_t{blocks[64 * b + i]}));
        result = std::max(result, static_cast<long double>(m) * limits[i]);
    }
    return static_cast<float>(result);
}

float MaxLevel_FloatCoef(const float* blocks, const float* limits, int32_t count) {
    long double result = 0;
    for (int i = 0; i < 64; ++i) {
        float m = 0;
        for (int32_t b = 0; b < count; ++b) m = std::max(m, std::fabs(blocks[64 * b + i]));
        result = std::max(result, static_cast<long double>(m) * limits[i]);
    }
    return static_cast<float>(result);
}

int32_t Quantize(int16_t* block, const int32_t* divisor, const int32_t* rounding,
                 const int16_t* threshold) {
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t v = block[i];
        int32_t q = 0;
        if (v > 0) {
            // With v = 10, rounding 128 and divisor 256 this is 1408 / 256 = 5. A threshold of 5
            // then clears the level, while a threshold of 4 keeps it.
            q = (v * 128 + rounding[i]) / divisor[i];
            if (q <= threshold[i]) q = 0;
        } else if (v < 0) {
            // Rounding is subtracted so that truncation toward zero mirrors the positive case: v =
            // -10 gives -1408 / 256 = -5.
            q = (v * 128 - rounding[i]) / divisor[i];
            if (q >= -threshold[i]) q = 0;
        }
        sum += StoreLevel(block + i, q);
    }
    return sum;
}

namespace {

int32_t QuantizeFloatValue(long double v, float multiplier, float rounding, int16_t threshold) {
    int32_t q = 0;
    if (v > 0) {
        q = TruncLD((v + rounding) * multiplier);
        if (q <= threshold) q = 0;
    } else if (v < 0) {
        q = TruncLD((v - rounding) * multiplier);
        if (q >= -threshold) q = 0;
    }
    return q;
}

}  // namespace

int32_t Quantize_Float(int16_t* block, const float* multiplier, const float* rounding,
                       const int16_t* threshold) {
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t q = QuantizeFloatValue(block[i], multiplier[i], rounding[i], threshold[i]);
        sum += StoreLevel(block + i, q);
    }
    return sum;
}

int32_t Quantize_FloatCoef(int16_t* dst, const float* src, const float* multiplier,
                           const float* rounding, const int16_t* threshold) {
    int32_t sum = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t q = QuantizeFloatValue(src[i], multiplier[i], rounding[i], threshold[i]);
        sum += StoreLevel(dst + i, q);
    }
    return sum;
}

void DequantIntra1(const int16_t* src, const int32_t* weight, int16_t* dst) {
    dst[0] = src[0];
    for (int i = 1; i < 64; ++i)
        dst[i] = static_cast<int16_t>(ClampCoef(Oddify(src[i] * weight[i] / 16)));
}

void DequantIntra1_Float(const int16_t* src, const float* multiplier, int16_t* dst) {
    dst[0] = src[0];
    for (int i = 1; i < 64; ++i) {
        const int32_t r = TruncLD(static_cast<long double>(src[i]) * multiplier[i]);
        dst[i] = static_cast<int16_t>(ClampCoef(Oddify(r)));
    }
}

void DequantIntra2(const int16_t* src, const int32_t* weight, int16_t* dst) {
    dst[0] = src[0];
    for (int i = 1; i < 64; ++i) dst[i] = static_cast<int16_t>(ClampCoef(src[i] * weight[i] / 16));
    // Runs after the loop because it needs the sum of all 64 clamped values, including the copied
    // dst[0].
    MismatchControl(dst);
}

void DequantIntra2_Float(const int16_t* src, const float* multiplier, int16_t* dst) {
    dst[0] = src[0];
    for (int i = 1; i < 64; ++i) {
        const int32_t r = TruncLD(static_cast<long double>(src[i]) * multiplier[i]);
        dst[i] = static_cast<int16_t>(ClampCoef(r));
    }
    MismatchControl(dst);
}

// Starts at position 0, unlike the intra routines, so weight[0] is used here.
void DequantNonIntra1(const int16_t* src, const int32_t* weight, int16_t* dst) {
    for (int i = 0; i < 64; ++i) {
        dst[i] = static_cast<int16_t>(ClampCoef(Oddify(NonIntraProduct(src[i], weight[i]))));
    }
}

void DequantNonIntra1_Float(const int16_t* src, const float* multiplier, int16_t* dst) {
    for (int i = 0; i < 64; ++i) {
        dst[i] =
            static_cast<int16_t>(ClampCoef(Oddify(NonIntraProductFloat(src[i], multiplier[i]))));
    }
}

void DequantNonIntra2(const int16_t* src, const int32_t* weight, int16_t* dst) {
    for (int i = 0; i < 64; ++i) {
        dst[i] = static_cast<int16_t>(ClampCoef(NonIntraProduct(src[i], weight[i])));
    }
    MismatchControl(dst);
}

void DequantNonIntra2_Float(const int16_t* src, const float* multiplier, int16_t* dst) {
    for (int i = 0; i < 64; ++i) {
        dst[i] = static_cast<int16_t>(ClampCoef(NonIntraProductFloat(src[i], multiplier[i])));
    }
    MismatchControl(dst);
}

int32_t DequantNonIntra1_Coef(int32_t level, int32_t weight) {
    return ClampCoef(Oddify(NonIntraProduct(level, weight)));
}

int32_t DequantNonIntra2_Coef(int32_t level, int32_t weight) {
    return ClampCoef(NonIntraProduct(level, weight));
}

}  // namespace dsp::ref
