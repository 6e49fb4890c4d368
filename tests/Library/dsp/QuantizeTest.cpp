// Forward quantiser, MaxLevel, and the inverse quantisers against the reconstruction formulas
// of ISO/IEC 11172-2 (MPEG-1) and 13818-2 (MPEG-2), written here in the standards' own terms.
#include <gtest/gtest.h>

#include <cmath>

#include "DspTestUtil.h"

using dsptest::Plain;

namespace {

int Sign(int v) { return (v > 0) - (v < 0); }
// The range is that of a signed 12-bit value and is not symmetric: -2048 is allowed, +2048 is not.
int Saturate(int v) { return std::clamp(v, -2048, 2047); }

// 11172-2: intra dct_recon = (2 level qs W) / 16, non-intra ((2 level + Sign) qs W) / 16; an
// even result moves toward zero; then saturation. The DC of intra blocks is the caller's.
int Mpeg1Recon(int level, int qs, int w, bool intra) {
    if (level == 0) return 0;
    // Integer division in C++ truncates toward zero, as the formula requires for negative levels.
    // With level 2, qs 2 and w 16 the intra value is 128 / 16 = 8.
    int rec = intra ? (2 * level * qs * w) / 16 : ((2 * level + Sign(level)) * qs * w) / 16;
    // An even value moves one step toward zero, so 8 becomes 7 and -8 becomes -7. Zero stays zero
    // because its sign is 0. This comes before saturation, which may itself leave the even value
    // -2048.
    if ((rec & 1) == 0) rec -= Sign(rec);
    return Saturate(rec);
}

// 13818-2: F'' = (QF W quantiser_scale 2) / 32 intra, ((2 QF + k) W quantiser_scale) / 32
// non-intra, saturated; then mismatch control on the sum of all 64. Returns whether the last
// coefficient was changed.
bool Mpeg2Recon(const int16_t* qf, const int* w, int quantiserScale, bool intra, int16_t* out) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        int f;
        // The intra DC is taken over without weight or scale, but it still passes through
        // saturation and counts in the sum below.
        if (intra && i == 0) {
            f = qf[0];
        } else if (intra) {
            f = (qf[i] * w[i] * quantiserScale * 2) / 32;
        } else {
            f = ((2 * qf[i] + Sign(qf[i])) * w[i] * quantiserScale) / 32;
        }
        out[i] = static_cast<int16_t>(Saturate(f));
        // The sum uses the saturated values, so saturation has to be finished before mismatch
        // control decides.
        sum += out[i];
    }
    if ((sum & 1) != 0) return false;
    // An even sum is made odd by inverting the lowest bit of the last coefficient. Odd values go
    // down and even ones up, so 2047 becomes 2046 and -2048 becomes -2047, and the result cannot
    // leave the saturated range.
    out[63] = static_cast<int16_t>((out[63] & 1) ? out[63] - 1 : out[63] + 1);
    return true;
}

// MPEG-2 quantiser_scale values: linear (2 x code) and non-linear.
std::vector<int> Mpeg2QuantiserScales() {
    std::vector<int> scales;
    // Codes 1 to 31 give the linear scales 2 to 62, and 31 non-linear values follow. Some scales
    // occur in both sets and are simply tested twice.
    for (int code = 1; code <= 31; ++code) scales.push_back(2 * code);
    for (int s : {1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22, 24,
                  28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112}) {
        scales.push_back(s);
    }
    return scales;
}

struct TMatrixSet {
    const char* name;
    int w[64];
};

std::vector<TMatrixSet> Matrices() {
    std::vector<TMatrixSet> sets(3);
    sets[0].name = "flat 16";
    sets[1].name = "random 1..255";
    sets[2].name = "extremes 1 and 255";
    std::mt19937 rng(8);
    for (int i = 0; i < 64; ++i) {
        sets[0].w[i] = 16;
        // The remainder is 0 to 254, so adding 1 gives weights from 1 to 255 and never a zero
        // weight.
        sets[1].w[i] = 1 + static_cast<int>(rng() % 255);
        sets[2].w[i] = i % 2 ? 255 : 1;
    }
    return sets;
}

void RandomLevels(std::mt19937& rng, int maxLevel, int16_t* levels) {
    std::uniform_int_distribution<int> d(-maxLevel, maxLevel);
    for (int i = 0; i < 64; ++i) {
        // About one level in eight is zero, and as many sit at each limit; the rest are spread
        // evenly. Without this weighting, the limits, where saturation is most likely, would
        // rarely be drawn.
        const int kind = static_cast<int>(rng() % 8);
        levels[i] = static_cast<int16_t>(kind == 0   ? 0
                                         : kind == 1 ? maxLevel
                                         : kind == 2 ? -maxLevel
                                                     : d(rng));
    }
}

