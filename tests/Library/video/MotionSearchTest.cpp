/*
 * Checks the built-in motion searches from their parts up to whole pictures. The first tests pin
 * the candidate order, the class chosen for each speed, the buffer kinds a class accepts and the
 * candidate counts it derives. The later ones build synthetic pictures whose motion is known, run
 * a strategy over every macroblock with RunSearches, check the results for consistency and compare
 * their cost with that of the known motion. A cheaper match than the known one is accepted, so the
 * tests bound the cost and do not demand one exact vector.
 */
#include "Library/video/MotionSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <utility>

#include "Library/core/EncoderTypes.h"
#include "Library/video/FastSearches.h"
#include "Library/video/MotionEstimateSearch.h"
#include "Library/video/MotionSearchBuffers.h"
#include "Library/video/ZoomSearches.h"
#include "MotionSearchCheck.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;
using motion_test::TTexture;
using namespace motion_check;

namespace {

// Pins the exact order of the candidate offsets, not just their set, and the reverse lookup from
// an offset to its position.
TEST(FrameSearchOrderTest, RingsGrowOutwardInTheirFixedOrder) {
    const TSearchOffset* order = FrameSearchOrder();
    EXPECT_EQ(order[0].dx, 0);
    EXPECT_EQ(order[0].dy, 0);
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < kFrameSearchOrderSize; ++i) {
        // Uniqueness matters for the radius check below: n distinct offsets that all lie in a
        // square of n cells must fill it completely.
        ASSERT_TRUE(seen.insert({order[i].dx, order[i].dy}).second) << "entry " << i;
    }
    // Positions map back to their entries.
    for (int i = 0; i < kFrameSearchOrderSize; ++i) {
        ASSERT_EQ(FrameSearchOrderIndex(order[i].dx, order[i].dy), i);
    }
    // An offset outside the table's radius of 31 yields the table size, which is no valid index,
    // so callers can tell it from a real entry.
    EXPECT_EQ(FrameSearchOrderIndex(32, 0), kFrameSearchOrderSize);
    // The first (2r+1)^2 entries are exactly the square of radius r.
    for (int r = 1; r <= 31; ++r) {
        // Radius 1 gives 9 entries and radius 3 gives 49, which is why ring 4 starts at index 49
        // further down.
        const int n = (2 * r + 1) * (2 * r + 1);
        for (int i = 0; i < n; ++i) {
            ASSERT_LE(std::abs(order[i].dx), r);
            ASSERT_LE(std::abs(order[i].dy), r);
        }
    }
    // Ring 1: top row left to right, the side pair, then the bottom row.
    const std::pair<int, int> ring1[8] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                          {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    // Entry 0 is the centre, so ring 1 occupies entries 1 to 8.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(order[1 + i].dx, ring1[i].first);
        EXPECT_EQ(order[1 + i].dy, ring1[i].second);
    }
    // Entries 49..63: ring 4's top row, then the side pairs of rows -3..-1.
    EXPECT_EQ(order[49].dx, -4);
    // The top row of ring 4 has nine offsets, dx -4 to 4, and so ends at entry 49 + 8 = 57.
    EXPECT_EQ(order[57].dx, 4);
    EXPECT_EQ(order[57].dy, -4);
    // Below the top row each line adds just its two ends: 58 and 59 for row -3, 60 and 61 for row
    // -2, 62 and 63 for row -1.
    EXPECT_EQ(order[58].dx, -4);
    EXPECT_EQ(order[58].dy, -3);
    EXPECT_EQ(order[63].dx, 4);
    EXPECT_EQ(order[63].dy, -1);
}

