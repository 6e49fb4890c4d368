/*
 * Checks the packed frame-rate values, which hold a code from 1 to 8 in the low 16 bits and an
 * optional divisor in the high 16 bits. The tests follow a value from packing and unpacking to its
 * fraction and its rate in frames per second, then go the other way from a requested rate to the
 * closest offered value. The table kFrameRateCodes drives the checks that must hold for each
 * offered value, while the local case tables pin exact results and the fallbacks for bad input.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Library/core/FrameRate.h"

// A divisor of 0 or 1 leaves the high half empty, so an undivided rate has one packed form.
// Divisor 24 with code 2 gives 24 << 16 | 2 = 0x180002.
TEST(FrameRateTest, MakeAndSplitRoundTrip) {
    EXPECT_EQ(MakeFrameRateCode(4, 0), 4u);
    EXPECT_EQ(MakeFrameRateCode(4, 1), 4u);
    EXPECT_EQ(MakeFrameRateCode(2, 24), 0x180002u);
    for (uint32_t value : kFrameRateCodes) {
        SCOPED_TRACE(value);
        uint32_t code = 0, divisor = 0;
        ASSERT_TRUE(SplitFrameRateCode(value, code, divisor));
        EXPECT_EQ(MakeFrameRateCode(code, divisor), value);
    }
}

// A refused value still writes code 5 and divisor 1; the starting 77 shows that both outputs are
// set in each case. An explicit divisor of 1, as in 0x10005, is accepted although packing would
// give plain 5.
TEST(FrameRateTest, SplitRejectsInvalidValues) {
    struct Case {
        uint32_t value;
        bool valid;
        uint32_t code, divisor;
    } cases[] = {
        {0x20002, true, 2, 2},  {5, true, 5, 1},
        {8, true, 8, 1},        {0, false, 5, 1},
        {9, false, 5, 1},       {0xFFFF, false, 5, 1},
        {0x90000, false, 5, 1}, {0x20009, false, 5, 1},
        {0x10005, true, 5, 1},  {0xFFFF0001, true, 1, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        uint32_t code = 77, divisor = 77;
        EXPECT_EQ(SplitFrameRateCode(c.value, code, divisor), c.valid);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(divisor, c.divisor);
    }
}

// The divisor multiplies the denominator and the fraction is not reduced: 0x20004 is 30000 / (1001
// * 2) = 30000/2002, and 0x180002 stays 24/24.
TEST(FrameRateTest, FractionsOfEveryOfferedValue) {
    struct Case {
        uint32_t value;
        int32_t num, den;
        double fps;
    } cases[] = {
        {0x180002, 24, 24, 1},
        {0x60002, 24, 6, 4},
        {0x60005, 30, 6, 5},
        {0x40002, 24, 4, 6},
        {0x40005, 30, 4, 7.5},
        {0x30002, 24, 3, 8},
        {0x30005, 30, 3, 10},
        {0x20002, 24, 2, 12},
        {0x20004, 30000, 2002, 14.985},
        {0x20005, 30, 2, 15},
        {0x30007, 60000, 3003, 19.98},
        {1, 24000, 1001, 23.976},
        {2, 24, 1, 24},
        {3, 25, 1, 25},
        {4, 30000, 1001, 29.97},
        {5, 30, 1, 30},
        {6, 50, 1, 50},
        {7, 60000, 1001, 59.94},
        {8, 60, 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        int32_t num = 0, den = 0;
        ASSERT_TRUE(GetFrameRateFraction(c.value, num, den));
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
        EXPECT_NEAR(static_cast<double>(GetFrameRate(c.value)), c.fps, 0.001);
    }
}

// On failure the fraction falls back to 30000/1001 instead of keeping the zeros, so a caller that
// ignores the result never divides by zero.
TEST(FrameRateTest, InvalidValueGivesNTSCRate) {
    int32_t num = 0, den = 0;
    EXPECT_FALSE(GetFrameRateFraction(0x90000, num, den));
    EXPECT_EQ(num, 30000);
    EXPECT_EQ(den, 1001);
    EXPECT_EQ(GetFrameRate(0), 30000.0L / 1001.0L);
}

TEST(FrameRateTest, FindFrameRateCode) {
    struct Case {
        long double fps;
        uint32_t expected;
    } cases[] = {
        {29.97L, 4},           // no rate just below: the next one above, 30000/1001
        {30000.0L / 1001, 4},  // exact
        {12, 0x20002},         // 12 and 24 both fit exactly; 12 comes first in the table
        {23.976L, 1},
        {24000.0L / 1001, 1},
        {24, 2},  // 23.976 is 0.024 below, 24 exact: the smaller error wins
        {25, 3},
        {30.05L, 5},       // 30 is 0.05 below, 29.97 0.08 below
        {100, 8},          // above every rate: the nearest
        {0.5L, 0x180002},  // 1 frame/s is twice 0.5
        {1, 0x180002},
        {2, 0x60002},  // 4 frames/s, twice 2
        {3, 0x40002},  // 6 frames/s, twice 3
        {6, 0x40002},
        {7.5L, 0x40005},
        {14.985L, 0x20004},  // 30000/2002 lies just above 14.985
        {15, 0x20005},       // 14.985 is 0.015 below, 15 exact
        {48, 6},             // nothing fits from below: the next rate above, 50
        {50, 6},
        {59.94L, 7},
        {60, 8},
        {0, 0x180002},  // degenerate inputs still give a valid value
        {-5, 0x180002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<double>(c.fps));
        EXPECT_EQ(FindFrameRateCode(c.fps), c.expected);
    }
}

// The pulldown modes depend on the whole packed value, not just its code: 0x20004 has code 4 but
// does not fit the inverse pulldown mode.
TEST(FrameRateTest, VideoEncodeModeFitsFrameRate) {
    for (uint32_t value : kFrameRateCodes) {
        SCOPED_TRACE(value);
        EXPECT_TRUE(
            VideoEncodeModeFitsFrameRate(MPEGVideoEncoder_VideoEncodeMode_Progressive, value));
        EXPECT_TRUE(
            VideoEncodeModeFitsFrameRate(MPEGVideoEncoder_VideoEncodeMode_Interlace, value));
        EXPECT_EQ(VideoEncodeModeFitsFrameRate(
                      MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown, value),
                  value == 1 || value == 2);
        EXPECT_EQ(VideoEncodeModeFitsFrameRate(MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown,
                                               value),
                  value == 4 || value == 5);
    }
}
