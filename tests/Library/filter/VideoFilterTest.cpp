// The video filter chain: dirty tracking, the program it hands the machine, deinterlace field
// order, the difference measurements and their reuse, the scene-change decision and the
// vocabulary tables.
#include "Library/filter/VideoFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "Library/base/CPUFeatures.h"
#include "tests/Library/filter/ColorTestUtil.h"

namespace {

// Drives the filter chain with small 24-bit pictures, mostly random ones from fixed seeds, and
// checks both the pixels and the program that was compiled. Settings go in through setters or
// public fields. Process then recompiles if something changed, edits the picture in place and
// writes its measurements into the request, so tests hand it a copy when they need the original
// later. Neighbouring frames are passed by pointer in the same request. The closing tests call
// DetectSceneChange, which carries a running average between calls, and the name and value tables
// directly, without a filter.
void FillRandom(TDIB& dib, std::mt19937& rng, int lo = 0, int hi = 255) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int32_t y = 0; y < dib.Height(); ++y)
        for (int32_t x = 0; x < dib.Width() * 3; ++x) dib.ScanLine(y)[x] = uint8_t(d(rng));
}

// Collects rows in ScanLine order and takes just Width x 3 bytes of each, so neither row padding
// nor the order of rows in memory affects a comparison.
std::vector<uint8_t> Pixels(const TDIB& dib) {
    std::vector<uint8_t> v;
    for (int32_t y = 0; y < dib.Height(); ++y)
        v.insert(v.end(), dib.ScanLine(y), dib.ScanLine(y) + dib.Width() * 3);
    return v;
}

// The view borrows the bitmap's memory, so the bitmap has to outlive it and must not be resized
// meanwhile.
filter::TFilterImage View(TDIB& dib) {
    return filter::TFilterImage{dib.TopPBits(), dib.Width(), dib.Height(), dib.NextLine()};
}

TEST(VideoFilter, RecompilesOnlyWhenASettingChanges) {
    TVideoFilter f;
    EXPECT_TRUE(f.Dirty());
    TDIB dib;
    dib.SetSize(16, 8, 24);
    TVideoFilter_ProcessRequest r;
    f.Process(dib, r);
    EXPECT_FALSE(f.Dirty());

    TVideoFilter_ColorCorrectionList list = {
        filtertest::Step(VideoFilter_ColorCorrection_ColorSpace_RGB, VideoFilter_ColorCorrection_Method_Brightness, 10, 20, 30)};
    f.SetColorCorrectionList(list);
    EXPECT_TRUE(f.Dirty());
    // Clears the flag again, so that the repeated settings below are tested against a compiled
    // chain. Noise reduction 0 and edge field false are the initial values.
    f.Process(dib, r);
    f.SetColorCorrectionList(list);
    f.SetNoiseReduction(0);
    f.SetEdgePowerField(false);
    EXPECT_FALSE(f.Dirty()) << "equal values leave the chain compiled";
    // A single number inside one entry is enough to count as a change. The filter must therefore
    // compare against its own copy of the list, not against the caller's object.
    list[0].Values[2] = 31;
    f.SetColorCorrectionList(list);
    EXPECT_TRUE(f.Dirty());
    f.Process(dib, r);
    // The list alone marks the chain dirty, even though ghost reduction has not been switched on.
    f.SetGhostReductionList({TVideoFilter_GhostReduction{}});
    EXPECT_TRUE(f.Dirty());
}

// Both neighbours are supplied, so the -1 results, meaning not measured, come from measurement
// being off by default and not from missing frames.
TEST(VideoFilter, InitialSettingsChangeAndMeasureNothing) {
    std::mt19937 rng(2);
    TDIB dib, prev, next;
    for (TDIB* d : {&dib, &prev, &next}) {
        d->SetSize(40, 20, 24);
        FillRandom(*d, rng);
    }
    const auto before = Pixels(dib);
    TVideoFilter f;
    TVideoFilter_ProcessRequest r;
    r.Frame = 3;
    r.Previous = &prev;
    r.Next = &next;
    f.Process(dib, r);
    EXPECT_EQ(before, Pixels(dib));
    EXPECT_EQ(-1, r.DiffPrevious);
    EXPECT_EQ(-1, r.DiffNext);
    EXPECT_FALSE(f.Machine().HasSteps());
}