// Pins the class name and buffer kind for all eight speeds in both modes. The kind matters because
// a class refuses buffers that do not suit it, as the next test shows.
TEST(MotionSearchClassTest, TablesPickTheStrategyAndItsBufferKind) {
    struct Case {
        uint8_t speed;
        const char* frameClass;
        int frameKind;
        const char* fieldClass;
        int fieldKind;
    };
    const Case cases[] = {
        {0, "TMotionSearch_FrameMode_FastSearch", 0, "TMotionSearch_FieldMode_FastSearch", 0},
        {1, "TMotionSearch_FrameMode_FastZoomSearch", 1, "TMotionSearch_FieldMode_FastZoomSearch",
         3},
        {2, "TMotionSearch_FrameMode_ZoomSearch_Normal", 1,
         "TMotionSearch_FieldMode_ZoomSearch_Normal", 3},
        {3, "TMotionSearch_FrameMode_ZoomSearch_Slow", 1, "TMotionSearch_FieldMode_ZoomSearch_Slow",
         3},
        {4, "TMotionSearch_FrameMode_RGBZoomSearch_HighCQ", 2,
         "TMotionSearch_FieldMode_ZoomSearch_HighCQ", 3},
        {5, "TMotionSearch_FrameMode_MotionEstimate", 1, "TMotionSearch_FieldMode_MotionEstimate",
         3},
        {6, "TMotionSearch_FrameMode_FastSearch", 0, "TMotionSearch_FieldMode_FastSearch", 0},
        {7, "TMotionSearch_FrameMode_FastSearch", 0, "TMotionSearch_FieldMode_FastSearch", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.speed));
        const TMotionSearchClass& frame = GetMotionSearchClass(c.speed, false);
        const TMotionSearchClass& field = GetMotionSearchClass(c.speed, true);
        EXPECT_STREQ(frame.Name, c.frameClass);
        EXPECT_STREQ(field.Name, c.fieldClass);
        EXPECT_EQ(frame.GetBufferClass().Kind, c.frameKind);
        EXPECT_EQ(field.GetBufferClass().Kind, c.fieldKind);
    }
    // Speeds 6 and 7 are the Fast classes themselves.
    EXPECT_EQ(&GetMotionSearchClass(6, true), &GetMotionSearchClass(0, true));
    EXPECT_EQ(&GetMotionSearchClass(7, false), &GetMotionSearchClass(0, false));
}

// Create must check both buffers. The cases cover two plain buffers, a field class given a field
// zoom reference but only a frame zoom current buffer, and the RGB class given a frame zoom and a
// plain buffer.
TEST(MotionSearchClassTest, BuffersOfTheWrongKindAreRefused) {
    TPictureSet set(64, 64);
    TTexture tex(160, 160, 1);
    TMPEGVideoFrameInfo& a = set.AddShifted(tex, 0, 0);
    TMPEGVideoFrameInfo& b = set.AddShifted(tex, 2, 0);
    TMotionSearchConfig config;
    auto& plainA = a.GetSearchBuffer(TMotionSearchBuffer::StaticClass(), set.Table());
    auto& plainB = b.GetSearchBuffer(TMotionSearchBuffer::StaticClass(), set.Table());
    auto& frameZoomA =
        a.GetSearchBuffer(TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass(), set.Table());
    auto& fieldZoomB =
        b.GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table());
    EXPECT_THROW(GetMotionSearchClass(2, false).Create(set.Table(), config, plainA, plainB),
                 EInvalidCast);
    EXPECT_THROW(GetMotionSearchClass(2, true).Create(set.Table(), config, frameZoomA, fieldZoomB),
                 EInvalidCast);
    EXPECT_THROW(GetMotionSearchClass(4, false).Create(set.Table(), config, frameZoomA, plainB),
                 EInvalidCast);
    // A field zoom buffer is a frame zoom buffer too.
    auto& fieldZoomA =
        a.GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table());
    // The derived kind has to pass where its base is wanted, so the check may not simply compare
    // kinds for equality.
    EXPECT_NO_THROW(GetMotionSearchClass(2, false).Create(set.Table(), config, fieldZoomA,
                                                          fieldZoomB));
}

