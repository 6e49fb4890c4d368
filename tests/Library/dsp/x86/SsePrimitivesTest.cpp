// The single-precision transforms and quantisers of the SSE and SSE2 sets: the cases where
// their results differ from the plain set's, pinned for both tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../DspTestUtil.h"
#include "Library/dsp/LayerReferences.h"
#include "Library/dsp/x86/AvxTransforms.h"
#include "Library/dsp/x86/SsePrimitives.h"

using dsp::TPrimitiveLayer;

namespace {

// Checks the single-precision DCTs, quantisers, inverse quantisers and MaxLevel variants of the
// SSE and SSE2 tables. SseLayer fills both tables on its first call and returns the SSE one for
// kSSE and the SSE2 one for any other layer. Most tests run the same case through both and compare
// with fixed numbers, sometimes beside the plain set's differing answer. The transforms are also
// held against a double-precision DCT with a tolerance of one and, in the last test, bit for bit
// against single-precision models. Many entries work in place, so inputs are copied or refilled
// between calls.
const TPixelPrimitives& SseLayer(TPrimitiveLayer layer) {
    static TPixelPrimitives sse, sse2;
    static const bool filled = [] {
        dsp::FillLayerPrimitives(sse, TPrimitiveLayer::kSSE);
        dsp::FillLayerPrimitives(sse2, TPrimitiveLayer::kSSE2);
        return true;
    }();
    (void)filled;
    return layer == TPrimitiveLayer::kSSE ? sse : sse2;
}

constexpr TPrimitiveLayer kFloatLayers[] = {TPrimitiveLayer::kSSE, TPrimitiveLayer::kSSE2};

TEST(SsePrimitivesTest, TablesUseTheFloatRoutines) {
    for (const TPrimitiveLayer layer : kFloatLayers) {
        SCOPED_TRACE(dsp::LayerName(layer));
        const TPixelPrimitives& t = SseLayer(layer);
        EXPECT_TRUE(t.MaxLevel_UseFloat && t.Quantize_UseFloat && t.DequantIntra1_UseFloat &&
                    t.DequantIntra2_UseFloat && t.DequantNonIntra1_UseFloat &&
                    t.DequantNonIntra2_UseFloat);
        // Compares function pointers: both names must lead to the same routine.
        EXPECT_EQ(t.ForwardDCT, t.ForwardDCT_Float);  // the integer transform is not used
    }
}

TEST(SsePrimitivesTest, InverseDCTOfADCRoundsToEven) {
    struct {
        int16_t dc;
        // A block with just a DC coefficient decodes to dc / 8 in each sample. 4 / 8 = 0.5 goes to
        // the even 0 and 20 / 8 = 2.5 to 2, where the plain set gives 1 and 3. 12 / 8 = 1.5 goes
        // to 2 either way.
        int16_t layerSample, plainSample;
    } cases[] = {{80, 10, 10}, {4, 0, 1}, {20, 2, 3}, {12, 2, 2}, {-80, -10, -10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dc);
        alignas(16) int16_t plain[64] = {};
        plain[0] = c.dc;
        dsptest::Plain().InverseDCT(plain);
        // One sample is enough to read the plain value, as a DC-only block is flat. The layers are
        // checked on all 64.
        EXPECT_EQ(plain[37], c.plainSample);
        for (const TPrimitiveLayer layer : kFloatLayers) {
            SCOPED_TRACE(dsp::LayerName(layer));
            alignas(16) int16_t block[64] = {};
            block[0] = c.dc;
            SseLayer(layer).InverseDCT(block);
            for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], c.layerSample) << i;
        }
    }
}