TEST(QuantizeTest, Mpeg1InverseQuantisersFollowTheStandardForEveryScale) {
    std::mt19937 rng(31);
    for (const TMatrixSet& m : Matrices()) {
        SCOPED_TRACE(m.name);
        for (int qs = 1; qs <= 31; ++qs) {
            SCOPED_TRACE(qs);
            int32_t weight[64];
            float intraMul[64], nonIntraMul[64];
            for (int i = 0; i < 64; ++i) {
                weight[i] = 2 * qs * m.w[i];  // the encoder's Weight in MPEG-2 scale units
                // The multipliers fold the divisor of the formula into the weight: level x weight
                // / 16 for intra, (2 level + sign) x weight / 32 for non-intra. The weight is at
                // most 2 x 31 x 255 = 15810 and the divisors are powers of two, so the floats are
                // exact and the results can be compared for equality.
                intraMul[i] = weight[i] / 16.0f;
                nonIntraMul[i] = weight[i] / 32.0f;
            }
            for (int trial = 0; trial < 4; ++trial) {
                int16_t levels[64], out[64], outFloat[64];
                RandomLevels(rng, 255, levels);
                Plain().DequantIntra1(levels, weight, out);
                Plain().DequantIntra1_Float(levels, intraMul, outFloat);
                // The integer routine must hand the intra DC through unchanged, so the comparison
                // with the formula starts at index 1. Non-intra blocks have no such exception and
                // are compared from index 0.
                EXPECT_EQ(out[0], levels[0]);
                for (int i = 1; i < 64; ++i) {
                    ASSERT_EQ(out[i], Mpeg1Recon(levels[i], qs, m.w[i], true)) << i;
                    ASSERT_EQ(outFloat[i], out[i]) << i;
                }
                Plain().DequantNonIntra1(levels, weight, out);
                Plain().DequantNonIntra1_Float(levels, nonIntraMul, outFloat);
                for (int i = 0; i < 64; ++i) {
                    const int expected = Mpeg1Recon(levels[i], qs, m.w[i], false);
                    ASSERT_EQ(out[i], expected) << i;
                    ASSERT_EQ(outFloat[i], expected) << i;
                    ASSERT_EQ(Plain().DequantNonIntra1_Coef(levels[i], weight[i]), expected) << i;
                }
            }
        }
    }
}

TEST(QuantizeTest, Mpeg2InverseQuantisersFollowTheStandardWithMismatchControl) {
    std::mt19937 rng(32);
    int toggles = 0;
    for (const TMatrixSet& m : Matrices()) {
        SCOPED_TRACE(m.name);
        for (int scale : Mpeg2QuantiserScales()) {
            SCOPED_TRACE(scale);
            int32_t weight[64];
            float intraMul[64], nonIntraMul[64];
            for (int i = 0; i < 64; ++i) {
                // The scale here is the quantiser_scale itself, without the factor 2 of the MPEG-1
                // test. The largest weight is 112 x 255 = 28560, and 4095 x 28560 = 116953200
                // still fits in 32 bits.
                weight[i] = scale * m.w[i];
                intraMul[i] = weight[i] / 16.0f;
                nonIntraMul[i] = weight[i] / 32.0f;
            }
            for (int trial = 0; trial < 4; ++trial) {
                int16_t levels[64], expected[64], out[64], outFloat[64];
                RandomLevels(rng, trial == 3 ? 3 : 2047, levels);  // small levels rarely saturate
                for (const bool intra : {true, false}) {
                    toggles += Mpeg2Recon(levels, m.w, scale, intra, expected);
                    if (intra) {
                        Plain().DequantIntra2(levels, weight, out);
                        Plain().DequantIntra2_Float(levels, intraMul, outFloat);
                    } else {
                        Plain().DequantNonIntra2(levels, weight, out);
                        Plain().DequantNonIntra2_Float(levels, nonIntraMul, outFloat);
                    }
                    for (int i = 0; i < 64; ++i) {
                        ASSERT_EQ(out[i], expected[i]) << (intra ? "intra " : "non-intra ") << i;
                        ASSERT_EQ(outFloat[i], expected[i]) << i;
                        // The single-coefficient routine cannot know the sum of the block, so
                        // index 63, which mismatch control may change, is left out of its
                        // comparison.
                        if (!intra && i < 63) {
                            ASSERT_EQ(Plain().DequantNonIntra2_Coef(levels[i], weight[i]),
                                      expected[i]);
                        }
                    }
                    int sum = 0;
                    for (int v : out) sum += v;
                    EXPECT_EQ(sum & 1, 1);  // mismatch control leaves an odd sum
                }
            }
        }
    }
    EXPECT_GT(toggles, 100);  // both branches of mismatch control were exercised
}