// Checks the candidate formula on its own first, then the counts and parameters that constructed
// searches really carry.
TEST(MotionSearchClassTest, FieldZoomCandidateCountsFollowPictureSizeAndDistance) {
    // The count grows with the first argument, 307 at 0 and 363 at 1, and reaches 435 at 50. A far
    // larger last argument gives 1024, and a rate of 0.0 must still give a usable count, here 435.
    EXPECT_EQ(TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(1, 25.0, 720), 363);
    EXPECT_EQ(TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(0, 25.0, 720), 307);
    EXPECT_EQ(TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(50, 25.0, 720), 435);
    EXPECT_EQ(TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(50, 25.0, 8000), 1024);
    EXPECT_EQ(TMotionSearch_FieldMode_ZoomSearch_Normal::ZoomCandidatesFor(3, 0.0, 720), 435);

    TPictureSet set(720, 576, true);
    // Flat pictures are enough, because the test only reads what the constructors computed and
    // never runs a search.
    TMPEGVideoFrameInfo& ref = set.AddPicture([](int32_t, int32_t) { return uint8_t{9}; });
    TMPEGVideoFrameInfo& cur = set.AddPicture([](int32_t, int32_t) { return uint8_t{9}; });
    auto& curBuf =
        cur.GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table());
    auto& refBuf =
        ref.GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(), set.Table());
    TMotionSearchConfig config;
    // Neighbouring pictures at this rate and a width of 720 are the inputs of the first check
    // above, so speed 2 must arrive at the same 363.
    config.FrameRate = 25.0;
    struct Case {
        uint8_t speed;
        TZoomSearchCounts counts;
    };
    // The initialisers are positional, so reordering the members of TZoomSearchCounts would
    // silently change what is expected here.
    const Case cases[] = {{2, {363, 64, 64, 0, 363, 64, 4096}},
                          {3, {495, 144, 144, 144, 495, 144, 2048}},
                          {4, {615, 256, 256, 256, 615, 256, 512}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.speed));
        auto search = GetMotionSearchClass(c.speed, true).Create(set.Table(), config, curBuf, refBuf);
        // Casting to a reference throws std::bad_cast if a speed yields a search outside the zoom
        // family, so the test fails instead of reading a wrong object.
        const auto& zoom = dynamic_cast<const TMotionSearch_FrameMode_ZoomSearch_Base&>(*search);
        // The byte comparison covers every count but does not say which one differs; the checks on
        // Params() below print the values of four of them.
        EXPECT_EQ(std::memcmp(&zoom.Counts(), &c.counts, sizeof(c.counts)), 0);
        EXPECT_EQ(zoom.Params().coarseCount, c.counts.ZoomCandidates);
        EXPECT_EQ(zoom.Params().fieldCoarseCount, c.counts.FieldZoomCandidates);
        EXPECT_EQ(zoom.Params().refineCount, c.counts.ReturnCandidates);
        EXPECT_EQ(zoom.Params().fieldRefineCount, c.counts.FieldFirstCandidates);
        // The last macroblock column starts at 720 - 16 = 704, which is 176 at quarter scale.
        EXPECT_EQ(zoom.Params().quarterMaxX, 176);
        // A quarter-size row has 180 samples of two bytes, 360 bytes, padded to the next multiple
        // of 16, which is 368.
        EXPECT_EQ(zoom.Params().quarterPitch, 368);
    }
}

// Every strategy but the exhaustive ones descends greedily and may settle in a local minimum of a
// macroblock's cost; on smooth pictures with motion inside its reach it finds the known motion,
// or something cheaper, for the great majority of macroblocks (nine in ten is asked), and for
// every one when the motion lies on its own candidate grid.
void ExpectKnownMotionFound(const TTrueMotionScore& score, bool exact) {
    // With nothing checked both conditions below would hold trivially, so an empty score has to
    // fail.
    ASSERT_GT(score.checked, 0);
    if (exact) {
        EXPECT_EQ(score.worse, 0) << "first: " << score.firstWorse;
    } else {
        // Multiplying avoids the rounding of an integer division: of 99 macroblocks 9 may be
        // worse, since 90 <= 99, but 10 may not.
        EXPECT_LE(score.worse * 10, score.checked)
            << score.worse << " of " << score.checked << "; first: " << score.firstWorse;
    }
}