TEST(SsePrimitivesTest, ForwardDCTOfFlatAndRampBlocks) {
    for (const TPrimitiveLayer layer : kFloatLayers) {
        SCOPED_TRACE(dsp::LayerName(layer));
        alignas(16) int16_t flat[64], ramp[64];
        alignas(16) float out[64];
        for (int i = 0; i < 64; ++i) {
            flat[i] = 10;
            ramp[i] = static_cast<int16_t>(i % 8);
        }
        // Must run before ForwardDCT, which overwrites flat with its coefficients.
        SseLayer(layer).ForwardDCT_FloatOut(out, flat);
        SseLayer(layer).ForwardDCT(flat);
        EXPECT_EQ(flat[0], 80);
        EXPECT_FLOAT_EQ(out[0], 80.0f);
        for (int i = 1; i < 64; ++i) EXPECT_EQ(flat[i], 0) << i;
        // Horizontal frequencies go down the first index of the frequency block.
        SseLayer(layer).ForwardDCT_Float(ramp);
        // The ramp averages 3.5, and 8 * 3.5 = 28. Its first horizontal frequency is about -18.22,
        // which truncates to -18 and sits at index 8, not 1. Index 1 is a vertical frequency, zero
        // because the rows are equal.
        EXPECT_EQ(ramp[0], 28);
        EXPECT_EQ(ramp[8], -18);
        EXPECT_EQ(ramp[1], 0);
    }
}

// The exact DCT-II of MPEG (F[h][v], a flat block of a giving 8a) and its inverse.
double Basis(int k, int n) {
    // The factor sqrt(0.5) for k = 0 makes the basis orthogonal with equal scale. Together with
    // the division by 4 in the callers, a flat block of a gives 64a * 0.5 / 4 = 8a.
    return (k == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * n + 1) * k * M_PI / 16);
}

TEST(SsePrimitivesTest, TransformsStayWithinOneOfTheExactTransform) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 50; ++trial) {
        alignas(16) int16_t block[64], original[64];
        for (int i = 0; i < 64; ++i) {
            // Samples span -255 to 255, the range of a difference between two 8-bit pictures. The
            // original is kept because the forward transform replaces block.
            original[i] = block[i] = static_cast<int16_t>(static_cast<int>(rng() % 511) - 255);
        }
        SseLayer(TPrimitiveLayer::kSSE2).ForwardDCT(block);
        for (int h = 0; h < 8; ++h) {
            for (int v = 0; v < 8; ++v) {
                double f = 0;
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x)
                        f += original[8 * y + x] * Basis(v, y) * Basis(h, x);
                }
                // The reference is truncated because the layer's forward transform truncates. The
                // coefficient index is 8 * h + v, horizontal frequency first, while samples are
                // indexed by row first.
                ASSERT_LE(std::abs(block[8 * h + v] - std::trunc(f / 4)), 1.0) << h << "," << v;
            }
        }
        alignas(16) int16_t coefs[64];
        // The exact inverse starts from the layer's own integer coefficients, so the error of the
        // forward step does not count against the inverse.
        std::copy(block, block + 64, coefs);
        SseLayer(TPrimitiveLayer::kSSE2).InverseDCT(block);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int h = 0; h < 8; ++h) {
                    for (int v = 0; v < 8; ++v) s += coefs[8 * h + v] * Basis(v, y) * Basis(h, x);
                }
                // nearbyint rounds ties to even in the default rounding mode, as the layer's
                // inverse does.
                ASSERT_LE(std::abs(block[8 * y + x] - std::nearbyint(s / 4)), 1.0) << y << "," << x;
            }
        }
    }
}

TEST(SsePrimitivesTest, QuantizeCases) {
    struct {
        const char* name;
        int16_t coef;
        float multiplier, rounding;
        int16_t threshold;
        int16_t layerLevel, plainLevel;
    } cases[] = {
        {"single-precision product reaches 7", 10, 0.7f, 0.0f, 0, 7, 6},
        {"zero with rounding 0.5", 0, 1.0f, 0.5f, 0, 0, 0},
        {"zero whose rounding reaches a level", 0, 1.0f, 1.5f, 0, 1, 0},
        {"dead zone", -3, 0.5f, 0.5f, 1, 0, 0},
        {"negative", -30, 0.25f, 1.0f, 0, -7, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) float m[64], r[64], src[64];
        alignas(16) int16_t t[64], plain[64], dst[64];
        for (int i = 0; i < 64; ++i) {
            m[i] = c.multiplier;
            r[i] = c.rounding;
            t[i] = c.threshold;
            plain[i] = c.coef;
            src[i] = c.coef;
        }
        dsptest::Plain().Quantize_Float(plain, m, r, t);
        EXPECT_EQ(plain[17], c.plainLevel);
        for (const TPrimitiveLayer layer : kFloatLayers) {
            SCOPED_TRACE(dsp::LayerName(layer));
            alignas(16) int16_t block[64];
            // Refilled for each layer because Quantize_Float replaces the coefficients with
            // levels.
            std::fill(block, block + 64, c.coef);
            // The return value is the sum of the absolute levels. All 64 coefficients are equal,
            // so level -7 returns 64 * 7 = 448.
            EXPECT_EQ(SseLayer(layer).Quantize_Float(block, m, r, t), 64 * std::abs(c.layerLevel));
            EXPECT_EQ(block[17], c.layerLevel);
            EXPECT_EQ(SseLayer(layer).Quantize_FloatCoef(dst, src, m, r, t),
                      64 * std::abs(c.layerLevel));
            EXPECT_EQ(dst[63], c.layerLevel);
        }
    }
}

