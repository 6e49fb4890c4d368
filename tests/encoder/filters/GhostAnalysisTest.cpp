// The vertical ghost pattern, the echo measure, the two-pass layer search and layer identities.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>

#include "encoder/filters/GhostAnalysis.h"

namespace {

// Builds a 24-bit frame with the same value in each byte, so no column stands out until a test
// changes one. The caller owns the picture.
std::unique_ptr<TDIB> Grey(int width, int height, uint8_t level) {
    auto dib = std::make_unique<TDIB>();
    dib->SetSize(width, height, 24);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * 3; ++x) dib->ScanLine(y)[x] = level;
    return dib;
}

// Sets the three bytes of one pixel on each row. The column must be below the width, because
// neither this helper nor its loop checks it.
void FillColumn(TDIB& dib, int column, uint8_t level) {
    for (int y = 0; y < dib.Height(); ++y)
        for (int c = 0; c < 3; ++c) dib.ScanLine(y)[column * 3 + c] = level;
}

TEST(GhostAnalysis, BrightnessScale) {
    EXPECT_EQ(0, GhostPixelBrightness(0, 0, 0));
    const int32_t white = GhostPixelBrightness(255, 255, 255);
    // 65280 is 255 * 256, so the scale is the 8-bit level in 1/256 steps with weights that add up
    // to about one.
    EXPECT_LE(white, 65280);
    EXPECT_GE(white, 65270);  // three truncations lose at most 3
    // Green weighs most, blue least.
    EXPECT_GT(GhostPixelBrightness(0, 100, 0), GhostPixelBrightness(100, 0, 0));
    EXPECT_GT(GhostPixelBrightness(100, 0, 0), GhostPixelBrightness(0, 0, 100));
    // The expected value is 9185.28 cut to 9185, which pins both the weight of the first argument
    // and the truncation towards zero.
    EXPECT_EQ(static_cast<int32_t>(100 * 0.3588 * 256), GhostPixelBrightness(100, 0, 0));
}

