// The colour-correction machine: expansion and no-op rules, tables, the generators' folding and
// jump forms, code pages and constant pools that grow, the filter steps, the temporal-noise
// frame cache and the progress totals.
#include "Library/filter/ColorCorrectionMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>

#include "Library/base/CPUFeatures.h"
#include "Library/dsp/PixelDispatch.h"
#include "tests/Library/filter/ColorTestUtil.h"
#include "tests/Library/filter/FilterTestUtil.h"

using filtertest::Step;
using filtertest::TPicture;

namespace {

constexpr auto RGB = VideoFilter_ColorCorrection_ColorSpace_RGB;
constexpr auto YUV = VideoFilter_ColorCorrection_ColorSpace_YUV;
constexpr auto CMYK = VideoFilter_ColorCorrection_ColorSpace_CMYK;
constexpr auto HSV = VideoFilter_ColorCorrection_ColorSpace_HSV;
constexpr auto Easy = VideoFilter_ColorCorrection_ColorSpace_Easy;
constexpr auto Filter = VideoFilter_ColorCorrection_ColorSpace_Filter;

// AddStep turns one user step into zero or more machine steps. A step that changes nothing, or
// whose method its colour space does not offer, must add none, so that HasSteps can tell an idle
// machine from a working one.
TEST(ColorCorrectionExpansion, StepsAppendedPerUserStep) {
    // A brightness of 0.5 has an effect of its own, so only the cleared flag can explain the
    // expected count of 0.
    auto disabled = Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.5, 0.5, 0.5);
    disabled.Enabled = false;
    // The values are in machine units, where gamma is neutral at 1 and brightness and contrast at
    // 0. That is why the idle Easy step has a 1 in its third value. Changes below a small
    // tolerance are dropped: 0.0009 adds no step, while 0.002 does, even in the fourth value,
    // which CMYK uses for K.
    struct TCase {
        const char* name;
        TVideoFilter_ColorCorrection step;
        size_t steps;
    } cases[] = {
        {"brightness 0", Step(RGB, VideoFilter_ColorCorrection_Method_Brightness), 0},
        {"contrast 0", Step(RGB, VideoFilter_ColorCorrection_Method_Contrast), 0},
        {"gamma 0", Step(RGB, VideoFilter_ColorCorrection_Method_Gamma, 1, 1, 1), 0},
        {"disabled", disabled, 0},
        {"chroma RGB", Step(RGB, VideoFilter_ColorCorrection_Method_Chroma, 0.5), 0},
        {"chroma CMYK", Step(CMYK, VideoFilter_ColorCorrection_Method_Chroma, 0.5), 0},
        {"hue RGB", Step(RGB, VideoFilter_ColorCorrection_Method_Hue, 0.5), 0},
        {"Easy method in RGB", Step(RGB, VideoFilter_ColorCorrection_Method_Easy, 0.5, 0.5), 0},
        {"brightness in Easy", Step(Easy, VideoFilter_ColorCorrection_Method_Brightness, 0.5), 0},
        {"chroma YUV", Step(YUV, VideoFilter_ColorCorrection_Method_Chroma, 0.5), 1},
        {"hue HSV", Step(HSV, VideoFilter_ColorCorrection_Method_Hue, 0.5), 1},
        {"brightness 0.002 on K", Step(CMYK, VideoFilter_ColorCorrection_Method_Brightness, 0, 0, 0, 0.002), 1},
        {"brightness 0.0009", Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.0009), 0},
        {"descale", Step(RGB, VideoFilter_ColorCorrection_Method_DescaleCCIR601, 0.1, 0.1), 2},
        {"luminance clipping", Step(HSV, VideoFilter_ColorCorrection_Method_LowHigh_Clip, 0.1, 0.9), 2},
        {"Easy", Step(Easy, VideoFilter_ColorCorrection_Method_Easy, 0.1, 0.2, 1.3, 0.4, 0.5), 4},
        {"Easy at defaults", Step(Easy, VideoFilter_ColorCorrection_Method_Easy, 0, 0, 1, 0, 0), 0},
        {"filter step", Step(Filter, VideoFilter_ColorCorrection_Method_Filter_EdgePower), 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case, since AddStep appends to the list that is already there.
        TColorCorrectionMachine m;
        m.AddStep(c.step);
        EXPECT_EQ(c.steps, m.Steps().size());
        EXPECT_EQ(c.steps > 0, m.HasSteps());
    }
}

