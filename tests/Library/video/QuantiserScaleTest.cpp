/*
 * Checks the conversions between quantiser codes 1 to 31 and scales, for both the linear and the
 * non-linear table, and the curves that turn quality settings into factors. Fixed cases pin the
 * edges, then a sweep compares the floor and ceiling lookups with the scale table itself.
 */
#include "Library/video/QuantiserScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

TEST(QuantiserScaleTest, CodeMapsAtTheEdges) {
    struct Case {
        int32_t scale;
        bool nonLinear;
        int32_t floor, ceil;
    };
    // Floor picks the largest code whose scale does not exceed the input, ceil the smallest that
    // reaches it, both held within 1 to 31. Non-linear 9 lies between scales 8 and 10, giving
    // codes 8 and 9.
    const Case cases[] = {
        {1, false, 1, 1},     {3, false, 1, 2},    {4, false, 2, 2},     {62, false, 31, 31},
        {63, false, 31, 31},  {112, false, 31, 31}, {9, true, 8, 9},     {10, true, 9, 9},
        {0, true, 1, 1},      {-7, false, 1, 1},   {500, true, 31, 31},  {105, true, 30, 31},
        {57, true, 24, 25},   {1, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scale << (c.nonLinear ? " non-linear" : " linear"));
        EXPECT_EQ(QuantiserCodeFloor(c.scale, c.nonLinear), c.floor);
        EXPECT_EQ(QuantiserCodeCeil(c.scale, c.nonLinear), c.ceil);
    }
}

TEST(QuantiserScaleTest, MapsAgreeWithTheScaleTables) {
    for (bool nonLinear : {false, true}) {
        int previous = 0;
        for (int code = 1; code <= 31; ++code) {
            const int scale = QuantiserScaleOfCode(code, nonLinear);
            EXPECT_GT(scale, previous);
            previous = scale;
            // A scale of the table maps to its own code both ways.
            EXPECT_EQ(QuantiserCodeFloor(scale, nonLinear), code);
            EXPECT_EQ(QuantiserCodeCeil(scale, nonLinear), code);
        }
        EXPECT_EQ(previous, MaxQuantiserScale(nonLinear));
        for (int s = 1; s <= 112; ++s) {
            // The max covers inputs below the table: linear scale 1 still floors to code 1, whose
            // scale is 2.
            EXPECT_LE(QuantiserScaleOfCode(QuantiserCodeFloor(s, nonLinear), nonLinear),
                      std::max(s, QuantiserScaleOfCode(1, nonLinear)));
            // Above the top scale, ceil stays at code 31 and cannot reach s; linear 63 yields only
            // 62.
            if (s <= MaxQuantiserScale(nonLinear)) {
                EXPECT_GE(QuantiserScaleOfCode(QuantiserCodeCeil(s, nonLinear), nonLinear), s);
            }
        }
    }
    EXPECT_EQ(QuantiserScaleOfCode(8, true), 8);
    EXPECT_EQ(QuantiserScaleOfCode(25, true), 64);
    EXPECT_EQ(QuantiserScaleOfCode(31, false), 62);
}

TEST(QuantiserScaleTest, QualityCurves) {
    EXPECT_DOUBLE_EQ(CQQualityScale(100), 1.0);
    EXPECT_NEAR(CQQualityScale(0), 7.6667, 1e-4);
    EXPECT_DOUBLE_EQ(QuantiserCurve(1), 1.0);
    EXPECT_DOUBLE_EQ(QuantiserCurve(2), 2.86);
    // At quality 0 the exponential is 1, leaving 0.015488 + 0.186.
    EXPECT_NEAR(AutoVBRQualityFactor(0), 0.201488, 1e-12);
    EXPECT_NEAR(AutoVBRQualityFactor(50), 0.015488 * std::exp(2.63485) + 0.186, 1e-12);
}

}  // namespace