TEST(SsePrimitivesTest, InverseQuantiserCases) {
    // The values index the array f below, so both must keep the same order.
    enum TEntry { kIntra1, kIntra2, kNonIntra1, kNonIntra2 };
    struct {
        const char* name;
        TEntry entry;
        int16_t level;
        float multiplier;
        int16_t expected;  // at position 10
    } cases[] = {
        {"7.5 truncates to odd 7", kIntra1, 3, 2.5f, 7},
        {"8 made odd toward zero", kIntra1, 4, 2.0f, 7},
        {"-8 made odd toward zero", kIntra1, -4, 2.0f, -7},
        {"0.5 truncates to 0", kIntra1, 1, 0.5f, 0},
        {"clamped to 2047", kIntra2, 2000, 4.0f, 2047},
        {"clamped to -2048", kIntra2, -2000, 4.0f, -2048},
        {"non-intra 2v + 1", kNonIntra2, 3, 0.5f, 3},
        {"non-intra 2v - 1, made odd", kNonIntra1, -3, 1.0f, -7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        alignas(16) int16_t src[64] = {}, dst[64];
        alignas(16) float m[64];
        std::fill(m, m + 64, c.multiplier);
        // Position 10 is neither the DC term nor position 63, whose low bit mismatch control may
        // flip, so the value shows the reconstruction alone.
        src[10] = c.level;
        for (const TPrimitiveLayer layer : kFloatLayers) {
            SCOPED_TRACE(dsp::LayerName(layer));
            const TPixelPrimitives& t = SseLayer(layer);
            const dsp::TDequantFloatFunc f[] = {t.DequantIntra1_Float, t.DequantIntra2_Float,
                                                t.DequantNonIntra1_Float, t.DequantNonIntra2_Float};
            f[c.entry](src, m, dst);
            EXPECT_EQ(dst[10], c.expected);
        }
    }
}

TEST(SsePrimitivesTest, MismatchControlOfTheFloatInverseQuantisers) {
    for (const TPrimitiveLayer layer : kFloatLayers) {
        SCOPED_TRACE(dsp::LayerName(layer));
        const TPixelPrimitives& t = SseLayer(layer);
        alignas(16) int16_t src[64] = {}, dst[64];
        alignas(16) float m[64];
        std::fill(m, m + 64, 1.0f);
        // Non-intra: one level 1 reconstructs to 3 (odd sum), one level of 2 more to 5+3 (even):
        // bit 0 of position 63 flips.
        src[4] = 1;
        t.DequantNonIntra2_Float(src, m, dst);
        // 2 * 1 + 1 = 3 is odd, so position 63 keeps its 0. Adding 2 * 2 + 1 = 5 makes the sum 8,
        // which flips it to 1.
        EXPECT_EQ(dst[63], 0);
        src[5] = 2;
        t.DequantNonIntra2_Float(src, m, dst);
        EXPECT_EQ(dst[63], 1);
        // Intra with the encoder's Multiplier[0] of 0: Dst[0] is 0 and the parity counts Src[0].
        std::fill(src, src + 64, 0);
        // Had the parity used Dst[0], which is 0, the sum would be 1 and odd, and position 63
        // would stay 0. The expected 1 shows that Src[0] is counted.
        m[0] = 0.0f;
        src[0] = 101;
        src[7] = 1;
        t.DequantIntra2_Float(src, m, dst);
        EXPECT_EQ(dst[0], 0);
        EXPECT_EQ(dst[63], 1);  // 101 + 1 is even
        src[0] = 100;
        // Source and destination are the same array here, so the routine has to take Src[0] into
        // the parity before overwriting it.
        t.DequantIntra2_Float(src, m, src);  // in place
        EXPECT_EQ(src[63], 0);               // 100 + 1 is odd
    }
}

TEST(SsePrimitivesTest, MaxLevelFloatOfZeroBlocksIsZero) {
    alignas(16) int16_t blocks[128] = {};
    alignas(16) float floats[128] = {};
    alignas(16) float limits[64];
    std::fill(limits, limits + 64, 3.0f);
    for (const TPrimitiveLayer layer : kFloatLayers) {
        SCOPED_TRACE(dsp::LayerName(layer));
        EXPECT_EQ(SseLayer(layer).MaxLevel_Float(blocks, limits, 2), 0.0f);
        EXPECT_EQ(SseLayer(layer).MaxLevel_FloatCoef(floats, limits, 2), 0.0f);
        // Element 20 of the second block uses limit 20. In the float variant the limits are
        // multipliers: 7 * 3 = 21, exact in single precision.
        blocks[64 + 20] = -7;
        EXPECT_EQ(SseLayer(layer).MaxLevel_Float(blocks, limits, 2), 21.0f);
        // Restores the zero block, which the next layer's first check relies on.
        blocks[64 + 20] = 0;
    }
}

// The tables hold either the four-lane or the eight-lane transforms, whichever the processor
// runs; both must give the layer's results, so both are checked here against the models on
// random and extreme samples (the check harness sees only the one in the table).
TEST(SsePrimitivesTest, FourAndEightLaneTransformsGiveTheModelResults) {
    struct TImpl {
        const char* name;
        void (*forward)(int16_t*);
        void (*forwardOut)(float*, const int16_t*);
        void (*inverse)(int16_t*);
    };
    std::vector<TImpl> impls = {
        {"four lanes", dsp::sse::ForwardDCT, dsp::sse::ForwardDCT_FloatOut, dsp::sse::InverseDCT}};
    // The eight-lane code needs AVX, so it joins the list after this check. On other processors
    // the test covers four lanes alone.
    if (dsp::avx::Available()) {
        impls.push_back({"eight lanes", dsp::avx::ForwardDCT, dsp::avx::ForwardDCT_FloatOut,
                         dsp::avx::InverseDCT});
    }
    std::mt19937 rng(5);
    for (const TImpl& impl : impls) {
        SCOPED_TRACE(impl.name);
        for (int trial = 0; trial < 400; ++trial) {
            // Samples within the layer's -16384..16383, extremes in every fourth trial.
            alignas(32) int16_t src[64], a[64], b[64];
            // 32-byte alignment suits both implementations: eight floats fill one 32-byte
            // register, and four need just 16.
            alignas(32) float fa[64], fb[64];
            for (auto& v : src) {
                v = static_cast<int16_t>(trial % 4 == 0 ? (rng() & 1 ? 16383 : -16384)
                                                        : static_cast<int>(rng() % 511) - 255);
            }
            std::copy(src, src + 64, a);
            std::copy(src, src + 64, b);
            impl.forward(a);
            dsp::ref::ForwardDCT_Single(b);
            // The transforms must match the model bit for bit, without the tolerance of one used
            // against the exact DCT.
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << trial;
            impl.forwardOut(fa, src);
            dsp::ref::ForwardDCT_SingleOut(fb, src);
            // Comparing bytes is stricter than comparing floats: it tells -0.0 from 0.0.
            ASSERT_EQ(std::memcmp(fa, fb, sizeof fa), 0) << trial;
            // Coefficients of those samples, sparse in every other trial.
            if (trial % 2) {
                // Keeps about one coefficient in four. Odd trials are thinned and extreme ones are
                // multiples of 4, so coefficients of extreme samples stay dense.
                for (auto& v : a) {
                    if (rng() % 4) v = 0;
                }
            }
            // Both inverses work in place, so the model gets its own copy before the first one
            // runs.
            std::copy(a, a + 64, b);
            impl.inverse(a);
            dsp::ref::InverseDCT_Single(b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << trial;
        }
    }
}

}  // namespace