// Follows one Easy step with five different values into its four machine steps, so a value that
// lands in the wrong step or channel shows up.
TEST(ColorCorrectionExpansion, MachineStepsCarryTheExpandedValues) {
    TColorCorrectionMachine m;
    m.AddStep(Step(Easy, VideoFilter_ColorCorrection_Method_Easy, 0.1L, 0.2L, 1.3L, 0.4L, 0.5L));
    ASSERT_EQ(4u, m.Steps().size());
    const auto& s = m.Steps();
    EXPECT_EQ(RGB, s[0].ColorSpace);
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Brightness, s[0].Method);
    // The single brightness value is spread over the three colour channels; the third one is
    // looked at here.
    EXPECT_EQ(0.1L, s[0].Values[2]);
    EXPECT_EQ(1.0L, s[0].Values[3]) << "values beyond the channels hold 1";
    // Machine steps hold contrast as a factor, not as an offset from neutral: 0.2 becomes 1.2.
    EXPECT_EQ(0.2L + 1, s[1].Values[0]);
    EXPECT_EQ(1.3L, s[2].Values[1]);
    // The red value scales V, the blue value U.
    EXPECT_EQ(YUV, s[3].ColorSpace);
    EXPECT_EQ(1.0L, s[3].Values[0]);
    // The last two user values land swapped: the fifth, 0.5, becomes the factor 1.5 at index 1,
    // and the fourth, 0.4, becomes 1.4 at index 2.
    EXPECT_EQ(0.5L + 1, s[3].Values[1]);
    EXPECT_EQ(0.4L + 1, s[3].Values[2]);
    // The user step had Enabled set, yet the expanded one has it cleared, so the flag cannot be
    // used to tell which entries of Steps() count.
    EXPECT_FALSE(s[3].Enabled);

    m.Clear();
    EXPECT_FALSE(m.HasSteps());
    // Low + high within 0.001 of 1: luminance factor 0, not a division by zero.
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_0_255_Map, 0.6L, 0.4L, 0));
    ASSERT_EQ(2u, m.Steps().size());
    EXPECT_EQ(VideoFilter_ColorCorrection_Method_Contrast_0, m.Steps()[1].Method);
    EXPECT_EQ(0.0L, m.Steps()[1].Values[0]);
    // The zero factor of the first value does not spread to the second, which gets the neutral 1.
    EXPECT_EQ(1.0L, m.Steps()[1].Values[1]);
}

TEST(ColorCorrectionTables, SizesSharingAndReuse) {
    TColorCorrectionMachine m;
    m.CPUFlags = 0;
    m.PreviewMode = true;
    // Gamma 1 in the middle channel is neutral and needs no table. The two channels at 1.5 ask for
    // the same one, so a count of 1 shows both that the neutral channel was skipped and that the
    // others share.
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Gamma, 1.5, 1, 1.5));
    m.Compile();
    ASSERT_EQ(1u, m.TableCount()) << "two channels with one parameter share a table";
    EXPECT_EQ(1024u, m.Table(0).Data.size());
    EXPECT_EQ(0, m.Table(0).Data[0]);
    // Kept only to compare addresses: an unchanged address after the second Compile shows that the
    // table's storage was not replaced. It must not be read once the table is dropped below.
    const uint16_t* data = m.Table(0).Data.data();
    m.Compile();
    ASSERT_EQ(1u, m.TableCount());
    EXPECT_EQ(data, m.Table(0).Data.data()) << "a recompile reuses the table";

    // Leaving preview mode changes the table size from 1024 to 65536 entries, so the same gamma
    // may not reuse the old table.
    m.PreviewMode = false;
    m.Compile();
    ASSERT_EQ(1u, m.TableCount()) << "the preview table is dropped, a full one built";
    EXPECT_EQ(65536u, m.Table(0).Data.size());
    EXPECT_EQ(0, m.Table(0).Data[0]);
    // Gamma above 1 raises mid tones.
    EXPECT_GT(int16_t(m.Table(0).Data[8192]), 8192);

    m.Clear();
    // Brightness is carried out as an addition and asks for no table, so the gamma table has no
    // user left after this Compile.
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.5));
    m.Compile();
    EXPECT_EQ(0u, m.TableCount()) << "tables no step uses are dropped";
}