TEST(VideoFilter, ColourAndFilterSettingsReachTheMachine) {
    TVideoFilter f;
    f.SetColorCorrectionEnabled(true);
    // User brightness 255 (and beyond, clamped) is 1.0: every pixel becomes white.
    f.SetColorCorrectionList({filtertest::Step(VideoFilter_ColorCorrection_ColorSpace_RGB,
                                               VideoFilter_ColorCorrection_Method_Brightness, 255, 300, 255)});
    // Set after the colour list, but the compiled program puts noise reduction first, then edge
    // power, then colour. The order of setter calls has no influence on the order of steps.
    f.SetNoiseReduction(20);
    f.SetNoiseReductionRange(2);
    f.SetEdgePowerX(5);
    TDIB dib;
    dib.SetSize(12, 6, 24);
    TVideoFilter_ProcessRequest r;
    f.Process(dib, r);
    for (uint8_t b : Pixels(dib)) ASSERT_EQ(255, b);
    const auto& steps = f.Machine().Steps();
    ASSERT_EQ(3u, steps.size());
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Filter_NoiseReduction, steps[0].Method);
    // The range of 2 arrives as it is, whereas colour values are divided by 255 on their way into
    // the step.
    EXPECT_EQ(2.0L, steps[0].Values[1]);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Filter_EdgePower, steps[1].Method);
    EXPECT_EQ(1.0L, steps[2].Values[1]) << "clamped to 255, then 255 / 255";
}

TEST(VideoFilter, GhostEntriesBecomeFilterSteps) {
    const float map[3] = {0.5f, 1.0f, 0.25f};
    TVideoFilter_GhostReduction edge, line, off;
    edge.Enabled = true;
    edge.Method = VideoFilter_GhostReduction_Edge;
    edge.Offset = -4, edge.Scale = 30, edge.Blur = 2;
    line.Enabled = true;
    line.Method = VideoFilter_GhostReduction_VerticalLine;
    line.Scale = -100, line.LineMap = map, line.LineCount = 3;
    // A copy of a valid entry with just Enabled cleared, so its absence from the program can have
    // no other cause.
    off = edge;
    off.Enabled = false;
    TVideoFilter f;
    f.SetGhostReductionList({edge, off, line});
    TDIB dib;
    dib.SetSize(8, 4, 24);
    TVideoFilter_ProcessRequest r;
    f.Process(dib, r);
    EXPECT_FALSE(f.Machine().HasSteps()) << "ghost reduction is off";
    // The switch for the whole list works on top of each entry's own flag. Turning it on makes the
    // next Process recompile: three entries then give two steps, in list order without a gap.
    f.SetGhostReductionEnabled(true);
    f.Process(dib, r);
    const auto& steps = f.Machine().Steps();
    ASSERT_EQ(2u, steps.size());
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge, steps[0].Method);
    EXPECT_EQ(-4.0L, steps[0].Values[0]);
    EXPECT_EQ(2.0L, steps[0].Values[2]);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Filter_GhostReduction_VerticalLine, steps[1].Method);
    EXPECT_EQ(-100, steps[1].LinePower);
    // This compares addresses: the step points at the caller's array and holds no copy. The array
    // must stay alive for as long as the filter may run with this list.
    EXPECT_EQ(map, steps[1].LineMap);
    EXPECT_EQ(3, steps[1].LineCount);
}