// A picture that moves by the same amount from each picture to the next: frame k is the texture
// shifted by k x (StepX, StepY) pixels (half pels when Half).
struct TMotionCase {
    const char* name;
    uint8_t speed;
    int32_t stepHX;  // half pels per picture
    int32_t stepHY;
    // Indices into the picture set in display order. A reference index above the current one means
    // a backward search.
    size_t current;
    size_t reference;
    uint8_t pictType;
    int noise;  // amplitude of noise added to every picture after the first
    int32_t blur = 3;  // texture smoothness (box radius)
    bool exact = false;  // the motion lies on the strategy's own candidate grid
};

// Rows that stop after the noise value take the defaults, blur 3 and not exact. The steps are per
// picture, so the backward row with step -8,8 from picture 1 to 3 looks for -2 times that, 16,-16
// half pels or 8,-8 pixels.
const TMotionCase kFrameCases[] = {
    {"fast integer", 0, 4, -2, 1, 0, 1, 0},
    {"fast on its grid", 0, 4, -4, 1, 0, 1, 0, 3, true},
    {"fast B picture on its grid", 0, -2, 2, 1, 0, 2, 0, 3, true},
    {"fast half-pel", 0, 3, 1, 1, 0, 1, 0},
    {"fast B picture", 0, 2, -2, 1, 0, 2, 0},
    {"fast noisy", 0, -4, 2, 1, 0, 1, 3},
    {"telescopic is fast", 6, 4, 2, 1, 0, 1, 0},
    {"multi-layer is fast", 7, -2, 4, 1, 0, 1, 0},
    {"fast-wide integer", 1, 16, -8, 1, 0, 1, 0},
    {"fast-wide half-pel", 1, 17, -8, 1, 0, 1, 0},
    {"fast-wide noisy", 1, -8, 16, 1, 0, 1, 3},
    {"fast-wide small", 1, 6, -4, 1, 0, 1, 0},
    {"normal integer", 2, 24, 16, 1, 0, 1, 0},
    {"normal half-pel", 2, -23, 8, 1, 0, 1, 0},
    {"normal noisy", 2, 16, -24, 1, 0, 1, 3},
    {"slow integer", 3, -32, 24, 1, 0, 1, 0},
    {"slow noisy", 3, 24, 16, 1, 0, 1, 3},
    {"high-CQ RGB integer", 4, 24, -16, 1, 0, 1, 0},
    {"high-CQ RGB half-pel", 4, 17, 8, 1, 0, 1, 0},
    {"motion estimate over three pictures", 5, 8, 8, 3, 0, 1, 0},
    {"motion estimate backward", 5, -8, 8, 1, 3, 2, 0},
    {"motion estimate noisy", 5, 8, -8, 3, 0, 1, 3},
    {"motion estimate adjacent", 5, 8, 0, 1, 0, 1, 0},
};

TEST(MotionSearchTest, FrameSearchesFindTheTrueMotionOrBetter) {
    for (const TMotionCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        const TTexture tex(320, 320, 7, c.blur);
        TPictureSet set(176, 144);
        BuildMovingSet(set, tex, c.stepHX, c.stepHY, c.noise);
        // The type must be in place before RunSearches, since the cases include B pictures as well
        // as P pictures.
        set.Frame(c.current).PictType = c.pictType;
        // The indices are made signed before subtracting; as size_t, 1 - 3 would wrap round
        // instead of giving -2.
        const int32_t trueHX = (static_cast<int32_t>(c.current) - static_cast<int32_t>(c.reference)) *
                               c.stepHX;
        const int32_t trueHY = (static_cast<int32_t>(c.current) - static_cast<int32_t>(c.reference)) *
                               c.stepHY;
        TMotionSearchConfig config;
        config.IsMPEG2 = 1;
        // The lowest bit of the OR is set when either component is odd: 17,-8 asks for half-pel
        // refinement, while 4,-2 lies on whole pixels and does not.
        config.AlwaysHalfPel = (trueHX | trueHY) & 1;
        const TSearchRun run = RunSearches(set, set.Table(), c.speed, false, c.current, c.reference,
                                           field_search_mode::kAuto, config);
        // The last flag is set for speed 4 alone, whose frame class is the one that works on the
        // RGB buffer kind.
        CheckResultsConsistent(set, c.current, c.reference, run, false, c.speed == 4);
        ExpectKnownMotionFound(
            ScoreAgainstTrueFrameMotion(set, c.current, c.reference, run, trueHX, trueHY),
            c.exact);
    }
}