TEST(ColorCorrectionTables, ShiftedPreviewEntriesAreIndexes) {
    const auto t = filter::BuildColorTable(VideoFilter_ColorCorrection_Method_Gamma, 1.2L, true, true);
    ASSERT_EQ(1024u, t.size());
    // An entry that serves as an index into another table of 1024 would read past its end from
    // 1024 on.
    for (uint16_t e : t) EXPECT_LT(e, 1024);
    // The threshold of 0.1 is about 1638 on the 16384 scale, so index 1000 lies below it and 16000
    // far above.
    const auto d = filter::BuildColorTable(VideoFilter_ColorCorrection_Method_DarkDown, 0.1L, false, false);
    EXPECT_EQ(0, d[1000]) << "dark values below the threshold go to black";
    // Negative inputs sit in the upper half of the table: -16000 as an unsigned 16-bit index is
    // 49536. Its entry must be the negative of the one at 16000.
    EXPECT_EQ(uint16_t(-int16_t(d[16000])), d[uint16_t(-16000)]) << "odd function";
}

TEST(ColorCorrectionHsv, GreyAndZeroSaturation) {
    // Both ends of the range and the two values on either side of its middle, where a rounding
    // slip or a switch of formula would show.
    for (int32_t grey : {0, 5000, 8191, 8192, 16383}) {
        SCOPED_TRACE(grey);
        int32_t h = grey, s = grey, l = grey;
        RGBToHSV(h, s, l);
        EXPECT_EQ(0, h);
        EXPECT_EQ(0, s);
        EXPECT_EQ(grey, l);
        // The conversion works in place: the three arguments go in as hue, saturation and
        // lightness and come out as red, green and blue. With saturation 0 the arbitrary hue 12345
        // must have no influence.
        int32_t r = 12345, g = 0, b = grey;
        HSVToRGB(r, g, b);
        EXPECT_EQ(grey, r);
        EXPECT_EQ(grey, g);
        EXPECT_EQ(grey, b);
    }
    int32_t r = 16383, g = 0, b = 0;  // pure red: hue 0, full saturation
    RGBToHSV(r, g, b);
    EXPECT_EQ(0, r);
    EXPECT_EQ(16383, g);
    // The third value is the mean of the largest and the smallest channel, rounded down: (16383 +
    // 0) / 2 = 8191. For a grey, both are equal and the mean is the grey itself.
    EXPECT_EQ(8191, b);
}

// Reduces a plan to its operation kinds, so a test can pin the order of operations without their
// constants.
std::vector<filter::TGenericOp::TKind> Kinds(const std::vector<filter::TGenericOp>& ops) {
    std::vector<filter::TGenericOp::TKind> k;
    for (const auto& op : ops) k.push_back(op.Kind);
    return k;
}

TEST(ColorCorrectionGeneric, ConversionsBetweenSpacesGoThroughRgb) {
    using K = filter::TGenericOp;
    // Serves as the planner's source of tables. Brightness and contrast are planned without one,
    // so a null result is enough here.
    const auto none = [](auto, bool, long double) -> const uint16_t* { return nullptr; };
    const TVideoFilter_ColorCorrection yuv = filter::StoredStep(Step(YUV, VideoFilter_ColorCorrection_Method_Brightness, 0.5));
    const TVideoFilter_ColorCorrection cmyk = filter::StoredStep(Step(CMYK, VideoFilter_ColorCorrection_Method_Brightness, 0, 0, 0, 0.5));
    EXPECT_EQ((std::vector<K::TKind>{K::RgbToYuv, K::Add, K::YuvToRgb}), Kinds(filter::PlanGeneric(&yuv, 1, none)));
    // Neighbouring steps in different spaces get no direct conversion: the plan returns to RGB
    // after the first addition and leaves it again for CMYK, which makes six operations out of two
    // steps.
    const TVideoFilter_ColorCorrection both[] = {yuv, cmyk};
    EXPECT_EQ((std::vector<K::TKind>{K::RgbToYuv, K::Add, K::YuvToRgb, K::RgbToCmyk, K::Add, K::CmykToRgb}),
              Kinds(filter::PlanGeneric(both, 2, none)));
}