// Bottom-up and top-down bitmaps with the same rows give the same rows through every stage.
TEST(VideoFilter, RowOrderOfTheBitmapDoesNotMatter) {
    std::mt19937 rng(8);
    TDIB up[3], down[3];
    for (int i = 0; i < 3; ++i) {
        up[i].SetSize(40, 16, 24, false);
        down[i].SetSize(40, 16, 24, true);
        FillRandom(up[i], rng, 30, 200);
        // ScanLine(y) names the same picture row in either storage order, so the two sets show
        // identical pictures laid out differently in memory.
        for (int32_t y = 0; y < 16; ++y) std::memcpy(down[i].ScanLine(y), up[i].ScanLine(y), 40 * 3);
    }
    // Each run gets a new filter, so no measurement or compiled program carries over. The settings
    // combine temporal noise reduction, edges in both directions, colour and a deinterlace type,
    // so a stage that stepped through rows the wrong way would make the results differ.
    auto run = [](TDIB* frames) {
        TVideoFilter f;
        f.SetNoiseReduction3D(30);
        f.SetEdgePowerX(20);
        f.SetEdgePowerY(-10);
        f.SetColorCorrectionEnabled(true);
        f.SetColorCorrectionList({filtertest::Step(VideoFilter_ColorCorrection_ColorSpace_YUV,
                                                   VideoFilter_ColorCorrection_Method_Gamma, 40, 10, -10)});
        f.Deinterlace = VideoFilter_Deinterlace_TopFieldEx;
        f.TopFieldFirst = true;
        f.MeasureDifferences = true;
        TDIB picture;
        picture.Assign(frames[1]);
        TVideoFilter_ProcessRequest r;
        r.Frame = 1;
        r.Previous = &frames[0];
        r.Next = &frames[2];
        f.Process(picture, r);
        return std::make_pair(Pixels(picture), r.DiffNext);
    };
    const auto a = run(up), b = run(down);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    // Guards against a chain that does nothing, for which the two comparisons above would pass as
    // well.
    EXPECT_NE(Pixels(up[1]), a.first);
}

TEST(VideoFilter, BottomFieldFirstExchangesTopAndBottom) {
    std::mt19937 rng(4);
    TDIB source;
    source.SetSize(24, 10, 24);
    FillRandom(source, rng);
    TDIB a, b;
    a.Assign(source);
    b.Assign(source);
    TVideoFilter swapped, plain;
    // With the bottom field first, a request for the top type must behave like the bottom type
    // with the top field first. Two separate filters run on copies of one source, so the outputs
    // can be compared directly.
    swapped.Deinterlace = VideoFilter_Deinterlace_TopField;
    swapped.TopFieldFirst = false;
    plain.Deinterlace = VideoFilter_Deinterlace_BottomField;
    plain.TopFieldFirst = true;
    TVideoFilter_ProcessRequest r1, r2;
    swapped.Process(a, r1);
    plain.Process(b, r2);
    EXPECT_EQ(Pixels(b), Pixels(a));
    EXPECT_NE(Pixels(source), Pixels(a));
    // Rows count from the top of the bottom-up bitmap: the Bottom type rebuilds rows 0, 2, ...
    EXPECT_EQ(0, std::memcmp(source.ScanLine(1), a.ScanLine(1), 24 * 3));
    EXPECT_NE(0, std::memcmp(source.ScanLine(2), a.ScanLine(2), 24 * 3));
}

