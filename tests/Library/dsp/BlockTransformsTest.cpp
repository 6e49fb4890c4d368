// Forward and inverse DCTs: documented values, the IEEE 1180 accuracy test of the inverse
// transform, and the accuracy of the forward transforms against the exact DCT.
#include <gtest/gtest.h>

#include <cmath>

#include "DspTestUtil.h"
#include "Library/dsp/BlockTransforms.h"

using dsp::FrequencyIndex;
using dsptest::Plain;

namespace {

// Exact DCT-II in double, spatial [y][x] <-> frequency F[v][h] (usual layout).
struct TExactDCT {
    double c[8][8];  // c[u][k] = C(u)/2 cos((2k+1) u pi / 16)
    TExactDCT() {
        for (int u = 0; u < 8; ++u) {
            for (int k = 0; k < 8; ++k) {
                c[u][k] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * k + 1) * u * M_PI / 16);
            }
        }
    }
    void Forward(const double in[64], double out[64]) const {  // out[v*8+h]
        double tmp[64];
        for (int y = 0; y < 8; ++y) {
            for (int h = 0; h < 8; ++h) {
                double s = 0;
                for (int x = 0; x < 8; ++x) s += c[h][x] * in[y * 8 + x];
                tmp[y * 8 + h] = s;
            }
        }
        for (int v = 0; v < 8; ++v) {
            for (int h = 0; h < 8; ++h) {
                double s = 0;
                for (int y = 0; y < 8; ++y) s += c[v][y] * tmp[y * 8 + h];
                out[v * 8 + h] = s;
            }
        }
    }
    void Inverse(const double in[64], double out[64]) const {  // in[v*8+h] -> out[y*8+x]
        double tmp[64];
        for (int v = 0; v < 8; ++v) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int h = 0; h < 8; ++h) s += c[h][x] * in[v * 8 + h];
                tmp[v * 8 + x] = s;
            }
        }
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                double s = 0;
                for (int v = 0; v < 8; ++v) s += c[v][y] * tmp[v * 8 + x];
                out[y * 8 + x] = s;
            }
        }
    }
};

TEST(BlockTransformsTest, ForwardDCTOfFlatBlockAndRamp) {
    for (int value : {10, -10}) {
        int16_t block[64];
        std::fill(std::begin(block), std::end(block), static_cast<int16_t>(value));
        Plain().ForwardDCT(block);
        EXPECT_EQ(block[0], 8 * value);
        for (int i = 1; i < 64; ++i) ASSERT_EQ(block[i], 0) << i;
    }
    // Every row 0..7: only horizontal frequencies, in the first index.
    int16_t ramp[64];
    for (int i = 0; i < 64; ++i) ramp[i] = static_cast<int16_t>(i % 8);
    Plain().ForwardDCT(ramp);
    for (int i = 0; i < 64; ++i) {
        const int expected = i == FrequencyIndex(0, 0)   ? 28
                             : i == FrequencyIndex(1, 0) ? -18
                             : i == FrequencyIndex(3, 0) ? -1
                                                         : 0;
        EXPECT_EQ(ramp[i], expected) << i;
    }
}

TEST(BlockTransformsTest, ForwardTransformsTruncateTowardZero) {
    // A block whose exact coefficients are fractional: every forward transform gives
    // trunc(exact) up to arithmetic error, never the rounded value when they differ by more.
    const TExactDCT exact;
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> d(-255, 255);
    int towardZero = 0, total = 0;
    for (int trial = 0; trial < 200; ++trial) {
        int16_t block[64], floatBlock[64];
        double in[64], out[64];
        for (int i = 0; i < 64; ++i)
            in[i] = block[i] = floatBlock[i] = static_cast<int16_t>(d(rng));
        exact.Forward(in, out);
        float floatOut[64];
        Plain().ForwardDCT_FloatOut(floatOut, block);
        Plain().ForwardDCT(block);
        Plain().ForwardDCT_Float(floatBlock);
        for (int h = 0; h < 8; ++h) {
            for (int v = 0; v < 8; ++v) {
                const double e = out[v * 8 + h];
                const int i = FrequencyIndex(h, v);
                ASSERT_NEAR(block[i], e, 2.0);
                ASSERT_NEAR(floatOut[i], e, 1e-3);
                ASSERT_EQ(floatBlock[i], static_cast<int16_t>(std::trunc(floatOut[i])));
                if (std::fabs(e - std::trunc(e)) > 0.5 && std::fabs(e - std::trunc(e)) < 0.99) {
                    ++total;
                    towardZero += std::fabs(floatBlock[i]) <= std::fabs(e);
                }
            }
        }
    }
    EXPECT_EQ(towardZero, total);
    EXPECT_GT(total, 1000);
}

TEST(BlockTransformsTest, InverseDCTOfSingleCoefficients) {
    int16_t block[64] = {};
    block[0] = 80;
    Plain().InverseDCT(block);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(block[i], 10);
    EXPECT_EQ(Plain().InverseDCT_DC(80), 10);
    EXPECT_EQ(Plain().InverseDCT_DC(-80), -10);
    EXPECT_EQ(Plain().InverseDCT_DC(-1), 0);
    for (int dc : {-2048, -333, -5, 4, 1000, 2047}) {
        int16_t b[64] = {};
        b[0] = static_cast<int16_t>(dc);
        Plain().InverseDCT(b);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], Plain().InverseDCT_DC(dc)) << dc;
    }
    // Horizontal frequency 1 only: varies along each row, constant down each column.
    int16_t h1[64] = {};
    h1[FrequencyIndex(1, 0)] = 200;
    Plain().InverseDCT(h1);
    for (int y = 1; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) ASSERT_EQ(h1[y * 8 + x], h1[x]);
    }
    EXPECT_GT(h1[0], h1[7]);
}