// Single steps on one pixel through the generated generic routine.
TEST(ColorCorrectionGeneric, BrightnessAndContrastEnds) {
    // The same byte goes into all three channels. Results past either end are clamped, so white
    // stays 255 under added brightness. The expected bytes are those of the fixed-point
    // arithmetic: 160 doubled around 128 gives 191, not the exact 128 + 2 x 32 = 192.
    struct TCase {
        const char* name;
        TVideoFilter_ColorCorrection step;
        uint8_t in, out;
    } cases[] = {
        {"white plus brightness", Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.01, 0.01, 0.01), 255, 255},
        {"brightness 1 on black", Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 1, 1, 1), 0, 255},
        {"brightness -1 on white", Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, -1, -1, -1), 255, 0},
        {"contrast -255 gives the pivot", Step(RGB, VideoFilter_ColorCorrection_Method_Contrast, -1, -1, -1), 10, 128},
        {"contrast 255 doubles around 128", Step(RGB, VideoFilter_ColorCorrection_Method_Contrast, 1, 1, 1), 160, 191},
        {"contrast (0 base) -255 gives 0", Step(RGB, VideoFilter_ColorCorrection_Method_Contrast_0, -1, -1, -1), 200, 0},
        {"low clip 0 on black", Step(RGB, VideoFilter_ColorCorrection_Method_Low_Clip, 0, 0, 0), 0, 0},
        {"high clip 0.5", Step(RGB, VideoFilter_ColorCorrection_Method_High_Clip, 0.5, 0.5, 0.5), 250, 128},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TColorCorrectionMachine m;
        m.CPUFlags = 0;
        m.AddStep(c.step);
        m.Compile();
        ASSERT_EQ(1u, m.CodeInfos().size());
        // Must stop the test rather than just record a failure, because Entry is called below.
        ASSERT_NE(nullptr, m.CodeInfos()[0].Entry);
        uint8_t px[3] = {c.in, c.in, c.in};
        // Rewrites the row in place; the second argument counts pixels, not bytes.
        m.CodeInfos()[0].Entry(px, 1);
        EXPECT_EQ(c.out, px[0]);
        EXPECT_EQ(c.out, px[2]);
    }
}

