/*
 * Checks how a source picture is fitted into an output frame, and the small helpers for aspect
 * ratios and sampling rates. PlanSourceArrangement is tested for its rectangles alone, without
 * pixels, and ArrangeSourceImage by painting small 24-bit pictures and reading bytes back. A plan
 * either copies, resizes or only fills the frame. The last test arranges into a used picture, both
 * with and without permission to consume the source.
 */
#include "Library/job/ImageArrange.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/dxpack/DIB.h"

namespace {

using Arrange = TMPEGEncodeJob_Source_Video_ImageArrange;
using Clipping = TMPEGEncodeJob_Source_Video_Clipping;

TEST(ImageArrange, PlacementTable) {
    struct Case {
        const char* name;
        TMPEGEncodeJob_Source_Video_ImageArrangeType type;
        int32_t srcW, srcH, srcCode, outW, outH, outCode;
        bool interlaced;
        TArrangePlan::Kind action;
        // Left, top, right and bottom, with right and bottom just outside the rectangle.
        TArrangeRect source, dest;
        bool interlacedAfter;
    };
    constexpr auto KAR = MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio;
    // The wide picture fills 720 columns but only 360 of 480 lines, leaving bars of 60. Centring
    // 800x600 cuts (800 - 720) / 2 = 40 columns and 60 lines from each side, while 320x240 is
    // placed at 200, 120. Filling the frame uses a strip 720 * 720 / 480 = 1080 columns wide. The
    // forced size is 320x240 whatever the source measures. Interlacing survives only the plain
    // copy.
    const Case cases[] = {
        {"704x480 into 352x240 at the same aspect", KAR, 704, 480, 12, 352, 240, 12, true,
         TArrangePlan::Resize, {0, 0, 704, 480}, {0, 0, 352, 240}, false},
        {"1280x720 square into 720x480 letterboxed", KAR, 1280, 720, 1, 720, 480, 12, false,
         TArrangePlan::Resize, {0, 0, 1280, 720}, {0, 60, 720, 420}, false},
        {"640x480 square fills 720x480", KAR, 640, 480, 1, 720, 480, 12, false,
         TArrangePlan::Resize, {0, 0, 640, 480}, {0, 0, 720, 480}, false},
        {"same size copies", MPEGVideoConfig_ImageArrangeType_FullScreen, 720, 480, 12, 720,
         480, 12, true, TArrangePlan::Copy, {0, 0, 720, 480}, {0, 0, 720, 480}, true},
        {"center shows the middle, cut split evenly", MPEGVideoConfig_ImageArrangeType_Center,
         800, 600, 1, 720, 480, 1, false, TArrangePlan::Resize, {40, 60, 760, 540},
         {0, 0, 720, 480}, false},
        {"center smaller source", MPEGVideoConfig_ImageArrangeType_Center, 320, 240, 1, 720,
         480, 1, false, TArrangePlan::Resize, {0, 0, 320, 240}, {200, 120, 520, 360}, false},
        {"fill-the-frame crop", MPEGVideoConfig_ImageArrangeType_FullScreen_KeepAspectRatio3,
         1280, 720, 1, 720, 480, 1, false, TArrangePlan::Resize, {99, 0, 1179, 720},
         {0, 0, 720, 480}, false},
        {"forced size", MPEGVideoConfig_ImageArrangeType_Center_ForceImageSize, 100, 100, 1,
         720, 480, 1, false, TArrangePlan::Resize, {0, 0, 100, 100}, {200, 120, 520, 360},
         false},
        {"unknown type fills", static_cast<TMPEGEncodeJob_Source_Video_ImageArrangeType>(9),
         100, 100, 1, 720, 480, 1, false, TArrangePlan::FillOnly, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrange arrange;
        arrange.ArrangeType = c.type;
        const TArrangePlan plan = PlanSourceArrangement(
            c.outW, c.outH, Clipping{}, false, arrange,
            static_cast<double>(GetPixelAspectRatio(c.srcW, c.srcH, c.srcCode)), c.interlaced,
            c.srcW, c.srcH, static_cast<double>(GetPixelAspectRatio(c.outW, c.outH, c.outCode)));
        EXPECT_EQ(plan.Action, c.action);
        EXPECT_EQ(plan.Interlaced, c.interlacedAfter);
        // A plan that only fills has no meaningful rectangles to compare.
        if (c.action == TArrangePlan::FillOnly) continue;
        EXPECT_EQ(plan.SourceRect, c.source);
        EXPECT_EQ(plan.DestRect, c.dest);
    }
}

TEST(ImageArrange, ClippingCutsAndMasksKeepSize) {
    Arrange arrange;
    arrange.ArrangeType = MPEGVideoConfig_ImageArrangeType_Center;
    Clipping clip;
    clip.Enabled = true;
    clip.Left = 10;
    clip.Right = 20;
    clip.Top = 5;
    clip.Bottom = 6;
    TArrangePlan plan = PlanSourceArrangement(720, 480, clip, true, arrange, 1, true, 720, 480, 1);
    // The right and bottom amounts are taken off the far edges: 720 - 20 = 700 and 480 - 6 = 474.
    // The top moves from 5 to 6 so that the two fields keep their order.
    EXPECT_EQ(plan.SourceRect, (TArrangeRect{10, 6, 700, 474}));  // top even when interlaced

    // A masked edge is painted over later instead of being cut off, so the full picture remains
    // and can be copied.
    clip.LeftMask = clip.RightMask = clip.TopMask = clip.BottomMask = true;
    plan = PlanSourceArrangement(720, 480, clip, true, arrange, 1, true, 720, 480, 1);
    EXPECT_EQ(plan.Action, TArrangePlan::Copy);

    clip.LeftMask = false;
    clip.Left = 800;  // cuts everything
    plan = PlanSourceArrangement(720, 480, clip, true, arrange, 1, false, 720, 480, 1);
    EXPECT_EQ(plan.Action, TArrangePlan::FillOnly);
}

TEST(ImageArrange, PicturePaintsBarsAndMasks) {
    TDIB source;
    source.SetSize(8, 4, 24);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            // Three bytes a pixel, stored blue, green, red; equal values make a grey that cannot
            // be mistaken for the red fill.
            uint8_t* p = source.ScanLine(y) + 3 * x;
            p[0] = p[1] = p[2] = 200;
        }
    Arrange arrange;
    // The lowest byte of the colour is red, whereas in the picture red is each pixel's third byte,
    // so the fill must swap the order.
    arrange.FillColor = 0x0000FF;  // red
    Clipping clip;
    clip.Left = 2;
    clip.LeftMask = true;
    TDIB out;
    // Four source lines in eight leave two bar lines above and two below.
    ArrangeSourceImage(out, 8, 8, clip, true, arrange, 1, false, source, 1);
    ASSERT_EQ(out.Width(), 8);
    ASSERT_EQ(out.Height(), 8);
    EXPECT_EQ(out.BitCount(), 24);
    // Bars above and below, picture in rows 2..5 with its masked left edge in the fill colour.
    const uint8_t* bar = out.ScanLine(0);
    EXPECT_EQ(bar[0], 0);
    EXPECT_EQ(bar[2], 255);
    const uint8_t* row = out.ScanLine(3);
    // Column 0 lies within the two masked columns and is red; column 5 is beyond them and still
    // shows the source.
    EXPECT_EQ(row[0 * 3 + 2], 255);
    EXPECT_EQ(row[0 * 3 + 0], 0);
    EXPECT_EQ(row[5 * 3 + 0], 200);
    EXPECT_EQ(out.ScanLine(7)[2], 255);
}

TEST(ImageArrange, ChooseSamplingFrequency) {
    const std::vector<int32_t> layer2 = {32000, 44100, 48000};
    struct Case {
        std::vector<int32_t> rates;
        int32_t source, expected;
    };
    // A rate that is a whole multiple of the source wins: 11025 goes to 44100, not to the nearer
    // 32000, and 16000 to 32000, the smaller of two multiples. Otherwise the next higher rate is
    // taken, 40000 giving 44100, or the highest when the source exceeds them all. The list need
    // not be sorted, and an empty one gives 0.
    const Case cases[] = {
        {layer2, 22050, 44100}, {layer2, 11025, 44100}, {layer2, 50000, 48000},
        {layer2, 48000, 48000}, {layer2, 16000, 32000}, {layer2, 40000, 44100},
        {{48000, 32000}, 8000, 32000}, {{44100, 32000}, 96000, 44100}, {{}, 44100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(ChooseSamplingFrequency(c.rates, c.source), c.expected);
    }
}

TEST(ImageArrange, AspectHelpers) {
    EXPECT_EQ(GetDefaultAspectRatio(720, 576), 40);
    EXPECT_EQ(GetDefaultAspectRatio(640, 480), 1);
    EXPECT_EQ(GetDefaultAspectRatio(352, 240), 44);
    EXPECT_EQ(GetDefaultAspectRatio(480, 576), 13);
    // Both the line count and the frame rate have to match: 480 lines at 24 frames/s do not count
    // as interlaced.
    EXPECT_TRUE(IsInterlacedTVFormat(480, 29.97L));
    EXPECT_TRUE(IsInterlacedTVFormat(576, 25));
    EXPECT_FALSE(IsInterlacedTVFormat(240, 29.97L));
    EXPECT_FALSE(IsInterlacedTVFormat(480, 24));
    // Starts at a value the function does not give here, so the checks show that it is written
    // even for the unknown code 99.
    int32_t lines = -1;
    EXPECT_EQ(GetMPEG2AspectRatioCode(6, lines), 3);
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(GetMPEG2AspectRatioCode(99, lines), 1);
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(GetMPEG1AspectRatioCode(40), 8);
    EXPECT_EQ(GetAspectRatioName(44), "4:3 525 line (NTSC, 704x480)");
    EXPECT_EQ(GetAspectRatioName(2), "");
    EXPECT_EQ(GetMPEG1AspectRatioName(6), "16:9 525 line (NTSC)");
    EXPECT_EQ(GetMPEG2AspectRatioName(4), "2.21:1 Display");
    EXPECT_DOUBLE_EQ(static_cast<double>(GetPixelAspectRatio(0, 0, 40)), 11.0 / 12.0);
    // The display codes take the pixel shape from the picture size: the same picture shown at
    // 16:9 has pixels 4/3 wider than at 4:3.
    const double at43 = static_cast<double>(GetPixelAspectRatio(720, 480, 13));
    const double at169 = static_cast<double>(GetPixelAspectRatio(720, 480, 14));
    EXPECT_GT(at43, 1.0);
    // The ratio is pixel height over width, so wider pixels make it smaller: 3/4 of the 4:3
    // figure.
    EXPECT_NEAR(at169 / at43, 0.75, 1e-9);
}

TEST(ImageArrange, ReusedDestinationMatchesAFreshOne) {
    // The reader arranges every frame into the same picture; what it held before must not show,
    // whether the source is copied whole or placed between bars.
    TDIB source;
    source.SetSize(8, 4, 24);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            uint8_t* p = source.ScanLine(y) + 3 * x;
            // Blue changes with the column and green with the line, at most 140 and 150, so a
            // shifted or flipped copy would differ.
            p[0] = static_cast<uint8_t>(x * 20);
            p[1] = static_cast<uint8_t>(y * 50);
            p[2] = 7;
        }
    Arrange arrange;
    arrange.FillColor = 0x00FF00;
    const Clipping clip;
    struct Case {
        const char* name;
        int32_t width, height;
    };
    for (const Case& c : {Case{"copy", 8, 4}, Case{"bars", 8, 8}, Case{"copy again", 8, 4}})
      for (const bool spent : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (spent ? ", source spent" : ""));
        TDIB fresh;
        TDIB source1;
        source1.Assign(source);
        ArrangeSourceImage(fresh, c.width, c.height, clip, false, arrange, 1, false, source1, 1);
        TDIB reused;
        // Another size, the other row order flag and a pattern of 0x5A make any leftover of the
        // old picture visible.
        reused.SetSize(16, 9, 24, true);
        std::memset(reused.PBits(), 0x5A, reused.Size());
        // A new copy for each call, because a spent source may be changed by it.
        TDIB source2;
        source2.Assign(source);
        ArrangeSourceImage(reused, c.width, c.height, clip, false, arrange, 1, false, source2, 1,
                           NearestRectResize, spent);
        ASSERT_EQ(c.width, reused.Width());
        ASSERT_EQ(c.height, reused.Height());
        ASSERT_EQ(fresh.TopDown(), reused.TopDown());
        ASSERT_EQ(fresh.Size(), reused.Size());
        for (int32_t y = 0; y < c.height; ++y)
            EXPECT_EQ(0, std::memcmp(fresh.ScanLine(y), reused.ScanLine(y), 3 * c.width)) << y;
        // A spent source shown whole takes the destination's old picture; otherwise it stays.
        const bool swapped = spent && c.height == 4;
        EXPECT_EQ(swapped ? 16 : 8, source2.Width());
        // After a swap the source holds the 0x5A bytes of the old destination, which shows that
        // the pixel buffers were exchanged and not copied.
        EXPECT_EQ(swapped ? 0x5A : source.PBits()[1], source2.PBits()[1]);
      }
}

}  // namespace