// The IEEE 1180 random generator.
class TIeeeRandom {
  public:
    void Seed(uint32_t s) { state_ = s; }
    int Next(int lo, int hi) {
        state_ = state_ * 1103515245u + 12345u;
        const double x = static_cast<double>(state_ & 0x7FFFFFFEu) / 2147483647.0 * (lo + hi + 1);
        return static_cast<int>(x) - lo;
    }

  private:
    uint32_t state_ = 1;
};

// IEEE 1180: random spatial blocks in [-L, H] (and negated), exact forward DCT rounded and
// clipped to 12 bits, then the inverse under test against the exact inverse rounded to 9 bits.
TEST(BlockTransformsTest, InverseDCTMeetsIEEE1180) {
    const TExactDCT exact;
    constexpr int kBlocks = 10000;
    struct {
        int lo, hi;
    } ranges[] = {{256, 255}, {5, 5}, {300, 300}};
    for (const auto& r : ranges) {
        for (int sign : {1, -1}) {
            SCOPED_TRACE(testing::Message() << "L=" << r.lo << " H=" << r.hi << " sign=" << sign);
            TIeeeRandom rng;
            double errSum[64] = {}, errSq[64] = {};
            int peak = 0;
            for (int n = 0; n < kBlocks; ++n) {
                double spatial[64], freq[64], ref[64];
                for (double& v : spatial) v = sign * rng.Next(r.lo, r.hi);
                exact.Forward(spatial, freq);
                int16_t block[64];
                for (int v = 0; v < 8; ++v) {
                    for (int h = 0; h < 8; ++h) {
                        const double c =
                            std::clamp(std::nearbyint(freq[v * 8 + h]), -2048.0, 2047.0);
                        freq[v * 8 + h] = c;
                        block[FrequencyIndex(h, v)] = static_cast<int16_t>(c);
                    }
                }
                exact.Inverse(freq, ref);
                Plain().InverseDCT(block);
                for (int i = 0; i < 64; ++i) {
                    const int expected =
                        static_cast<int>(std::clamp(std::nearbyint(ref[i]), -256.0, 255.0));
                    const int got = std::clamp<int>(block[i], -256, 255);
                    const int e = got - expected;
                    peak = std::max(peak, std::abs(e));
                    errSum[i] += e;
                    errSq[i] += e * e;
                }
            }
            double totalSum = 0, totalSq = 0, worstPmse = 0, worstPme = 0;
            for (int i = 0; i < 64; ++i) {
                worstPmse = std::max(worstPmse, errSq[i] / kBlocks);
                worstPme = std::max(worstPme, std::fabs(errSum[i]) / kBlocks);
                totalSum += errSum[i];
                totalSq += errSq[i];
            }
            EXPECT_LE(peak, 1);
            EXPECT_LE(worstPmse, 0.06);
            EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02);
            EXPECT_LE(worstPme, 0.015);
            EXPECT_LE(std::fabs(totalSum) / (64.0 * kBlocks), 0.0015);
        }
    }
    int16_t zero[64] = {};
    Plain().InverseDCT(zero);
    for (int v : zero) ASSERT_EQ(v, 0);
}

// Forward then inverse. The forward transforms truncate toward zero by definition (no rounding
// offset), so each coefficient may lose up to one level and the round trip cannot meet the
// inverse transform's own IEEE 1180 limits (peak 1, mean square 0.06): measured peak 3 and mean
// square 0.47 for pictures and prediction errors. The bounds catch any real fault in either
// transform (a wrong constant or layout gives errors of tens of levels).
constexpr int kRoundTripPeak = 3;
constexpr double kRoundTripMse = 0.5;

TEST(BlockTransformsTest, ForwardThenInverseReconstructs) {
    struct {
        const char* name;
        dsp::TTransformFunc forward;
    } transforms[] = {{"ForwardDCT", Plain().ForwardDCT},
                      {"ForwardDCT_Float", Plain().ForwardDCT_Float}};
    for (const auto& t : transforms) {
        for (int lo : {-255, 0}) {
            SCOPED_TRACE(testing::Message() << t.name << " from " << lo);
            std::mt19937 rng(99);
            std::uniform_int_distribution<int> d(lo, 255);
            double sq = 0;
            int peak = 0;
            constexpr int kBlocks = 4000;
            for (int n = 0; n < kBlocks; ++n) {
                int16_t in[64], block[64];
                for (int i = 0; i < 64; ++i) in[i] = block[i] = static_cast<int16_t>(d(rng));
                t.forward(block);
                Plain().InverseDCT(block);
                for (int i = 0; i < 64; ++i) {
                    const int e = block[i] - in[i];
                    peak = std::max(peak, std::abs(e));
                    sq += e * e;
                }
            }
            EXPECT_LE(peak, kRoundTripPeak);
            EXPECT_LE(sq / (64.0 * kBlocks), kRoundTripMse);
        }
    }
}

}  // namespace