// Interlaced pictures whose fields move by whole pixels per picture, each field horizontally by
// its own amount; an odd vertical motion makes each field match the other field of the reference.
struct TFieldMotionCase {
    const char* name;
    uint8_t speed;
    int32_t topDX;
    int32_t bottomDX;
    int32_t dy;  // frame lines
    size_t current;
    size_t reference;
    uint8_t pictType;
    int noise;
    int32_t blur = 3;
    bool exact = false;
};

// Motions are whole pixels here, with dy in frame lines. A crossing row needs an odd total: dy 3
// over three pictures is 9 lines, so it still crosses, whereas over two pictures it would not.
const TFieldMotionCase kFieldCases[] = {
    {"fast fields apart", 0, 2, -1, 2, 1, 0, 1, 0},
    {"fast fields crossing", 0, 2, 2, 1, 1, 0, 1, 0},
    {"fast-wide fields apart", 1, 8, -4, 4, 1, 0, 1, 0},
    {"fast-wide fields crossing", 1, -4, -4, 5, 1, 0, 1, 0},
    {"normal fields apart", 2, 12, -4, 8, 1, 0, 1, 0},
    {"normal fields crossing", 2, 8, 8, -7, 1, 0, 1, 0},
    {"slow fields noisy", 3, -12, -12, 8, 1, 0, 1, 3},
    {"high-CQ fields apart", 4, 16, -8, -8, 1, 0, 1, 0},
    {"high-CQ fields crossing", 4, -12, -12, 9, 1, 0, 1, 0},
    {"motion estimate fields", 5, 4, 4, 4, 3, 0, 1, 0},
    {"motion estimate fields crossing", 5, -4, -4, 3, 3, 0, 1, 0},
    {"motion estimate fields backward", 5, 4, 4, -4, 1, 3, 2, 0},
};

TEST(MotionSearchTest, FieldSearchesFindTheTrueFieldMotionOrBetter) {
    for (const TFieldMotionCase& c : kFieldCases) {
        SCOPED_TRACE(c.name);
        const TTexture tex(320, 320, 11, c.blur);
        TPictureSet set(176, 144, true);
        BuildFieldMovingSet(set, tex, c.topDX, c.bottomDX, c.dy, c.noise);
        set.Frame(c.current).PictType = c.pictType;
        // Scales the motion per picture to the searched pair and is negative for a backward
        // reference: the last row has k = -2, so 4,4,-4 becomes -8,-8,8.
        const int32_t k = static_cast<int32_t>(c.current) - static_cast<int32_t>(c.reference);
        TMotionSearchConfig config;
        config.IsMPEG2 = 1;
        // kFieldsOnly makes the field results available for scoring; under kAuto they can stay at
        // cost -1, as the still-picture test shows.
        const TSearchRun run = RunSearches(set, set.Table(), c.speed, true, c.current, c.reference,
                                           field_search_mode::kFieldsOnly, config);
        // The RGB flag stays false even at speed 4, because the field class of that speed uses the
        // field zoom buffer.
        CheckResultsConsistent(set, c.current, c.reference, run, true, false);
        ExpectKnownMotionFound(ScoreAgainstTrueFieldMotion(set, c.current, c.reference, run,
                                                           k * c.topDX, k * c.bottomDX, k * c.dy),
                               c.exact);
    }
}

