/*
 * Checks a scene-change detector, and the picture measures it rests on, with small generated
 * pictures whose differences can be worked out by hand. Helpers build a flat picture, move a known
 * number of luma pixels, and show one picture until the detector's level is 0; the tests then step
 * just below and just above each limit. Detect carries state from call to call, namely the
 * previous picture and a decaying level, so each case gets its own detector and the order of calls
 * decides the result. The last test compares processor layers instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "AnalysisTestUtil.h"
#include "Library/base/CPUFeatures.h"
#include "Library/video/SceneChange.h"

using analysis_test::Format;
using analysis_test::MakeImage;
using analysis_test::PlainTable;

namespace {

constexpr int32_t kSize = 64;
constexpr int64_t kP = kSize * kSize;  // luma pixels

std::unique_ptr<TMPEGVideo_YUVImage> FlatPicture(uint8_t luma) {
    // Chroma is the same 128 in every flat picture, so two of them differ in luma alone.
    return MakeImage(Format(kSize, kSize), [luma](int32_t plane, int32_t, int32_t) {
        return plane == 0 ? luma : uint8_t{128};
    });
}

// Prev with its first N luma pixels (raster order) moved by Delta: the frame difference is
// exactly N x (Delta - 8)^2 / 128.
std::unique_ptr<TMPEGVideo_YUVImage> Changed(const TMPEGVideo_YUVImage& prev, int32_t n,
                                             int32_t delta) {
    auto image = analysis_test::Copy(prev);
    for (int32_t i = 0; i < n; ++i) {
        uint8_t& v = image->Y()[i];
        // Steps down where stepping up would pass 255; the size of the step, and so the measured
        // difference, is the same either way. With delta up to 128 the downward step cannot fall
        // below 0, as v is then at least 256 - delta.
        v = static_cast<uint8_t>(v + delta <= 255 ? v + delta : v - delta);
    }
    return image;
}

// Shows the same picture until the level has decayed to 0.
void SettleOn(TMPEGVideoEncoder_DetectSceneChange& detector, const TMPEGVideo_YUVImage& image) {
    // The Previous() check makes a new detector take at least one picture before its level counts.
    // From 32768 the decay gives 24985, 18759, 13778 and so on, reaching 0 at the tenth call, so
    // 40 is only a stop for a level that fails to fall.
    for (int i = 0; i < 40 && !(detector.Previous() && detector.Level() == 0); ++i) {
        // ASSERT macros return from the function they stand in, which is why this helper has to
        // return void.
        ASSERT_FALSE(detector.Detect(image, PlainTable()));
    }
    ASSERT_EQ(detector.Level(), 0);
}

// A move of 8 leaves no excess and counts nothing. A move of 40 leaves 32, and 32 x 32 / 128 = 8
// per pixel; a move of 56 leaves 48, or 18 per pixel. The threshold tests are built from these 8
// and 18.
TEST(PictureMeasureTest, FrameDifferenceCountsOnlyTheExcessOverEight) {
    auto a = FlatPicture(100);
    EXPECT_EQ(picture_measure::FrameDifference(*a, *Changed(*a, 1000, 8), PlainTable()), 0);
    EXPECT_EQ(picture_measure::FrameDifference(*a, *Changed(*a, 1000, 40), PlainTable()), 8000);
    EXPECT_EQ(picture_measure::FrameDifference(*a, *Changed(*a, 100, 56), PlainTable()), 1800);
    // Rounded toward zero: 3 x 81 / 128.
    EXPECT_EQ(picture_measure::FrameDifference(*a, *Changed(*a, 3, 17), PlainTable()), 1);
}

TEST(PictureMeasureTest, ChromaCountsByItsSubsampling) {
    struct Case {
        int32_t yuvFormat;
        int64_t weight;
    };
    for (const Case c : {Case{1, 4}, Case{2, 2}}) {
        SCOPED_TRACE(c.yuvFormat);
        const auto format = Format(kSize, kSize, c.yuvFormat);
        auto a = MakeImage(format, [](int32_t, int32_t, int32_t) { return uint8_t{128}; });
        auto b = analysis_test::Copy(*a);
        for (int32_t i = 0; i < 64; ++i) b->V()[i] = 128 + 40;  // 64 x 1024 in V
        EXPECT_EQ(picture_measure::ChromaWeight(*a), c.weight);
        // The same change in V gives 64 x 1024 x 4 / 128 = 2048 at weight 4 and 1024 at weight 2.
        EXPECT_EQ(picture_measure::FrameDifference(*a, *b, PlainTable()),
                  64 * 1024 * c.weight / 128);
    }
}

TEST(TMPEGVideoEncoder_DetectSceneChangeTest, FirstPictureIsNeverAChangeAndSetsTheLevel) {
    TMPEGVideoEncoder_DetectSceneChange detector;
    auto a = FlatPicture(10);
    EXPECT_FALSE(detector.Detect(*a, PlainTable()));
    // A start at 32768 puts the limit of 4.5 times the level at 147456, so a new detector is slow
    // to report a cut. Tests of lower limits therefore settle it first.
    EXPECT_EQ(detector.Level(), 8 * kP);
    EXPECT_EQ(detector.Previous()->Memory(), a->Memory());  // a shared handle, not a copy
    // Decay: trunc(0.8 x 8P - 0.3P) = 6.1P, then 4.58P.
    EXPECT_FALSE(detector.Detect(*a, PlainTable()));
    // 0.8 x 32768 - 0.3 x 4096 = 24985.6, cut to 24985. The next step gives 19988 - 1228.8 =
    // 18759.2.
    EXPECT_EQ(detector.Level(), 24985);
    EXPECT_FALSE(detector.Detect(*a, PlainTable()));
    EXPECT_EQ(detector.Level(), 18759);
}

TEST(TMPEGVideoEncoder_DetectSceneChangeTest, ThresholdsAtLevelZero) {
    // With level 0 a change needs D > 3P (= 12288 = 1536 pixels moved by 40).
    struct Case {
        int32_t pixels, delta;
        int64_t difference;
        bool change;
    };
    // The first two rows are one pixel apart and show that a difference equal to 3P is not enough.
    // The last gives 1000 x 12 x 12 / 128 = 1125.
    const Case cases[] = {
        {1536, 40, 3 * kP, false},
        {1537, 40, 3 * kP + 8, true},
        {1000, 56, 18000, true},
        {1000, 20, 1125, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        TMPEGVideoEncoder_DetectSceneChange detector;
        auto base = FlatPicture(100);
        SettleOn(detector, *base);
        auto next = Changed(*base, c.pixels, c.delta);
        EXPECT_EQ(picture_measure::FrameDifference(*next, *base, PlainTable()), c.difference);
        EXPECT_EQ(detector.Detect(*next, PlainTable()), c.change);
        // The level rises to the new difference even when no change is reported, so a rejected
        // picture also raises the limit for the one after it.
        EXPECT_EQ(detector.Level(), c.difference);
    }
}

TEST(TMPEGVideoEncoder_DetectSceneChangeTest, JustAboveThreeP) {
    TMPEGVideoEncoder_DetectSceneChange detector;
    auto base = FlatPicture(100);
    SettleOn(detector, *base);
    // 1536 x 1024 + 144 = 3P x 128 + 144: D = 3P + 1.
    auto next = Changed(*base, 1536, 40);
    // Pixel 2000 lies beyond the 1536 already moved, so it adds its own 12 x 12 = 144, which is 1
    // after the division by 128.
    next->Y()[2000] = 100 + 20;
    EXPECT_EQ(picture_measure::FrameDifference(*next, *base, PlainTable()), 3 * kP + 1);
    EXPECT_TRUE(detector.Detect(*next, PlainTable()));
}

TEST(TMPEGVideoEncoder_DetectSceneChangeTest, ChangeMustExceedFourAndAHalfTimesTheLevel) {
    // After a cut the level is its difference, L = 12800; the next picture needs D > 4.5 L.
    struct Case {
        int32_t pixels;
        bool change;
    };
    for (const Case c : {Case{3200, false}, Case{3201, true}}) {
        SCOPED_TRACE(c.pixels);
        TMPEGVideoEncoder_DetectSceneChange detector;
        auto base = FlatPicture(100);
        SettleOn(detector, *base);
        auto cut = Changed(*base, 1600, 40);
        ASSERT_TRUE(detector.Detect(*cut, PlainTable()));
        ASSERT_EQ(detector.Level(), 12800);
        // The limit uses the level as the cut left it. Were it decayed first, to 9011, the limit
        // would be about 40550 and the 3200-pixel case would count as a change.
        auto next = Changed(*cut, c.pixels, 56);  // D = 18 per pixel; 4.5 L = 57600
        EXPECT_EQ(detector.Detect(*next, PlainTable()), c.change);
    }
}

TEST(TMPEGVideoEncoder_DetectSceneChangeTest, EquallyDifferentPictureAfterACutIsNoChange) {
    TMPEGVideoEncoder_DetectSceneChange detector;
    auto a = FlatPicture(20);
    SettleOn(detector, *a);
    auto b = FlatPicture(200);
    auto c = FlatPicture(20);
    EXPECT_TRUE(detector.Detect(*b, PlainTable()));
    EXPECT_EQ(detector.Level(), kP * 172 * 172 / 128);
    // Going back to luma 20 repeats the difference of the cut, so D equals the level and stays far
    // below 4.5 times it. A single odd picture thus gives one change, not two.
    EXPECT_FALSE(detector.Detect(*c, PlainTable()));
}

TEST(TMPEGVideoEncoder_DetectSceneChangeTest, NoiseOfUpToEightIsIgnored) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-2, 2);
    TMPEGVideoEncoder_DetectSceneChange detector;
    std::vector<std::unique_ptr<TMPEGVideo_YUVImage>> pictures;
    for (int i = 0; i < 30; ++i) {
        // Flicker of the whole picture by +-2 on top of per-pixel noise of +-2: at most 8 apart.
        const int flicker = (i % 2) ? 2 : -2;
        pictures.push_back(
            MakeImage(Format(kSize, kSize), [&](int32_t plane, int32_t x, int32_t y) {
                // The sum is not clamped, so Scene has to stay at least 4 away from 0 and 255
                // here; a wrapped value would look like a huge difference.
                return static_cast<uint8_t>(analysis_test::Scene(1, plane, x, y, 0) + flicker +
                                            noise(rng));
            }));
        if (i > 0) {
            EXPECT_EQ(
                picture_measure::FrameDifference(*pictures[i], *pictures[i - 1], PlainTable()), 0);
        }
        EXPECT_FALSE(detector.Detect(*pictures.back(), PlainTable())) << i;
    }
    EXPECT_EQ(detector.Level(), 0);
}

// A panning scene, a fade to black over ten pictures, a fade back in, then a hard cut to
// another scene: only the cut is reported.
TEST(TMPEGVideoEncoder_DetectSceneChangeTest, FindsCutsButNotPansOrFades) {
    std::vector<std::pair<std::unique_ptr<TMPEGVideo_YUVImage>, bool>> sequence;
    auto scene = [](uint32_t seed, double t, double gain) {
        return MakeImage(Format(kSize, kSize), [=](int32_t plane, int32_t x, int32_t y) {
            const double v = analysis_test::Scene(seed, plane, x, y, t);
            // Chroma is scaled around 128 and luma towards 0, so a gain of 0 gives neutral black.
            // At gain 0.5 a value of 168 becomes 148 in chroma and 84 in luma.
            return static_cast<uint8_t>(plane ? 128 + (v - 128) * gain : v * gain);
        });
    };
    // One clock runs through the whole sequence, so the pan goes on during the fades and across
    // the cuts.
    int t = 0;
    for (int i = 0; i < 12; ++i) sequence.emplace_back(scene(1, t++, 1.0), false);
    for (int i = 1; i <= 10; ++i) sequence.emplace_back(scene(1, t++, 1.0 - i / 10.0), false);
    for (int i = 1; i <= 10; ++i) sequence.emplace_back(scene(1, t++, i / 10.0), false);
    for (int i = 0; i < 6; ++i) sequence.emplace_back(scene(1, t++, 1.0), false);
    sequence.emplace_back(scene(4, t++, 1.0), true);
    for (int i = 0; i < 6; ++i) sequence.emplace_back(scene(4, t++, 1.0), false);
    // A second cut, back to the first scene. The six pictures before it give the level time to
    // fall from the first cut.
    sequence.emplace_back(scene(1, t++, 1.0), true);

    TMPEGVideoEncoder_DetectSceneChange detector;
    for (size_t i = 0; i < sequence.size(); ++i) {
        EXPECT_EQ(detector.Detect(*sequence[i].first, PlainTable()), sequence[i].second) << i;
    }
}

// Every processor layer the machine has gives the plain layer's measures, also for chroma rows
// whose pitch is not a multiple of 16.
TEST(PictureMeasureTest, LayersAgreeWithThePlainLayer) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> dist(0, 255);
    for (int32_t width : {64, 48, 80}) {
        const auto format = Format(width, 32);
        // Both pictures are drawn once per width, so all layers measure the same pixels, with
        // differences of either sign and up to 255.
        auto a = MakeImage(format, [&](int32_t, int32_t, int32_t) { return uint8_t(dist(rng)); });
        auto b = MakeImage(format, [&](int32_t, int32_t, int32_t) { return uint8_t(dist(rng)); });
        for (int l = 0; l < dsp::kPrimitiveLayerCount; ++l) {
            const auto layer = static_cast<dsp::TPrimitiveLayer>(l);
            const uint8_t need = dsp::LayerRequiredFlags(layer);
            // All required flags must be present, as calling a layer the processor lacks could
            // stop the test with an illegal instruction. A layer that needs no flags always runs.
            if ((DetectedCPUFlags() & need) != need) continue;
            SCOPED_TRACE(std::string(dsp::LayerName(layer)) + " width " + std::to_string(width));
            // A new table for each layer keeps entries of the layer before from standing in for
            // its own.
            TPixelPrimitives table{};
            dsp::FillLayerPrimitives(table, layer);
            EXPECT_EQ(picture_measure::FrameDifference(*a, *b, table),
                      picture_measure::FrameDifference(*a, *b, PlainTable()));
            for (int32_t parity : {0, 1}) {
                EXPECT_EQ(picture_measure::FieldDifference(*a, *b, parity, table),
                          picture_measure::FieldDifference(*a, *b, parity, PlainTable()));
            }
            EXPECT_EQ(picture_measure::CombMeasure(*a, *b, table),
                      picture_measure::CombMeasure(*a, *b, PlainTable()));
        }
    }
}

}  // namespace
