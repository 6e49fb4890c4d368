// Picture measures and squared-excess sums.
#include <gtest/gtest.h>

#include "DspTestUtil.h"

using dsptest::Plain;

namespace {

TEST(PixelMeasuresTest, ActivityRatioOfIdenticalPicturesSumsOneOverSPlusOne) {
    std::mt19937 rng(2);
    std::vector<uint8_t> a(24 * 16);
    for (auto& v : a) v = static_cast<uint8_t>(rng());
    long double expected = 0;
    float running = 0;
    for (int by = 0; by < 2; ++by) {
        for (int bx = 0; bx < 3; ++bx) {
            uint32_t squares = 0;
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    const int v = a[(by * 8 + y) * 24 + bx * 8 + x];
                    squares += v * v;
                }
            }
            // The running sum is rounded to float after each block, and the blocks are taken row
            // by row. Both matter for the exact comparison below, since another order or a wider
            // accumulator could change the last bits. The long double sum is checked with a
            // tolerance instead.
            running = static_cast<float>(running + 1.0L / (1 + squares + 1.0L));
            expected += 1.0L / (squares + 2.0L);
        }
    }
    const float result = Plain().PictureActivityRatio(24, 16, a.data(), a.data());
    EXPECT_EQ(result, running);
    EXPECT_NEAR(result, static_cast<double>(expected), 1e-6);
    // A height of 7 holds no whole 8x8 block, so nothing is summed and the result is 0.
    EXPECT_EQ(Plain().PictureActivityRatio(24, 7, a.data(), a.data()), 0.0f);
}

TEST(PixelMeasuresTest, RatiosOfDifferentPicturesFollowTheirFormulas) {
    // One 8x8 block (width 12: the last 4 columns are not a whole block).
    std::vector<uint8_t> a(12 * 8), b(12 * 8);
    for (int i = 0; i < 96; ++i) {
        // The product passes 255 from i = 86 on and wraps: 86 x 3 = 258 is stored as 2.
        a[i] = static_cast<uint8_t>(i * 3);
        b[i] = static_cast<uint8_t>(255 - i);
    }
    long double d = 0, q = 0, m = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const int av = a[y * 12 + x], bv = b[y * 12 + x];
            d += std::abs(av - bv);
            q += av * av;
            m += av;
        }
    }
    // Only picture a enters the divisors, so the two pictures cannot be swapped. The added ones
    // keep the divisor above zero for black or flat blocks.
    const long double activity = (d + 1) * (d + 1) / (1 + q + 1);
    const long double variance = (d / 64) * (d / 64) / (q / 64 - (m / 64) * (m / 64) + 1);
    EXPECT_EQ(Plain().PictureActivityRatio(12, 8, a.data(), b.data()),
              static_cast<float>(activity));
    EXPECT_EQ(Plain().PictureVarianceRatio(12, 8, a.data(), b.data()),
              static_cast<float>(variance));
}

TEST(PixelMeasuresTest, SquaredExcessCountsOnlyPositiveExcess) {
    const uint8_t a[4] = {0, 10, 200, 255};
    const uint8_t b[4] = {0, 14, 100, 0};
    // Differences 0, 4, 100, 255; threshold 5 leaves 95 and 250.
    EXPECT_EQ(Plain().SquaredExcess(a, b, 4, 5), 95u * 95 + 250u * 250);
    EXPECT_EQ(Plain().SquaredExcess(a, b, 4, 255), 0u);
    EXPECT_EQ(Plain().SquaredExcess(a, b, 0, 0), 0u);
}

TEST(PixelMeasuresTest, SquaredExcess3ClampsTheSpreadAt255) {
    struct {
        uint8_t a, b, c, threshold;
        uint32_t expected;
    } cases[] = {
        {100, 100, 100, 0, 0},        // identical pixels add nothing
        {0, 255, 255, 0, 255 * 255},  // spread 510 clamped to 255, abs(B - C) = 0
        {0, 255, 255, 55, 200 * 200}, {50, 60, 70, 0, 20 * 20},  // 10 + 20 - 10
        {50, 40, 60, 25, 0},                                     // 10 + 10 - 20 - 25 < 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int{c.a} << " " << int{c.b} << " " << int{c.c});
        // The excess is abs(A - B) + abs(A - C) - abs(B - C), limited to 255, less the threshold.
        // The limit comes before the threshold: 510 becomes 255, and 255 - 55 leaves 200. When A
        // lies between B and C the terms cancel and nothing is added.
        EXPECT_EQ(Plain().SquaredExcess3(&c.a, &c.b, &c.c, 1, c.threshold), c.expected);
    }
}

}  // namespace