// A zoom into the picture: each macroblock moves away from the centre in proportion to its
// distance. Its known motion is the displacement of its centre, to the nearest half pel.
TEST(MotionSearchTest, ZoomedPicturesMatchAtLeastEachMacroblocksOwnMotion) {
    const TTexture tex(320, 320, 13, 3);
    constexpr double kScale = 1.04;
    const double cx = 88, cy = 72;
    for (uint8_t speed = 0; speed < 8; ++speed) {
        SCOPED_TRACE(static_cast<int>(speed));
        TPictureSet set(176, 144);
        set.AddShifted(tex, 0, 0);
        set.AddPicture([&](int32_t x, int32_t y) {
            // Bilinear sample of the reference at the point this pixel shows.
            const double sx = cx + (x - cx) / kScale + 32;
            const double sy = cy + (y - cy) / kScale + 32;
            // Truncation equals rounding down here because the sample point is never negative: its
            // smallest value is about 35, thanks to the 32-pixel margin that AddShifted also adds
            // to the reference.
            const int32_t ix = static_cast<int32_t>(sx), iy = static_cast<int32_t>(sy);
            const double fx = sx - ix, fy = sy - iy;
            const double v = (1 - fy) * ((1 - fx) * tex.At(ix, iy) + fx * tex.At(ix + 1, iy)) +
                             fy * ((1 - fx) * tex.At(ix, iy + 1) + fx * tex.At(ix + 1, iy + 1));
            return static_cast<uint8_t>(v + 0.5);
        });
        TMotionSearchConfig config;
        // The displacement varies across the picture and is rarely a whole pixel, so half-pel
        // refinement is wanted for every speed.
        config.AlwaysHalfPel = 1;
        const TSearchRun run = RunSearches(set, set.Table(), speed, false, 1, 0,
                                           field_search_mode::kAuto, config);
        CheckResultsConsistent(set, 1, 0, run, false, speed == 4);
        TTrueMotionScore score;
        for (size_t i = 0; i < run.frame.size(); ++i) {
            const int32_t x = static_cast<int32_t>(i % 11) * 16;
            const int32_t y = static_cast<int32_t>(i / 11) * 16;
            // Scales the macroblock's centre about the picture's centre, goes back to its corner
            // and doubles the result. This is a position in the reference, not a vector: x = 0
            // gives 88 - 76.92 - 8 = 3.08 pixels, so hx = 6.
            const int32_t hx = static_cast<int32_t>(std::lround(
                2 * (cx + (x + 8 - cx) / kScale - 8)));
            const int32_t hy = static_cast<int32_t>(std::lround(
                2 * (cy + (y + 8 - cy) / kScale - 8)));
            // The limits are the last positions where a whole macroblock fits, 176 - 16 and 144 -
            // 16, in half pels. At a scale of 1.04 positions move towards the centre and none is
            // dropped; a scale below 1 would push border ones outside.
            if (hx < 0 || hy < 0 || hx > 2 * 160 || hy > 2 * 128) continue;
            ++score.checked;
            const int32_t known = FrameVectorCost(set, 1, 0, x, y, hx, hy);
            // The increment runs only when the result is dearer than the known motion, and its old
            // value of 0 lets just the first such macroblock be recorded.
            if (run.frame[i].Cost > known && score.worse++ == 0) {
                score.firstWorse = testing::PrintToString(x) + "," + testing::PrintToString(y);
            }
        }
        ExpectKnownMotionFound(score, false);
    }
}

// A field class in kFrameOnly mode must find frame motion as well as a frame class does and report
// no field match.
TEST(MotionSearchTest, FieldClassesSearchFramesLikeTheirFrameParts) {
    TTexture tex(320, 320, 7, 3);
    for (uint8_t speed = 0; speed < 8; ++speed) {
        SCOPED_TRACE(static_cast<int>(speed));
        TPictureSet set(176, 144, true);
        // Within the reach of Fast (3 pixels), on the zoom grid for the others.
        const bool fast = GetMotionSearchClass(speed, true).GetBufferClass().Kind == 0;
        // In half pels: 4,4 is 2 pixels each way for speeds 0, 6 and 7, and 16,-8 is 8 and -4
        // pixels for the rest.
        const int32_t hx = fast ? 4 : 16;
        const int32_t hy = fast ? 4 : -8;
        BuildMovingSet(set, tex, hx, hy, 0);
        TMotionSearchConfig config;
        const TSearchRun run = RunSearches(set, set.Table(), speed, true, 1, 0,
                                           field_search_mode::kFrameOnly, config);
        CheckResultsConsistent(set, 1, 0, run, false, false);
        for (size_t i = 0; i < run.frame.size(); ++i) {
            // A cost of -1 marks a field result as absent, so a reader must test for it before
            // comparing costs.
            ASSERT_EQ(run.top[i].Cost, -1);
            ASSERT_EQ(run.bottom[i].Cost, -1);
        }
        ExpectKnownMotionFound(ScoreAgainstTrueFrameMotion(set, 1, 0, run, hx, hy), false);
    }
}