TEST(ColorCorrectionPaired, BrightnessRunsAreSummedAndChromaContrastFolded) {
    const auto none = [](auto, bool, long double) -> const uint16_t* { return nullptr; };
    using K = filter::TPairedOp;
    // Stores the user steps and plans them as one run. The stored list dies when the lambda
    // returns, so the tests below look only at constants held in the operations themselves.
    const auto plan = [&](std::initializer_list<TVideoFilter_ColorCorrection> steps) {
        std::vector<TVideoFilter_ColorCorrection> stored;
        for (const auto& s : steps) stored.push_back(filter::StoredStep(s));
        return filter::PlanPaired(stored.data(), stored.size(), true, none);
    };
    // Two additions in a row become one with the summed constant: (0.5 + 0.25) x 16384 = 12288.
    // The fourth word belongs to no colour channel and gets 0, so adding leaves it unchanged.
    auto ops = plan({Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.5, 0.5, 0.5),
                     Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.25, 0.25, 0.25)});
    ASSERT_EQ(1u, ops.size());
    EXPECT_EQ(K::Add, ops[0].Kind);
    for (int w = 0; w < 3; ++w) EXPECT_EQ(12288, ops[0].K[0][w]);
    EXPECT_EQ(0, ops[0].K[0][3]);

    // With a neutral Y factor the contrast only scales U and V, so it can be multiplied into the
    // matrix that converts back. Two operations remain: the conversion to YUV and the changed
    // matrix.
    ops = plan({Step(YUV, VideoFilter_ColorCorrection_Method_Contrast, 1, 1.5, 1.5)});
    ASSERT_EQ(2u, ops.size()) << "a final chroma contrast joins the conversion back";
    int16_t plain[3][4];
    filter::PairedYuvToRgb(plain);
    EXPECT_EQ(K::Matrix, ops[1].Kind);
    // 1.771 x 1.5 x 8192 gives 21762 after truncation; without the contrast the same product is
    // 14508.
    EXPECT_EQ(int16_t(1.771L * 1.5L * 8192), ops[1].K[2][1]) << "U column of the blue row";
    EXPECT_NE(plain[2][1], ops[1].K[2][1]);

    // A Y factor of 1.01 is enough to prevent the folding, since Y is scaled around a pivot, which
    // the matrix does not contain. The contrast stays an operation of its own and the matrix back
    // must be the plain one.
    ops = plan({Step(YUV, VideoFilter_ColorCorrection_Method_Contrast, 1.01, 1.5, 1.5)});
    ASSERT_EQ(3u, ops.size());
    EXPECT_EQ(K::Contrast, ops[1].Kind);
    // K[0] holds the pivots and K[1] the factors. Y sits in word 2 here although it is the first
    // value of the step. The pivot 128 is 128 / 256 x 16384 = 8192.
    EXPECT_EQ(8192, ops[1].K[0][2]) << "Y pivots at 128";
    EXPECT_EQ(0, ops[1].K[0][1]) << "U does not pivot";
    EXPECT_EQ(0, std::memcmp(plain, ops[2].K, sizeof plain));

    ops = plan({Step(RGB, VideoFilter_ColorCorrection_Method_Contrast, 2, 2, 2),
                Step(RGB, VideoFilter_ColorCorrection_Method_Contrast, 1.5, 1.5, 1.5)});
    ASSERT_EQ(2u, ops.size()) << "contrasts are not combined";
    // A factor is scaled by 16384, so 2 would need 32768, one more than a signed 16-bit word can
    // hold. Without the limit it would wrap to a negative factor.
    EXPECT_EQ(32767, ops[0].K[1][0]) << "a factor of 2 saturates";
}

TEST(ColorCorrectionJumps, ShortUpTo127BytesNearBeyond) {
    // Distances count from the end of the 2-byte short form, but a near jump counts from its own
    // end. The conditional near form has 6 bytes, so 128 becomes 128 - 4 = 124; the unconditional
    // one has 5, so 128 becomes 125 and -200 becomes -203, stored as 35 FF FF FF. A distance of
    // -128 would fit a signed byte, yet the near form is expected: the limit is 127 both ways.
    struct TCase {
        intptr_t distance;  // from the end of the short form
        int condition;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {127, filter::x86::kJumpLessEqual, {0x7E, 0x7F}},
        {128, filter::x86::kJumpLessEqual, {0x0F, 0x8E, 124, 0, 0, 0}},
        {-127, filter::x86::kJumpLessEqual, {0x7E, 0x81}},
        {-128, filter::x86::kJumpLessEqual, {0x0F, 0x8E, 0x7C, 0xFF, 0xFF, 0xFF}},
        {127, filter::x86::kJumpAlways, {0xEB, 0x7F}},
        {128, filter::x86::kJumpAlways, {0xE9, 125, 0, 0, 0}},
        {-200, filter::x86::kJumpAlways, {0xE9, 0x35, 0xFF, 0xFF, 0xFF}},
        {0, filter::x86::kJumpEqual, {0x74, 0x00}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << " condition " << c.condition);
        const uintptr_t cursor = 0x10000;
        uint8_t out[6] = {};
        // The returned length picks the bytes to compare, and 6 is the longest form, so out has
        // room for each case.
        const size_t n = filter::x86::EncodeJump(out, cursor, cursor + 2 + c.distance, c.condition);
        EXPECT_EQ(c.bytes, std::vector<uint8_t>(out, out + n));
    }
}