TEST(QuantizeTest, InverseQuantiserEdgeCases) {
    int32_t w16[64];
    std::fill(std::begin(w16), std::end(w16), 16);
    int16_t levels[64] = {}, out[64];
    struct {
        // With weight 16 the division by 16 cancels, which leaves the level itself before the odd
        // step: 2 becomes 1 and -2 becomes -1. 3000 becomes 2999 and then saturates to 2047.
        int level, expected;
    } intra1[] = {{1, 1}, {2, 1}, {-2, -1}, {3, 3}, {3000, 2047}, {-3000, -2048}};
    for (const auto& c : intra1) {
        SCOPED_TRACE(c.level);
        levels[5] = static_cast<int16_t>(c.level);
        Plain().DequantIntra1(levels, w16, out);
        EXPECT_EQ(out[5], c.expected);
    }
    // Non-intra with weight 16: level 1 gives 3 x 16 / 32 = 1 after truncation. Level 2 gives 5 x
    // 16 / 32 = 2, which is even and moves to 1.
    EXPECT_EQ(Plain().DequantNonIntra1_Coef(1, 16), 1);
    EXPECT_EQ(Plain().DequantNonIntra1_Coef(2, 16), 1);
    EXPECT_EQ(Plain().DequantNonIntra1_Coef(0, 16), 0);

    // Mismatch control inverts the lowest bit: 0 -> 1, 4 -> 5, -4 -> -3.
    for (int last : {0, 4, -4}) {
        SCOPED_TRACE(last);
        int16_t even[64] = {};
        even[63] = static_cast<int16_t>(last);
        int32_t w[64];
        std::fill(std::begin(w), std::end(w), 16);
        Plain().DequantIntra2(even, w, out);  // level x 16 / 16 = level
        // The exclusive or gives the right result for negative values too, since in two's
        // complement -4 with its lowest bit inverted is -3.
        EXPECT_EQ(out[63], last ^ 1);
    }
    int16_t zeros[64] = {};
    // A block of zeros has an even sum, so mismatch control turns its last coefficient into 1: an
    // empty block does not come back empty.
    Plain().DequantNonIntra2(zeros, w16, out);
    for (int i = 0; i < 63; ++i) ASSERT_EQ(out[i], 0);
    EXPECT_EQ(out[63], 1);
    // Saturation before mismatch control: 2047 is odd, so a lone 2047 stays.
    int16_t big[64] = {};
    big[10] = 2047;
    int32_t w255[64];
    std::fill(std::begin(w255), std::end(w255), 255 * 112);
    Plain().DequantIntra2(big, w255, out);
    EXPECT_EQ(out[10], 2047);
    EXPECT_EQ(out[63], 0);
}

TEST(QuantizeTest, QuantizeHasADeadZoneAndReturnsTheLevelSum) {
    int32_t divisor[64], rounding[64] = {};
    int16_t threshold[64] = {};
    // Quantize works with coefficients times 128, so a divisor of 2048 means a step of 16: 15
    // gives 0, 16 gives 1 and 32 gives 2. The block is overwritten with its levels, and the return
    // value adds their magnitudes: 1 + 0 + 1 + 1 + 2 = 5.
    std::fill(std::begin(divisor), std::end(divisor), 2048);
    int16_t block[64] = {};
    block[0] = 16;
    block[1] = 15;
    block[2] = -16;
    block[3] = -31;
    block[4] = 32;
    EXPECT_EQ(Plain().Quantize(block, divisor, rounding, threshold), 5);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 0);
    EXPECT_EQ(block[2], -1);
    EXPECT_EQ(block[3], -1);  // truncation toward zero
    EXPECT_EQ(block[4], 2);

    // Levels whose magnitude does not exceed the threshold become zero. With threshold 1, the
    // level 1 from 16 is dropped and the level 2 from 32 stays, so the sum is 2.
    std::fill(std::begin(threshold), std::end(threshold), 1);
    int16_t small[64] = {};
    small[7] = 16;
    small[8] = -16;
    small[9] = 32;
    EXPECT_EQ(Plain().Quantize(small, divisor, rounding, threshold), 2);
    EXPECT_EQ(small[7], 0);
    EXPECT_EQ(small[8], 0);
    EXPECT_EQ(small[9], 2);
}