// Without motion or noise both pictures are identical, so the zero vector costs 0 and nothing can
// beat it; a strategy that moves away on a tie would be caught here.
TEST(MotionSearchTest, StillPicturesGiveZeroVectorsWithoutRefinement) {
    TTexture tex(320, 320, 3, 3);
    for (uint8_t speed = 0; speed < 8; ++speed) {
        for (bool field : {false, true}) {
            SCOPED_TRACE(testing::Message() << "speed " << int(speed) << " field " << field);
            TPictureSet set(96, 64, field);
            BuildMovingSet(set, tex, 0, 0, 0);
            TMotionSearchConfig config;
            config.AlwaysHalfPel = 1;  // a zero cost is never refined, even so
            const TSearchRun run = RunSearches(set, set.Table(), speed, field, 1, 0,
                                               field_search_mode::kAuto, config);
            for (size_t i = 0; i < run.frame.size(); ++i) {
                // 96 pixels make six macroblocks a row.
                const int32_t x = static_cast<int32_t>(i % 6) * 16;
                const int32_t y = static_cast<int32_t>(i / 6) * 16;
                ASSERT_EQ(run.frame[i].Cost, 0);
                ASSERT_EQ(run.frame[i].VectorX, 0);
                ASSERT_EQ(run.frame[i].VectorY, 0);
                ASSERT_EQ(run.frame[i].PosX, x);
                ASSERT_EQ(run.frame[i].PosY, y);
                if (field) {
                    ASSERT_EQ(run.top[i].Cost, -1);  // below every field threshold
                }
            }
        }
    }
}

// In mode 3 the field classes must leave all three results as they were, so each cost still holds
// the kUntouched marker.
TEST(MotionSearchTest, FieldModeThreeWritesNothing) {
    TTexture tex(320, 320, 3, 3);
    TPictureSet set(64, 64, true);
    BuildMovingSet(set, tex, 4, 2, 0);
    TMotionSearchConfig config;
    for (uint8_t speed = 0; speed < 8; ++speed) {
        SCOPED_TRACE(static_cast<int>(speed));
        const TSearchRun run = RunSearches(set, set.Table(), speed, true, 1, 0, 3, config);
        for (const auto* results : {&run.frame, &run.top, &run.bottom}) {
            for (const TMotionSearchResult& r : *results) ASSERT_EQ(r.Cost, kUntouched);
        }
    }
}

TEST(MotionSearchTest, CornerMacroblocksNeverLeaveThePicture) {
    TTexture tex(320, 320, 9, 3);
    // Speeds 6 and 7 are left out because they return the same class objects as speed 0.
    for (uint8_t speed = 0; speed < 6; ++speed) {
        for (bool field : {false, true}) {
            SCOPED_TRACE(testing::Message() << "speed " << int(speed) << " field " << field);
            // Motion pointing out of every corner in turn.
            for (auto [hx, hy] : {std::pair{-12, -12}, std::pair{12, 12}, std::pair{-11, 13}}) {
                // At 64 x 48 there are 4 x 3 macroblocks, and all but two touch an edge. The known
                // motion is not scored, as it can lie outside the picture: at -12 half pels the
                // first column would match 6 pixels left of it.
                TPictureSet set(64, 48, field);
                BuildMovingSet(set, tex, hx, hy, 0);
                TMotionSearchConfig config;
                // A half-pel position also reads the neighbouring column or row, so refinement at
                // the right and bottom edges is where a search could step outside.
                config.AlwaysHalfPel = 1;
                const TSearchRun run = RunSearches(set, set.Table(), speed, field, 1, 0,
                                                   field ? field_search_mode::kFieldsOnly
                                                         : field_search_mode::kAuto,
                                                   config);
                CheckResultsConsistent(set, 1, 0, run, field, speed == 4 && !field);
            }
        }
    }
}

}  // namespace