// A filter step splits the colour steps around it into separate routines. Two routines need two
// code pages, while the filter between them has an entry in CodeInfos but takes no page.
TEST(ColorCorrectionMachine, CodePagesAreReused) {
    TColorCorrectionMachine m;
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.1, 0.1, 0.1));
    m.AddStep(Step(Filter, VideoFilter_ColorCorrection_Method_Filter_EdgePower, 10));
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.2, 0.2, 0.2));
    m.Compile();
    ASSERT_EQ(3u, m.CodeInfos().size());
    EXPECT_EQ(2u, m.CodePageCount());
    void* first = m.CodeInfos()[0].CodePage;
    EXPECT_NE(first, m.CodeInfos()[2].CodePage);
    EXPECT_TRUE(m.CodeInfos()[1].IsFilter);
    // LastStep is an index into the step list; the filter is the second step and forms a group by
    // itself.
    EXPECT_EQ(1, m.CodeInfos()[1].LastStep);
    m.Clear();
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.3, 0.3, 0.3));
    m.Compile();
    ASSERT_EQ(1u, m.CodeInfos().size());
    // The shorter list needs one page, yet both stay allocated, and the first routine goes into
    // the first page again.
    EXPECT_EQ(2u, m.CodePageCount());
    EXPECT_EQ(first, m.CodeInfos()[0].CodePage);
}

// Long lists: a routine beyond one page and constants beyond the pool's first size.
TEST(ColorCorrectionMachine, LongListsGetMoreRoom) {
    for (uint8_t flags : {uint8_t(0), uint8_t(cpu::kMMX | cpu::kMMXExt), uint8_t(cpu::kMMX)}) {
        SCOPED_TRACE(int(flags));
        TColorCorrectionMachine m;
        m.CPUFlags = flags;
        // Makes 1400 steps in one colour group. The two methods alternate because brightness steps
        // in a row would be summed into one addition and the routine would stay short. AppendStep
        // takes values in machine form, hence contrast factors around 1.
        for (int i = 0; i < 700; ++i) {
            const long double v = 0.01L * (i % 7 + 1);
            m.AppendStep(Step(RGB, VideoFilter_ColorCorrection_Method_Contrast, 1 + v, 1 - v, 1 + v / 2));
            m.AppendStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, -v / 4, v / 4, v / 8));
        }
        m.Compile();
        ASSERT_EQ(1u, m.CodeInfos().size());
        ASSERT_NE(nullptr, m.CodeInfos()[0].Entry);
        // The entry jump is emitted last, so it lies beyond the first page size.
        const auto* page = static_cast<const uint8_t*>(m.CodeInfos()[0].CodePage);
        EXPECT_GT(reinterpret_cast<const uint8_t*>(m.CodeInfos()[0].Entry) - page,
                  ptrdiff_t(TColorCorrectionMachine::kCodePageSize));
        // The growth of the constant pool is checked for the runs with MMX flags; with flags 0
        // only the code size and the resulting pixels are.
        if (flags) {
            EXPECT_GT(m.ConstantSlots(), TColorCorrectionMachine::kConstantSlots);
        }
        std::mt19937 rng(5);
        // The row has 16 marker bytes on either side of its 67 pixels, and want is copied with
        // them, so the final comparison also catches writes outside the pixels. 67 is odd, so a
        // routine that works on pairs of pixels has one left over.
        std::vector<uint8_t> row(67 * 3 + 32, 0x5A);
        for (size_t i = 16; i < 16 + 67 * 3; ++i) row[i] = uint8_t(rng());
        std::vector<uint8_t> want = row;
        m.CodeInfos()[0].Entry(row.data() + 16, 67);
        m.ReferenceRow(0, want.data() + 16, 67);
        EXPECT_EQ(want, row);
    }
}

TEST(ColorCorrectionMachine, ReferencePathWhenForcedAndNarrowPicturesUnchanged) {
    std::mt19937 rng(3);
    TPicture a(9, 4), b(9, 4);
    a.Randomize(rng);
    b = a;
    const auto step = Step(YUV, VideoFilter_ColorCorrection_Method_Contrast, 1.3, 0.7, 1.2);
    TColorCorrectionMachine generated, forced;
    // Has to be set before Compile, which then leaves Entry null; Run takes the reference path for
    // such a group.
    forced.ForceReference = true;
    for (auto* m : {&generated, &forced}) {
        m->AddStep(step);
        m->Compile();
    }
    EXPECT_EQ(nullptr, forced.CodeInfos()[0].Entry);
    EXPECT_NE(nullptr, generated.CodeInfos()[0].Entry);
    generated.Run(a.View(), nullptr, nullptr, 0, false);
    forced.Run(b.View(), nullptr, nullptr, 0, false);
    EXPECT_EQ(a.Bytes(), b.Bytes());

    // A width of 4 is the largest that Run must leave alone; the width of 9 above is processed.
    TPicture narrow(4, 3), copy(4, 3);
    narrow.Randomize(rng);
    copy = narrow;
    generated.Run(narrow.View(), nullptr, nullptr, 0, false);
    EXPECT_EQ(copy.Bytes(), narrow.Bytes()) << "pictures of 4 pixels or less pass unchanged";
}