TEST(VideoFilter, DifferencesOfConsecutiveFramesAreReused) {
    std::mt19937 rng(6);
    std::vector<TDIB> frames(9);
    for (size_t i = 0; i < frames.size(); ++i) {
        frames[i].SetSize(64, 48, 24);
        // The upper limit grows from 40 for frame 0 to 240 for frame 8, so neighbouring pairs
        // differ by different amounts and a mixed-up measurement is noticed.
        FillRandom(frames[i], rng, 0, 40 + 25 * int(i));
    }
    TDIB black;
    black.SetSize(64, 48, 24);
    // Uses the kernel set for the CPU flags in force, to get the expected values outside the
    // filter.
    const auto diff = [&](TDIB& a, TDIB& b) {
        return filter::ImageDifference(View(a), View(b), filter::DeinterlaceKernelSet(ActiveCPUFlags()));
    };
    TVideoFilter f;
    f.MeasureDifferences = true;
    struct TCase {
        int frame;
        int32_t wantPrevious, wantNext;
    } cases[] = {
        {5, diff(frames[5], black), diff(frames[5], frames[6])},
        {6, diff(frames[5], frames[6]), diff(frames[6], frames[7])},  // the previous pair reused
        {7, diff(frames[6], frames[7]), diff(frames[7], frames[8])},
        {5, diff(frames[5], black), diff(frames[5], frames[6])},  // a jump measures afresh
    };
    // One filter serves all cases, and their order matters: frame 6 directly after 5 takes over
    // the value stored as 5's next difference. Going from 7 back to 5 breaks the sequence, so the
    // previous picture is really measured again.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.frame);
        TDIB picture;
        picture.Assign(frames[size_t(c.frame)]);
        TVideoFilter_ProcessRequest r;
        r.Frame = c.frame;
        // Reuse is decided by the frame number and not by looking at the picture. A caller that
        // numbers frames consecutively but passes another previous picture gets the stored value.
        r.Previous = &black;  // differs from the frame before, so reuse shows
        r.Next = &frames[size_t(c.frame) + 1];
        f.Process(picture, r);
        EXPECT_EQ(c.wantPrevious, r.DiffPrevious);
        EXPECT_EQ(c.wantNext, r.DiffNext);
        EXPECT_EQ(16 * 12, r.CellArea);
    }
    // Without this inequality the case for frame 6 could not tell a reused value from a fresh
    // measurement against black.
    EXPECT_NE(diff(frames[6], black), diff(frames[5], frames[6]));
}

TEST(VideoFilter, NeighbourNeeds) {
    TVideoFilter f;
    TVideoFilter_ProcessRequest r;
    f.GetNeighbourNeeds(r);
    EXPECT_FALSE(r.NeedsPrevious || r.NeedsNext);
    // The type in the request counts here, while the filter's own Deinterlace field is still at
    // its initial value.
    r.Deinterlace = VideoFilter_Deinterlace_DoubleEx;
    f.GetNeighbourNeeds(r);
    EXPECT_TRUE(r.NeedsPrevious && r.NeedsNext);
    r.Deinterlace = VideoFilter_Deinterlace_Double;
    f.SetNoiseReduction3D(10);
    f.GetNeighbourNeeds(r);
    EXPECT_TRUE(r.NeedsPrevious);
    EXPECT_EQ(1, f.GetPrevFrameCount());
    // Temporal noise reduction is switched off again so that the deinterlace type alone decides
    // the frame counts. These go by the filter's own field and take no request.
    f.SetNoiseReduction3D(0);
    f.Deinterlace = VideoFilter_Deinterlace_TopField;
    EXPECT_EQ(0, f.GetNextFrameCount());
    f.Deinterlace = VideoFilter_Deinterlace_BottomFieldEx_Anime2;
    EXPECT_EQ(1, f.GetNextFrameCount());
}

