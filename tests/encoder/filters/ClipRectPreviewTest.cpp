/*
 * Checks the preview of a clipped picture by drawing from a source whose pixels record their own
 * coordinates, so a shifted, cut or overpainted pixel shows up as a wrong byte. The first two
 * tests compare the size from ClippedSize with the picture DrawClipView produces, first for
 * ordinary margins and then for margins larger than the picture or negative. The last test goes
 * through DrawOutputView, where the clipped picture is placed inside a larger output frame.
 * Expected values are written out by hand in the case tables, and not computed by the code under
 * test.
 */
#include "encoder/filters/ClipRectPreview.h"

#include <gtest/gtest.h>

namespace {

// Each pixel's blue byte holds x, green y, red 7.
void Ramp(TDIB& p, int32_t w, int32_t h) {
    p.SetSize(w, h, 24);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* px = p.ScanLine(y) + x * 3;
            // The cast wraps at 256, so coordinates are unique only up to that size; the largest
            // picture used here is 32 x 24.
            px[0] = uint8_t(x);
            px[1] = uint8_t(y);
            px[2] = 7;
        }
}

// Both the margins and the mask flags run left, top, right, bottom. A set flag means the margin is
// painted over, a clear one that it is cut off.
TMPEGEncodeJob_Source_Video_Clipping Clip(int l, int t, int r, int b, bool lm, bool tm, bool rm,
                                          bool bm) {
    TMPEGEncodeJob_Source_Video_Clipping c;
    c.Left = l;
    c.Top = t;
    c.Right = r;
    c.Bottom = b;
    c.LeftMask = lm;
    c.TopMask = tm;
    c.RightMask = rm;
    c.BottomMask = bm;
    return c;
}

}  // namespace

TEST(ClipRectPreviewTest, ClipViewCutsUnmaskedAndPaintsMaskedMargins) {
    // Three different bytes, so a swapped channel cannot pass. Red is the low byte here, while in
    // the pixel the blue byte comes first.
    constexpr uint32_t kFill = 0x332211;  // red 0x11, green 0x22, blue 0x33
    // Only unmasked margins shrink the view: "all cut" gives 20 - 2 - 4 = 14 by 16 - 3 - 5 = 8. In
    // the last case only the right and top are cut, giving 16 x 13, and srcX stays 0 because the
    // masked left columns are still part of the view.
    const struct {
        const char* name;
        TMPEGEncodeJob_Source_Video_Clipping clip;
        int32_t w, h;
        // First source pixel shown at (0, 0) unless masked; masked band widths per side.
        int32_t srcX, srcY;
    } cases[] = {
        {"no margins", Clip(0, 0, 0, 0, false, false, false, false), 20, 16, 0, 0},
        {"all cut", Clip(2, 3, 4, 5, false, false, false, false), 14, 8, 2, 3},
        {"masked sides keep the size", Clip(2, 3, 4, 5, true, true, true, true), 20, 16, 0, 0},
        {"left masked, top cut", Clip(2, 3, 4, 5, true, false, false, true), 16, 13, 0, 3},
    };
    TDIB source;
    Ramp(source, 20, 16);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        ClippedSize(c.clip, 20, 16, w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        TDIB result;
        DrawClipView(result, source, c.clip, kFill);
        // The pixel loops below index by the expected size, so a wrong size has to end the test
        // here.
        ASSERT_EQ(result.Width(), c.w);
        ASSERT_EQ(result.Height(), c.h);
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                const uint8_t* px = result.ScanLine(y) + x * 3;
                // Right and bottom bands are measured from the edge of the view, after any cut.
                // With the top cut and the bottom masked, the band starts at row 13 - 5 = 8.
                const bool masked = (c.clip.LeftMask && x < c.clip.Left) ||
                                    (c.clip.TopMask && y < c.clip.Top) ||
                                    (c.clip.RightMask && x >= c.w - c.clip.Right) ||
                                    (c.clip.BottomMask && y >= c.h - c.clip.Bottom);
                if (masked) {
                    ASSERT_EQ(px[0], 0x33) << x << "," << y;
                    ASSERT_EQ(px[1], 0x22);
                    ASSERT_EQ(px[2], 0x11);
                } else {
                    ASSERT_EQ(px[0], c.srcX + x) << x << "," << y;
                    ASSERT_EQ(px[1], c.srcY + y);
                    ASSERT_EQ(px[2], 7);
                }
            }
    }
}