// Programs a 2D noise step followed by a 3D one and runs it over a short sequence. The 3D step
// needs the 2D result of the previous, current and next frame, so the machine keeps filtered
// frames between runs; progress totals and the fill count show what it reused.
class NoiseCacheTest : public ::testing::Test {
protected:
    static constexpr int32_t kW = 24, kH = 20;
    std::vector<TPicture> frames_;
    int32_t lastDone_ = 0, lastTotal_ = 0;

    void SetUp() override {
        std::mt19937 rng(11);
        // Eight frames, because running frame f also reads f - 1 and f + 1, which makes 1 to 6
        // usable.
        for (int f = 0; f < 8; ++f) {
            frames_.emplace_back(kW, kH);
            frames_.back().Randomize(rng, 60, 140);
        }
    }
    // Rebuilds the whole list each time, even when nothing differs. Whether cached frames survive
    // is up to the machine: a change in front of the 3D step makes them stale, a change behind it
    // does not.
    void Program(TColorCorrectionMachine& m, int strength2d, bool withColourBehind = false) {
        m.Clear();
        m.AddStep(Step(Filter, VideoFilter_ColorCorrection_Method_Filter_NoiseReduction, strength2d, 1));
        m.AddStep(Step(Filter, VideoFilter_ColorCorrection_Method_Filter_NoiseReduction3D, 40, 0));
        if (withColourBehind) m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.1, 0, 0));
        m.Compile();
    }
    // Runs frame F (1..6) and returns the picture.
    TPicture RunFrame(TColorCorrectionMachine& m, int f, bool withPrevious = true) {
        // Run works in place, so it gets a copy; the frames must stay unfiltered because later
        // runs use them as neighbours.
        TPicture cur = frames_[size_t(f)];
        filter::TFilterImage prev = frames_[size_t(f - 1)].View(), next = frames_[size_t(f + 1)].View();
        m.Run(cur.View(), withPrevious ? &prev : nullptr, &next, f, false);
        return cur;
    }
    void Track(TColorCorrectionMachine& m) {
        m.OnProgress = [this](TColorCorrectionMachine*, int32_t done, int32_t total) {
            lastDone_ = done, lastTotal_ = total;
        };
    }
};

TEST_F(NoiseCacheTest, ProgressTotalsAndCacheLifetime) {
    TColorCorrectionMachine m;
    Program(m, 30);
    int32_t done = 0;
    m.OnProgress = [&](TColorCorrectionMachine*, int32_t d, int32_t total) {
        done = d;
        lastTotal_ = total;
    };
    // Totals are in picture heights of 20 rows: 3 means a reported total of 60, and 2 means 40.
    struct TCase {
        const char* name;
        int strength2d;
        bool colourBehind;
        int32_t total;  // in heights
        size_t filled;  // frames kept
    } cases[] = {
        {"first frame: the 2D step for each of three frames", 30, false, 3, 3},
        {"next frame: one new frame and the 3D step", 30, false, 2, 4},
        {"a step behind changed: cache kept", 30, true, 2, 4},
        {"a step in front changed: cache dropped", 31, true, 3, 3},
        {"advancing again", 31, true, 2, 4},
    };
    // Advances by one with each case, so from the second case on two of the three needed frames
    // were filtered in the run before.
    int f = 1;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        Program(m, c.strength2d, c.colourBehind);
        RunFrame(m, f++);
        EXPECT_EQ(c.total * kH, lastTotal_);
        EXPECT_EQ(c.filled, m.NoiseCacheFilled());
    }
    // The working pass of the first frame filters four heights of rows; later ones two. The
    // kernels report before rows 0, 16, ...: the last report of the 3D step comes at its row 16.
    TColorCorrectionMachine fresh;
    Program(fresh, 30);
    fresh.OnProgress = [&](TColorCorrectionMachine*, int32_t d, int32_t) { done = d; };
    RunFrame(fresh, 1);
    // Three 2D passes of 20 rows come first, then the 3D step reports up to its row 16: 60 + 16 =
    // 76.
    EXPECT_EQ(3 * kH + 16, done);
    RunFrame(fresh, 2);
    // Only the new next frame needs its 2D pass, so the last report is 20 + 16 = 36.
    EXPECT_EQ(kH + 16, done);
}

