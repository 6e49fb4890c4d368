/*
 * Checks the per-code quantiser tables that InitQuantizerContext builds from an intra and a
 * non-intra matrix plus the settings. Matrices go in raster order while the tables are indexed by
 * frequency, h * 8 + v, so expectations look up the transposed position. Each test fills a fresh
 * context and compares entries with values worked out from the matrix entry and
 * QuantiserScaleOfCode.
 */
#include "Library/video/QuantiserContext.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "Library/video/QuantiserScale.h"

namespace {

TEST(QuantiserContextTest, TablesFollowTheMatricesInFrequencyLayout) {
    uint8_t intra[64], nonIntra[64];
    // The ramps make neighbours differ, so a table left in raster order is caught: nonIntra holds
    // 21 at raster 1 but 28 at raster 8.
    for (int i = 0; i < 64; ++i) {
        intra[i] = static_cast<uint8_t>(10 + i);
        nonIntra[i] = static_cast<uint8_t>(20 + i);
    }
    intra[0] = 99;   // the intra DC entry is always 8
    intra[5] = 0;    // 0 counts as 255
    nonIntra[9] = 0;
    TQuantiserContext q;
    TQuantiserContextSettings s;
    s.MPEG2 = false;
    InitQuantizerContext(q, s, intra, nonIntra);
    EXPECT_EQ(q.IntraMatrix[0], 8);
    EXPECT_EQ(q.IntraMatrix[5], 255);
    EXPECT_EQ(q.NonIntraMatrix[9], 255);
    // Raster (row 0, column 5) is frequency position h = 5, v = 0: index 40.
    const int32_t scale = QuantiserScaleOfCode(3, false);
    EXPECT_EQ(q.Intra[3].Weight[40], 255 * scale);
    EXPECT_EQ(q.Intra[3].Divisor[40], 8 * 255 * scale);
    // Raster (row 1, column 1) = index 9 -> frequency index 9 as well; raster 1 (h 1, v 0) -> 8.
    EXPECT_EQ(q.NonIntra[3].Weight[9], 255 * scale);
    EXPECT_EQ(q.NonIntra[3].Weight[8], nonIntra[1] * scale);
    EXPECT_EQ(q.IntraLimit[40], 255 * 255);
    // Intra DC has a fixed limit; following the other entries it would be 255 * 8 = 2040.
    EXPECT_EQ(q.IntraLimit[0], 10000000);
    EXPECT_EQ(q.IntraLimitFloat[0], 0.0f);
    EXPECT_FLOAT_EQ(q.NonIntraLimitFloat[8], 16.0f / (255 * nonIntra[1]));
}

TEST(QuantiserContextTest, DCPrecisionSetsTheDCDivisor) {
    uint8_t flat[64];
    std::fill(std::begin(flat), std::end(flat), uint8_t{16});
    for (int prec = 0; prec <= 3; ++prec) {
        SCOPED_TRACE(prec);
        TQuantiserContext q;
        TQuantiserContextSettings s;
        s.DCPrecision = prec;
        InitQuantizerContext(q, s, kDefaultIntraMatrix, flat);
        // Intra DC ignores the quantiser scale, so one set of numbers holds for codes 1 to 31:
        // precision 2 gives divisor 2 * 128 = 256 and rounding 127, just under half.
        for (int c = 1; c <= 31; ++c) {
            EXPECT_EQ(q.Intra[c].Divisor[0], (8 >> prec) * 128);
            EXPECT_EQ(q.Intra[c].Rounding[0], static_cast<int32_t>(0.4999999 * (8 >> prec) * 128));
            EXPECT_EQ(q.Intra[c].Threshold[0], 0);
            EXPECT_EQ(q.Intra[c].Weight[0], 0);
        }
    }
}

TEST(QuantiserContextTest, RoundingsAndDeadZones) {
    uint8_t flat[64];
    std::fill(std::begin(flat), std::end(flat), uint8_t{16});
    TQuantiserContext q;
    TQuantiserContextSettings s;
    s.MPEG2 = true;
    s.RoundingIntra = 2.0;      // clamped to 1: no rounding
    s.RoundingNonIntra = -1.0;  // clamped to 0
    InitQuantizerContext(q, s, kDefaultIntraMatrix, flat);
    for (int c = 1; c <= 31; ++c) {
        const int32_t sc = QuantiserScaleOfCode(c, true);
        EXPECT_EQ(q.Intra[c].Rounding[1], 0);
        EXPECT_EQ(q.NonIntra[c].Rounding[1], static_cast<int32_t>(0.4999999 * 4 * 16));
        const int32_t wi = kDefaultIntraMatrix[8] * sc;  // frequency 1 = raster 8
        EXPECT_EQ(q.Intra[c].Threshold[1], std::max((wi + 15) / wi - 1, 0));
        const int32_t wn = 16 * sc;
        // Integer division makes the order matter: wn = 16 gives 47 / 16 = 2, then 2 / 2 - 1 = 0,
        // while wn = 32 gives 63 / 32 / 2 - 1 = -1, which max lifts to 0.
        EXPECT_EQ(q.NonIntra[c].Threshold[1], std::max((wn + 31) / wn / 2 - 1, 0));
        EXPECT_FLOAT_EQ(q.NonIntra[c].FloatWeight[1], wn / 32.0f);
    }
    EXPECT_EQ(q.NonIntraLimit[0], 2047 * 16);
}

}  // namespace