TEST(ClipRectPreviewTest, MarginsBeyondThePictureGiveAnEmptyViewOrStayInside) {
    TDIB source;
    Ramp(source, 8, 6);
    // The expected sizes are not clamped: 8 - 5 - 5 = -2, and a left margin of -4 widens 8 to 12.
    // Masks take nothing off, however large they are.
    const struct {
        const char* name;
        TMPEGEncodeJob_Source_Video_Clipping clip;
        int32_t w, h;
    } cases[] = {
        {"cut wider than the picture", Clip(5, 0, 5, 0, false, false, false, false), -2, 6},
        {"cut exactly the picture", Clip(0, 3, 0, 3, false, false, false, false), 8, 0},
        {"negative margin", Clip(-4, 0, 0, 0, false, false, false, false), 12, 6},
        {"huge masks", Clip(10000, 10000, 10000, 10000, true, true, true, true), 8, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t w = 0, h = 0;
        ClippedSize(c.clip, 8, 6, w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        TDIB result;
        // The result starts out holding a 3 x 3 picture, so finding it empty later proves that the
        // old contents were dropped.
        Ramp(result, 3, 3);
        DrawClipView(result, source, c.clip, 0xFFFFFF);
        // The first test for width catches the negative margin: a view wider than the 8-pixel
        // source is not drawn.
        if (c.w > 8 || c.w <= 0 || c.h <= 0) {
            EXPECT_TRUE(result.Empty());
        } else {
            ASSERT_EQ(result.Width(), c.w);
            // Every pixel masked white.
            for (int32_t y = 0; y < c.h; ++y)
                for (int32_t x = 0; x < c.w * 3; ++x) ASSERT_EQ(result.ScanLine(y)[x], 0xFF);
        }
    }
}

TEST(ClipRectPreviewTest, OutputViewIsTheFrameSizeAndLeavesTheSourceAlone) {
    TDIB source;
    Ramp(source, 32, 24);
    TMPEGEncodeJob_Source_Video_ImageArrange arrange;
    arrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_Center;
    arrange.FillColor = 0x0000FF;  // red
    TClipOutputFrame frame;
    frame.Width = 48;
    frame.Height = 32;
    TDIB result;
    // The left mask is on but its margin is 0, so it must paint nothing.
    DrawOutputView(result, source, Clip(0, 0, 0, 0, true, false, false, false), arrange, frame);
    ASSERT_EQ(result.Width(), 48);
    ASSERT_EQ(result.Height(), 32);
    // Centred 32 x 24 picture: borders filled, the source pixel (0, 0) at (8, 4).
    EXPECT_EQ(result.ScanLine(0)[2], 0xFF);
    EXPECT_EQ(result.ScanLine(4)[8 * 3 + 0], 0);
    EXPECT_EQ(result.ScanLine(4)[8 * 3 + 2], 7);
    // Output (9, 5) is source (1, 1), one step in from the corner at (8, 4), so its green byte is
    // the source row 1.
    EXPECT_EQ(result.ScanLine(5)[9 * 3 + 1], 1);

    // A masked margin paints the output, never the source.
    TMPEGEncodeJob_Source_Video_Clipping masked = Clip(4, 0, 0, 0, true, false, false, false);
    // The same corner pixel now lies inside the four masked columns, so its red goes from 7 to
    // 0xFF while the source keeps its 7.
    DrawOutputView(result, source, masked, arrange, frame);
    EXPECT_EQ(result.ScanLine(4)[8 * 3 + 2], 0xFF);
    EXPECT_EQ(source.ScanLine(0)[2], 7);
}