TEST_F(NoiseCacheTest, ColourGroupInFrontCountsNothing) {
    TColorCorrectionMachine m;
    m.AddStep(Step(RGB, VideoFilter_ColorCorrection_Method_Brightness, 0.1, 0, 0));
    m.AddStep(Step(Filter, VideoFilter_ColorCorrection_Method_Filter_NoiseReduction, 30, 1));
    m.Compile();
    // Starts at a value the machine does not report, so the 0 expected below proves that the
    // callback ran.
    lastTotal_ = -1;
    Track(m);
    RunFrame(m, 1);
    EXPECT_EQ(0, lastTotal_);
}

TEST_F(NoiseCacheTest, NeighboursThatAreMissing) {
    TPixelPrimitives primitives{};
    // A machine with default settings tells which CPU flags the tested machines use, so the
    // expected pictures are made with the same kernels.
    TColorCorrectionMachine probe;
    dsp::FillLayerPrimitives(primitives, dsp::LayerForFlags(probe.CPUFlags));
    const auto set = filter::NoiseKernelSet(probe.CPUFlags);
    // Applies the 2D step by itself, with the same strength and second value that Program passes.
    auto reduced2d = [&](int f) {
        TPicture p = frames_[size_t(f)];
        filter::NoiseReduce2D(p.View(), 30, 1, false, primitives, set);
        return p;
    };
    // First frame: no previous picture, so the 3D step blends with the next frame only.
    TColorCorrectionMachine m;
    Program(m, 30);
    TPicture got = RunFrame(m, 1, false);
    TPicture cur = reduced2d(1), next = reduced2d(2), want(kW, kH);
    filter::TFilterImage nextView = next.View();
    filter::NoiseReduce3D(want.View(), cur.View(), nullptr, &nextView, 40, false, false);
    EXPECT_EQ(want.Bytes(), got.Bytes());
    // Makes sure the 3D step changed something; otherwise the comparison above could pass with a
    // step that only copies.
    EXPECT_NE(cur.Bytes(), got.Bytes());

    // Neither neighbour: the input passes unchanged through the 3D step.
    TColorCorrectionMachine alone;
    Program(alone, 30);
    TPicture only = frames_[3];
    alone.Run(only.View(), nullptr, nullptr, 3, false);
    EXPECT_EQ(reduced2d(3).Bytes(), only.Bytes());
}

// The callback throws from inside a run, after some rows are done. Cache items must be released on
// that way out, and a half-filtered frame must not be taken for a finished one later.
TEST_F(NoiseCacheTest, ExceptionsLeaveTheCacheUsable) {
    TColorCorrectionMachine m, fresh;
    Program(m, 30);
    Program(fresh, 30);
    m.OnProgress = [](TColorCorrectionMachine*, int32_t done, int32_t) {
        if (done > 0) throw std::runtime_error("stop");
    };
    // Each failed run held three cache items; had they stayed held, the fourth acquire of a
    // later run would find no free item.
    for (int f = 1; f <= 4; ++f) EXPECT_THROW(RunFrame(m, f), std::runtime_error);
    m.OnProgress = nullptr;
    // The other machine never saw an exception, so equal pictures show that no partial result
    // stayed behind. Frame 6 then repeats the check with frames cached by the run of frame 5.
    EXPECT_EQ(RunFrame(fresh, 5).Bytes(), RunFrame(m, 5).Bytes());
    EXPECT_EQ(RunFrame(fresh, 6).Bytes(), RunFrame(m, 6).Bytes());
}

}  // namespace