TEST(QuantizeTest, FloatQuantisersMatchTheirFormula) {
    std::mt19937 rng(40);
    std::uniform_int_distribution<int> coef(-2048, 2047);
    std::uniform_int_distribution<int> div(64, 8000);
    for (int trial = 0; trial < 200; ++trial) {
        int32_t divisor[64], rounding[64];
        float multiplier[64], roundingF[64];
        int16_t threshold[64], block[64], blockF[64], fromFloat[64];
        float src[64];
        for (int i = 0; i < 64; ++i) {
            divisor[i] = div(rng);
            // The rounding term runs from 0 to half the divisor. It stays below the divisor, so a
            // zero coefficient still quantises to 0 in the formula below.
            rounding[i] = static_cast<int32_t>(rng() % (divisor[i] / 2 + 1));
            // The float form divides both terms by 128: (v + rounding / 128) x 128 / divisor
            // equals (v x 128 + rounding) / divisor. Float rounding can still shift a value near a
            // whole number, so the float results are checked against their own formula and not
            // against the integer levels.
            multiplier[i] = 128.0f / divisor[i];
            roundingF[i] = rounding[i] / 128.0f;
            threshold[i] = static_cast<int16_t>(rng() % 3);
            block[i] = blockF[i] = static_cast<int16_t>(coef(rng));
            // A quarter is added so that the float input has a fraction; a routine that first cut
            // its input to an integer would lose it. The value is exact in float.
            src[i] = block[i] + 0.25f;
        }
        int16_t original[64];
        // Quantize and Quantize_Float work in place, so the input is saved for the formulas below.
        std::copy(std::begin(block), std::end(block), original);
        const int sumInt = Plain().Quantize(block, divisor, rounding, threshold);
        const int sumFloat = Plain().Quantize_Float(blockF, multiplier, roundingF, threshold);
        const int sumCoef =
            Plain().Quantize_FloatCoef(fromFloat, src, multiplier, roundingF, threshold);
        int expectedInt = 0, expectedFloat = 0, expectedCoef = 0;
        for (int i = 0; i < 64; ++i) {
            const int v = original[i];
            int q =
                v > 0 ? (v * 128 + rounding[i]) / divisor[i] : (v * 128 - rounding[i]) / divisor[i];
            if (std::abs(q) <= threshold[i]) q = 0;
            ASSERT_EQ(block[i], q);
            expectedInt += std::abs(q);
            auto floatLevel = [&](long double x) {
                // The lambda adds the rounding away from zero and truncates toward zero after the
                // multiplication. Zero is returned at once because it has no sign to choose the
                // direction.
                if (x == 0) return 0;
                const long double r = x > 0 ? (x + roundingF[i]) : (x - roundingF[i]);
                int l = static_cast<int>(std::trunc(r * multiplier[i]));
                return std::abs(l) <= threshold[i] ? 0 : l;
            };
            ASSERT_EQ(blockF[i], floatLevel(v));
            ASSERT_EQ(fromFloat[i], floatLevel(src[i]));
            expectedFloat += std::abs(blockF[i]);
            expectedCoef += std::abs(fromFloat[i]);
        }
        EXPECT_EQ(sumInt, expectedInt);
        EXPECT_EQ(sumFloat, expectedFloat);
        EXPECT_EQ(sumCoef, expectedCoef);
    }
}

TEST(QuantizeTest, MaxLevelFindsTheSmallestSufficientScale) {
    int16_t blocks[3 * 64] = {};
    int32_t limits[64];
    float limitsF[64];
    std::fill(std::begin(limits), std::end(limits), 255 * 16);
    std::fill(std::begin(limitsF), std::end(limitsF), 0.5f);
    blocks[5] = -300;
    // The result is the magnitude times 16 over the limit, rounded up: 300 x 16 / 4080 is about
    // 1.18 and gives 2. The sign of the coefficient does not matter.
    EXPECT_EQ(Plain().MaxLevel(blocks, limits, 1), 2);  // ceil(4800 / 4080)
    blocks[64 + 9] = 1000;                              // second block, another position
    // Limits belong to a position within a block, so the second block uses limits[9] for its
    // coefficient 9: 1000 x 16 / 100 = 160.
    limits[9] = 100;
    EXPECT_EQ(Plain().MaxLevel(blocks, limits, 2), 160);
    EXPECT_EQ(Plain().MaxLevel(blocks, limits, 1), 2);  // Count limits the blocks read
    limitsF[9] = 0.25f;
    // The float form multiplies by the limit and does not round: 1000 x 0.25 = 250 beats 300 x 0.5
    // = 150, so the largest product wins, and the empty third block changes nothing.
    EXPECT_EQ(Plain().MaxLevel_Float(blocks, limitsF, 3), 250.0f);
    int16_t zeros[64] = {};
    EXPECT_EQ(Plain().MaxLevel_Float(zeros, limitsF, 1), 0.0f);
    float fblocks[2 * 64] = {};
    // Position 3 of the second block still has the limit 0.5, so -7.5 gives 3.75: magnitude is
    // used and the fraction is kept.
    fblocks[64 + 3] = -7.5f;
    EXPECT_EQ(Plain().MaxLevel_FloatCoef(fblocks, limitsF, 2), 3.75f);
}

}  // namespace