TEST(DetectSceneChange, Decisions) {
    // The steady run before each case uses 10 for both differences and an area of 1000. Higher
    // sensitivity lowers the bar: 600 is reported at 150, while 990 is not enough at 100. A next
    // difference of 4000 against 5000 is too close to count as a cut.
    struct TCase {
        const char* name;
        int32_t sensitivity;
        int32_t p, n;
        bool want;
    } cases[] = {
        {"a cut", 100, 5000, 100, true},
        {"next not measured", 100, 5000, -1, false},
        {"next as different as previous", 100, 5000, 4000, false},
        {"below the area threshold", 100, 990, 10, false},
        {"sensitivity 200 acts as 150", 200, 600, 10, true},
        {"sensitivity 150", 150, 600, 10, true},
        {"sensitivity -5 acts as 0", -5, 3050, 0, true},
        {"sensitivity 0", 0, 3100, 10, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs its own state, since the average left by the previous case would shift
        // the decision.
        TVideoFilter_SceneChangeState state;
        // A steady run: small differences keep the average low.
        for (int32_t frame = 1; frame <= 20; ++frame)
            EXPECT_FALSE(DetectSceneChange(frame, {10, 10, 1000}, c.sensitivity, state));
        EXPECT_EQ(c.want, DetectSceneChange(21, {c.p, c.n, 1000}, c.sensitivity, state));
        // Stepping back restarts: the average starts at 8 x P, so nothing is reported.
        EXPECT_FALSE(DetectSceneChange(5, {c.p, c.n, 1000}, c.sensitivity, state));
        // After the restart the stored average is 0.8 of the starting value. For a previous
        // difference of 5000 that is 8 x 5000 = 40000, stored as 32000, whatever the sensitivity.
        EXPECT_EQ(int32_t(8 * c.p * 0.8L), state.Average);
    }
}

TEST(VideoFilterNames, TablesAndValueConversion) {
    EXPECT_EQ("Even field (adaptation)", DeinterlaceTypeName(VideoFilter_Deinterlace_TopFieldEx));
    EXPECT_EQ("Even-Odd field (field, animation adaptation 2)",
              DeinterlaceTypeName(VideoFilter_Deinterlace_Field_TopBottomFieldEx_Anime2));
    EXPECT_EQ("Basic setting", ColorSpaceName(VideoFilter_ColorCorrection_ColorSpace_Easy));
    EXPECT_EQ("Ghost erase-Vertical ghost",
              ColorCorrectionMethodName(VideoFilter_ColorCorrection_Method_Filter_GhostReduction_VerticalLine));

    TVideoFilter_ColorCorrection_ParamsInfo info;
    GetColorCorrectionParamsInfo(VideoFilter_ColorCorrection_ColorSpace_CMYK,
                                 VideoFilter_ColorCorrection_Method_Gamma, info);
    // Stops the test before Params[3] is read if fewer entries were filled in. The same info
    // object is used for the next query, which has to bring the count down to 3.
    ASSERT_EQ(4, info.Count);
    EXPECT_EQ("K", info.Params[3].Name);
    EXPECT_EQ(511, info.Params[3].Max);
    GetColorCorrectionParamsInfo(VideoFilter_ColorCorrection_ColorSpace_RGB,
                                 VideoFilter_ColorCorrection_Method_0_255_Map, info);
    ASSERT_EQ(3, info.Count);
    EXPECT_EQ("High", info.Params[1].Name);
    EXPECT_EQ(63, info.Params[1].Max);
    EXPECT_EQ(-255, info.Params[2].Min);

    // 600 is limited to 255 and becomes 1.0, and -300 is limited to -255 and becomes -1.0. Gamma
    // is shifted by one: 255 gives 1 + 255 / 255 = 2.0.
    const long double values[5] = {600, 0, 255, -300, 511};
    long double params[5], back[5];
    ColorCorrectionValuesToParams(VideoFilter_ColorCorrection_ColorSpace_Easy,
                                  VideoFilter_ColorCorrection_Method_Easy, values, params, true);
    EXPECT_EQ(1.0L, params[0]) << "clamped to 255";
    EXPECT_EQ(1.0L, params[2] - 1) << "gamma 255 is 2.0";
    EXPECT_EQ(-1.0L, params[3]);
    ColorCorrectionParamsToValues(VideoFilter_ColorCorrection_ColorSpace_Easy,
                                  VideoFilter_ColorCorrection_Method_Easy, params, back);
    // A tolerance is used because the trip to 2.0 and back goes through floating-point division
    // and multiplication.
    EXPECT_NEAR(255.0, double(back[2]), 1e-9);
    // The -900 lies far outside the colour range, to show that filter methods skip the limit of
    // 255 and the division. Blur still has a limit of its own.
    const long double ghost[5] = {-900, 100, 9, 0, 0};
    ColorCorrectionValuesToParams(VideoFilter_ColorCorrection_ColorSpace_Filter,
                                  VideoFilter_ColorCorrection_Method_Filter_GhostReduction_Edge, ghost, params, true);
    EXPECT_EQ(-900.0L, params[0]) << "filter values pass unscaled";
    EXPECT_EQ(5.0L, params[2]) << "blur above 5 clamps to 5";
}

}  // namespace
