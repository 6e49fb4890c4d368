// Histogram bins, chart scale and bar drawing.
#include <gtest/gtest.h>

#include "encoder/filters/ColorHistogram.h"

namespace {

// Checks the steps that lead from a picture to its histogram charts without opening a window.
// Pixels are counted into three sets of 256 bins, a peak is chosen from the bins or from the track
// position, and each set is drawn as bars measured against that peak. A chart is a plain vector of
// bytes in rows of 256, top row first, so one column stands for one bin.
void Flat(TDIB& dib, int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    dib.SetSize(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = dib.ScanLine(y) + x * 3;
            p[0] = b;
            p[1] = g;
            p[2] = r;
        }
}

// Counts the pixels of a column that differ from the background. The row is widened to size_t
// before it is multiplied, as it indexes a vector.
int BarHeight(const std::vector<uint8_t>& chart, int height, int column) {
    int bar = 0;
    for (int row = 0; row < height; ++row)
        bar += chart[size_t(row) * 256 + column] != kHistBackground;
    return bar;
}

TEST(ColorHistogram, FlatPictureGivesOneFullBarPerChart) {
    struct Case {
        THistogramView view;
        uint8_t r, g, b;
        int bins[3];
    };
    // Studio-range BT.601: white is Y 235, black Y 16, grey without colour Cb = Cr = 128.
    const Case cases[] = {
        {THistogramView::RGB, 10, 200, 30, {10, 200, 30}},
        {THistogramView::YCbCr, 255, 255, 255, {235, 128, 128}},
        {THistogramView::YCbCr, 0, 0, 0, {16, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "view " << int(c.view) << " colour " << int(c.r) << ","
                                        << int(c.g) << "," << int(c.b));
        TDIB dib;
        // 17 pixels take 51 bytes, which is no multiple of four, so the rows of the bitmap end in
        // padding. Counting those bytes as pixels would break the total of 153.
        Flat(dib, 17, 9, c.r, c.g, c.b);
        THistogram h;
        ComputeHistogramBins(dib, c.view, ColorTables601, h);
        const auto colors = HistogramBarColors(c.view);
        for (int chart = 0; chart < 3; ++chart) {
            EXPECT_EQ(17u * 9u, h.Bins[chart][c.bins[chart]]) << "chart " << chart;
            const uint32_t peak = HistogramPeak(h.Bins[chart], true, 0, 17 * 9);
            const auto picture = DrawHistogramChart(h.Bins[chart], peak, 128, colors[chart]);
            // Every column is looked at, so a pixel counted in a wrong bin shows up as a second
            // bar or a missing one.
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(i == c.bins[chart] ? 128 : 0, BarHeight(picture, 128, i)) << "bin " << i;
            EXPECT_EQ(colors[chart], picture[size_t(127) * 256 + c.bins[chart]]);
        }
    }
}

TEST(ColorHistogram, ManualScaleByTrackPosition) {
    THistogramBins bins{};
    struct Case {
        int position;
        int64_t pixels;
        uint32_t peak;
    };
    // The expected peaks fit pixels / (50 + 10 * position), cut to a whole number: position 2
    // gives 7001 / 70 = 100. Positions are first held to -4..5, so -9 divides by 10 and 9 divides
    // by 100. 10 / 50 would be 0 and is raised to 1.
    const Case cases[] = {
        {-4, 10000, 1000}, {0, 10000, 200}, {5, 10000, 100},
        {2, 7001, 100},    {0, 10, 1},       // at least 1
        {-9, 10000, 1000}, {9, 10000, 100},  // outside the bar's range: its ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position << " pixels " << c.pixels);
        EXPECT_EQ(c.peak, HistogramPeak(bins, false, c.position, c.pixels));
    }
    EXPECT_EQ(1u, HistogramPeak(bins, true, 0, 10000));  // an empty histogram still divides
}

TEST(ColorHistogram, TwoPercentBinFillsTheChartAtPositionZero) {
    THistogramBins bins{};
    bins[0] = 200;  // 2 % of 10000
    bins[1] = 400;  // more: cut at the top
    bins[2] = 100;  // half
    bins[3] = 1;
    const uint32_t peak = HistogramPeak(bins, false, 0, 10000);
    // The peak is 10000 / 50 = 200 and a bar has count * 128 / peak rows. 400 would give 256 rows,
    // twice the chart, so the height has to be limited before drawing.
    const auto chart = DrawHistogramChart(bins, peak, 128, kHistRed);
    EXPECT_EQ(128, BarHeight(chart, 128, 0));
    EXPECT_EQ(128, BarHeight(chart, 128, 1));
    EXPECT_EQ(64, BarHeight(chart, 128, 2));
    EXPECT_EQ(0, BarHeight(chart, 128, 3));  // 128 / 200 of a row truncates to nothing
    EXPECT_EQ(0, BarHeight(chart, 128, 4));
    // Bars stand on the bottom row.
    EXPECT_EQ(kHistRed, chart[size_t(127) * 256 + 2]);
    // A bar of 64 rows covers rows 64 to 127, so row 63 is the first one above it.
    EXPECT_EQ(kHistRed, chart[size_t(64) * 256 + 2]);
    EXPECT_EQ(kHistBackground, chart[size_t(63) * 256 + 2]);
}

TEST(ColorHistogram, ThirtyTwoBitPicturesSkipTheFourthByte) {
    TDIB dib;
    Flat(dib, 4, 4, 1, 2, 3);
    // The picture is filled at 24 bits and then converted, because Flat writes three bytes a
    // pixel. Stepping by three bytes over the result would scatter the 16 pixels over wrong bins.
    dib.SetBitCount(32);
    THistogram h;
    ComputeHistogramBins(dib, THistogramView::RGB, ColorTables601, h);
    EXPECT_EQ(16u, h.Bins[0][1]);
    EXPECT_EQ(16u, h.Bins[1][2]);
    EXPECT_EQ(16u, h.Bins[2][3]);
    TDIB empty;
    // The same histogram is used again on purpose: its count of 16 must be cleared even when the
    // picture has no pixels to count.
    ComputeHistogramBins(empty, THistogramView::RGB, ColorTables601, h);
    EXPECT_EQ(0u, h.Bins[0][1]);
}

}  // namespace