TEST(GhostAnalysis, BandLeavesTwentyRowsAtEachEdge) {
    struct Case {
        int32_t height, first, count;
    };
    // At 480 rows the band is 480 - 20 - 20 = 440. At 60 rows the margins still apply and leave
    // 20, while at 59 they are dropped and the whole frame counts, so short pictures still give a
    // usable band.
    const Case cases[] = {{480, 20, 440}, {60, 20, 20}, {59, 0, 59}, {1, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        const TGhostBand band = GhostAnalysisBand(c.height);
        EXPECT_EQ(c.first, band.First);
        EXPECT_EQ(c.count, band.Count);
    }
}

TEST(GhostAnalysis, PatternGains) {
    struct Case {
        const char* name;
        uint8_t base;
        std::vector<std::pair<int, uint8_t>> columns;  // column, level
        int frames;
        std::vector<std::pair<int, float>> want;  // column, gain (others near 1)
    };
    // The gain is the mean brightness over the column's own, held to 0.5..2.0. With one column of
    // 255 among 63 of 20 the mean is about 23.7, and 23.7 / 255 = 0.09 is raised to 0.5. A black
    // column would divide by zero and takes 2.0, unless the whole clip is black, where 1.0 leaves
    // it unchanged.
    const Case cases[] = {
        {"flat grey is 1.0 everywhere", 128, {}, 3, {{0, 1.0f}, {31, 1.0f}, {63, 1.0f}}},
        {"a black column in a dark clip takes the upper limit", 20, {{5, 0}}, 2, {{5, 2.0f}}},
        {"a far brighter column is limited below", 20, {{9, 255}}, 1, {{9, 0.5f}}},
        {"nothing but black is 1.0", 0, {}, 2, {{0, 1.0f}, {40, 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto frameOwner = Grey(64, 80, c.base);
        TDIB& frame = *frameOwner;
        for (const auto& [column, level] : c.columns) FillColumn(frame, column, level);
        TVerticalGhostAnalysis analysis;
        // The same picture is added each time, so the frame count grows while the ratio between
        // columns, and with it the gains, stays put.
        for (int f = 0; f < c.frames; ++f) analysis.AddFrame(frame);
        EXPECT_EQ(c.frames, analysis.FrameCount());
        const std::vector<float> gains = analysis.Gains();
        ASSERT_EQ(64u, gains.size());
        for (const auto& [column, gain] : c.want)
            EXPECT_FLOAT_EQ(gain, gains[size_t(column)]) << column;
        // The limits hold for each column, not just the listed ones, and a zero sum must not leak
        // out as infinity or NaN.
        for (float g : gains) {
            EXPECT_GE(g, 0.5f);
            EXPECT_LE(g, 2.0f);
            EXPECT_TRUE(std::isfinite(g));
        }
    }
}

TEST(GhostAnalysis, DarkerColumnsGetGainsAboveOne) {
    // The mean is (30 * 160 + 2 * 140) / 32 = 158.75, which gives the two dark columns about 1.134
    // and the others about 0.992.
    const auto frameOwner = Grey(32, 100, 160);
    TDIB& frame = *frameOwner;
    FillColumn(frame, 10, 140);
    FillColumn(frame, 11, 140);
    TVerticalGhostAnalysis analysis;
    analysis.AddFrame(frame);
    const std::vector<float> gains = analysis.Gains();
    EXPECT_GT(gains[10], 1.0f);
    EXPECT_FLOAT_EQ(gains[10], gains[11]);
    EXPECT_LT(gains[0], 1.0f);  // the mean is pulled down, so the rest lose a little
    // The mean cancels out of this quotient, leaving just the ratio of the two levels. The
    // tolerance absorbs the truncation in the brightness.
    EXPECT_NEAR(160.0 / 140.0, gains[10] / gains[0], 0.01);
}

TEST(GhostAnalysis, RowsOutsideTheBandAreIgnored) {
    const auto frameOwner = Grey(16, 100, 100);
    TDIB& frame = *frameOwner;
    // With 100 rows the band starts at row 20, so rows 0 to 19 lie just outside it. Were they
    // counted, column 3 would look darker and its gain would rise above 1.
    for (int y = 0; y < 20; ++y) frame.ScanLine(y)[3 * 3] = 0;  // top rows only
    TVerticalGhostAnalysis analysis;
    analysis.AddFrame(frame);
    for (float g : analysis.Gains()) EXPECT_FLOAT_EQ(1.0f, g);
}

// The first accepted frame fixes the width. A frame of another width or an empty picture throws
// and leaves the count alone, so a caller may go on after the exception.
TEST(GhostAnalysis, FramesMustKeepTheirWidth) {
    TVerticalGhostAnalysis analysis;
    EXPECT_TRUE(analysis.Gains().empty());
    analysis.AddFrame(*Grey(16, 50, 90));
    EXPECT_THROW(analysis.AddFrame(*Grey(17, 50, 90)), Exception);
    EXPECT_THROW(analysis.AddFrame(TDIB()), Exception);
    EXPECT_EQ(1, analysis.FrameCount());
}

TEST(GhostAnalysis, EchoMeasure) {
    struct Case {
        const char* name;
        int width;
        int stepColumn;  // columns from here on are 10 brighter; -1 for none
        int64_t want;
    };
    // A step of 10 between x-1 and x is seen by x-2 (two right: 100 a byte) and x-1 (one and two
    // right: 200 a byte): 3 bytes x 300 per row, 8 rows, / 100.
    const Case cases[] = {
        {"flat", 50, -1, 0},
        {"step inside the measured columns", 50, 20, 3 * 300 * 8 / 100},
        {"step beyond column 101 is not seen", 200, 150, 0},
        {"too narrow for two neighbours", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto dibOwner = Grey(c.width, 8, 50);
        TDIB& dib = *dibOwner;
        // Brightening everything from the step to the right edge makes a single edge. A lone
        // bright column would make two and double the sum.
        if (c.stepColumn >= 0)
            for (int x = c.stepColumn; x < c.width; ++x) FillColumn(dib, x, 60);
        EXPECT_EQ(c.want, GhostEchoMeasure(dib));
    }
}

TEST(GhostAnalysis, SearchRunsBothPassesAndFindsTheMinimum) {
    int calls = 0, repaints = 0;
    const auto measure = [&](int32_t p, int32_t s) -> int64_t {
        ++calls;
        // The two terms are independent and both reach zero only at (31, 41), so a measure of 0
        // proves that both coordinates were found. In the coarse pass strength 48 beats 32, as 7 *
        // 7 is less than 9 * 9.
        return int64_t(p - 31) * (p - 31) * 100 + int64_t(s - 41) * (s - 41);
    };
    const TGhostSearchResult r = SearchGhostLayer(measure, [&] { ++repaints; });
    EXPECT_EQ(164 + 51, calls);
    EXPECT_EQ(41 + 5, repaints);
    EXPECT_EQ(31, r.Offset);
    EXPECT_EQ(41, r.Scale);  // the first pass can only reach 48; the second finds 41
    EXPECT_EQ(0, r.Measure);
}

TEST(GhostAnalysis, SearchKeepsTheFirstOnATie) {
    // A constant measure makes every candidate tie, so the result shows the order of trial. Ending
    // on (9, 8) and not (10, 16) means that the second pass picks among its own candidates without
    // holding them against the first pass's best.
    const TGhostSearchResult r = SearchGhostLayer([](int32_t, int32_t) { return int64_t(7); }, {});
    // First pass keeps (10, 16); the second starts at strength 8, position 9.
    EXPECT_EQ(9, r.Offset);
    EXPECT_EQ(8, r.Scale);
}

TEST(GhostAnalysis, NewLayersReuseTheSmallestFreeID) {
    struct Case {
        const char* name;
        std::vector<int32_t> ids;
        int32_t want;
    };
    const Case cases[] = {
        {"no layers", {}, 0},
        {"first of three deleted", {1, 2}, 0},
        {"gap in the middle", {0, 2, 3}, 1},
        {"dense", {2, 0, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob_Source_Video_GhostReduction layers;
        // IDs are set by hand to imitate a list after deletions. They may be unsorted, as in {2,
        // 0, 1}, so the search can't rely on list order or on the number of layers.
        for (int32_t id : c.ids) layers.Add().UniqueID = id;
        EXPECT_EQ(c.want, FreeGhostLayerUniqueID(layers));
    }
}

}  // namespace
