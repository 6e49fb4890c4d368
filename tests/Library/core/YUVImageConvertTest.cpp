/*
 * Checks how an image takes in and gives back caller pictures, with recording fakes in place of
 * the real pixel conversions. Packed pictures must reach the right conversion entry with the right
 * planes, pitches and tables; planar ones are copied directly and must leave the call log empty.
 * Each fake appends to gCalls and, when gImage is set, also notes whether the planes were already
 * black at that moment, which makes the order of filling and converting visible. The fixture
 * resets both globals around each test, so these tests cannot run in parallel within one process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include "Library/base/Exceptions.h"
#include "Library/core/YUVImage.h"
#include "tests/Library/core/YUVImageTestUtil.h"

using core_test::ExpectIllegalPicture;

namespace {

// A stand-in for the conversion entries: each records which entry ran and with what.
struct ConvertCall {
    // The template argument of the fake that ran, which identifies the table slot it was stored
    // in.
    int entry;
    uint8_t* picture;
    int32_t width, height, picturePitch;
    uint8_t *planeY, *planeCb, *planeCr;
    int32_t pitchY, pitchC;
    const TYUVColorConvertTables* tables;
    bool interlaced;
    bool paddingWasBlack;  // what the planes held when the entry was called
};
std::vector<ConvertCall> gCalls;
// Set by a test that wants the planes inspected during a conversion. It does not own the image,
// and with null the fakes only record their arguments.
const TMPEGVideo_YUVImage* gImage = nullptr;

// Each Entry value instantiates a separate function, so every slot gets its own address while the
// signature stays the one the table expects.
template <int Entry>
void FakeConvert(uint8_t* picture, int32_t width, int32_t height, int32_t picturePitch,
                 uint8_t* planeY, uint8_t* planeCb, uint8_t* planeCr, int32_t pitchY,
                 int32_t pitchC, const TYUVColorConvertTables* tables, bool interlaced) {
    bool black = false;
    if (gImage) {
        // Samples the last luma byte, which is padding when the picture is shorter than the coded
        // image, and the first V byte. After Scribble both hold 0x33, so black is true only if the
        // fill came before the call.
        const int32_t lumaBytes = gImage->LumaPitch() * gImage->LumaHeight();
        black = gImage->Y()[lumaBytes - 1] == 0 && gImage->V()[0] == 128;
    }
    gCalls.push_back({Entry, picture, width, height, picturePitch, planeY, planeCb, planeCr, pitchY,
                      pitchC, tables, interlaced, black});
}

// Slots not assigned here stay null through the value initialisation, so the numbers returned by
// EntryOf can be told apart from a missing entry.
TPixelPrimitives MakeFakePrimitives() {
    TPixelPrimitives p{};
    p.RGB24ToYUV420 = FakeConvert<92>;
    p.RGB24ToYUV422 = FakeConvert<93>;
    p.RGB24ToYUV444 = FakeConvert<94>;
    p.YUV420ToRGB24 = FakeConvert<95>;
    p.YUV422ToRGB24 = FakeConvert<96>;
    p.RGB32ToYUV420 = FakeConvert<97>;
    p.RGB32ToYUV422 = FakeConvert<98>;
    p.RGB32ToYUV444 = FakeConvert<99>;
    p.YUV420ToRGB32 = FakeConvert<100>;
    p.YUV422ToRGB32 = FakeConvert<101>;
    p.UYVYToYUV420 = FakeConvert<102>;
    p.UYVYToYUV422 = FakeConvert<103>;
    p.UYVYToYUV444 = FakeConvert<104>;
    p.YUV420ToUYVY = FakeConvert<105>;
    p.YUV422ToUYVY = FakeConvert<106>;
    p.YUY2ToYUV420 = FakeConvert<107>;
    p.YUY2ToYUV422 = FakeConvert<108>;
    p.YUY2ToYUV444 = FakeConvert<109>;
    p.YUV420ToYUY2 = FakeConvert<110>;
    p.YUV422ToYUY2 = FakeConvert<111>;
    return p;
}

// Function pointers say nothing useful in a failed comparison, so the fake is called and its
// number read from the log. The null arguments are harmless because a fake never dereferences
// them, but gImage must not point to a destroyed image. Clears gCalls, so earlier records are
// lost.
int EntryOf(dsp::TColorConvertFunc f) {
    if (!f) return 0;
    gCalls.clear();
    f(nullptr, 0, 0, 0, nullptr, nullptr, nullptr, 0, 0, nullptr, false);
    return gCalls.at(0).entry;
}

// Picture and coded size start equal; normalising then rounds the coded size up to a multiple of
// 16, so padding appears only for sizes that are not such multiples.
TMPEGVideo_YUVFormat MakeConvertFormat(int32_t yuvFormat, int32_t pictureWidth,
                                       int32_t pictureHeight, bool interlaced = false) {
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuvFormat;
    f.LumaWidth = pictureWidth;
    f.LumaHeight = pictureHeight;
    f.PictureWidth = pictureWidth;
    f.PictureHeight = pictureHeight;
    f.Interlaced = interlaced;
    return NormalizeYUVFormat(f);
}

class YUVImageConvertTest : public testing::Test {
  protected:
    void SetUp() override { gCalls.clear(); }
    // The image is a local of the test body and is already destroyed here, so the pointer must not
    // survive into the next test.
    void TearDown() override { gImage = nullptr; }

    // Fills the planes with a recognisable pattern that is neither black nor grey.
    static void Scribble(TMPEGVideo_YUVImage& image) {
        std::memset(image.Memory(), 0x33, image.Size());
    }
    static std::vector<uint8_t> Snapshot(const TMPEGVideo_YUVImage& image) {
        return {image.Memory(), image.Memory() + image.Size()};
    }

    TPixelPrimitives primitives_ = MakeFakePrimitives();
};

// Two kinds of refusal are kept apart. A known packed format with no matching conversion, such as
// 4:4:4 back to RGB or an unknown YUV format, gives null; a picture format that is not a packed
// one raises.
TEST_F(YUVImageConvertTest, ConvertEntryChoice) {
    struct Case {
        int32_t imageFormat, yuvFormat;
        bool toYUV;
        int entry;  // 0 = none
    } cases[] = {
        {1, 1, true, 92},   {1, 2, true, 93},  {1, 3, true, 94},   {1, 1, false, 95},
        {1, 2, false, 96},  {1, 3, false, 0},  {2, 1, true, 97},   {2, 3, true, 99},
        {2, 2, false, 101}, {7, 1, true, 102}, {7, 2, false, 106}, {6, 2, true, 108},
        {6, 1, false, 110}, {6, 3, true, 109}, {1, 0, true, 0},    {1, 4, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.imageFormat << "/" << c.yuvFormat << "/" << c.toYUV);
        EXPECT_EQ(EntryOf(TMPEGVideo_YUVImage::GetImageConvertFunc(c.imageFormat, c.yuvFormat,
                                                                   c.toYUV, primitives_)),
                  c.entry);
    }
    for (int32_t format : {0, 3, 4, 5, 8, 256, image_format::kYUVImageObject}) {
        SCOPED_TRACE(format);
        ExpectIllegalPicture(
            [&] { TMPEGVideo_YUVImage::GetImageConvertFunc(format, 1, true, primitives_); });
    }
}

// A zeroed picture means "no picture" and is not an error, unlike a picture with a format but no
// data, which raises. Loading it must overwrite every scribbled byte, and saving to it must do
// nothing.
TEST_F(YUVImageConvertTest, NoPictureLoadsBlackAndSavesNothing) {
    TMPEGVideo_YUVImage image(MakeConvertFormat(yuv_format::k420, 64, 48));
    Scribble(image);
    TMPEGVideoEncoder_Image none{};
    image.LoadFromImage(none, &ColorTables601, primitives_);
    const int32_t lumaBytes = 64 * 48;
    EXPECT_TRUE(std::all_of(image.Y(), image.Y() + lumaBytes, [](uint8_t v) { return v == 0; }));
    // The chroma planes follow each other up to the end of the image, so one range covers both.
    EXPECT_TRUE(
        std::all_of(image.U(), image.Memory() + image.Size(), [](uint8_t v) { return v == 128; }));
    image.SaveToImage(none, &ColorTables601, primitives_);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(YUVImageConvertTest, RGBPictureGoesThroughItsEntry) {
    TMPEGVideo_YUVImage image(MakeConvertFormat(yuv_format::k420, 64, 48, true));
    gImage = &image;
    std::vector<uint8_t> rgb(64 * 48 * 3);
    TMPEGVideoEncoder_Image picture{};
    picture.Format = image_format::kRGB24;
    picture.Width = 64;
    picture.Height = 48;
    picture.Data = rgb.data();
    // The negative pitch must arrive unchanged, since the entry, not the image, walks the rows.
    picture.Pitch = -64 * 3;  // bottom-up rows pass through untouched

    Scribble(image);
    image.LoadFromImage(picture, &ColorTablesFullRange601, primitives_);
    ASSERT_EQ(gCalls.size(), 1u);
    const ConvertCall& c = gCalls[0];
    EXPECT_EQ(c.entry, 92);
    EXPECT_EQ(c.picture, rgb.data());
    EXPECT_EQ(c.width, 64);
    EXPECT_EQ(c.height, 48);
    EXPECT_EQ(c.picturePitch, -64 * 3);
    EXPECT_EQ(c.planeY, image.Y());
    EXPECT_EQ(c.planeCb, image.U());
    EXPECT_EQ(c.planeCr, image.V());
    EXPECT_EQ(c.pitchY, 64);
    EXPECT_EQ(c.pitchC, 32);
    EXPECT_EQ(c.tables, &ColorTablesFullRange601);
    EXPECT_TRUE(c.interlaced);
    EXPECT_FALSE(c.paddingWasBlack) << "a full-size picture needs no black fill first";

    gCalls.clear();
    // Only the recorded entry matters here: the fake touches no pixels, so the pitch left over
    // from the RGB load does no harm.
    picture.Format = image_format::kUYVY;
    image.SaveToImage(picture, &ColorTables601, primitives_);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].entry, 105);
}

// The picture has 476 rows in a coded height of 480, so the last four rows are padding. The black
// fill has to come before the conversion, because filling the planes afterwards would wipe the
// picture.
TEST_F(YUVImageConvertTest, SmallerPictureLeavesBlackPadding) {
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuv_format::k422;
    f.LumaWidth = 720;
    f.LumaHeight = 480;
    f.PictureWidth = 720;
    f.PictureHeight = 476;
    TMPEGVideo_YUVImage image(NormalizeYUVFormat(f));
    gImage = &image;
    Scribble(image);
    std::vector<uint8_t> yuy2(720 * 476 * 2);
    TMPEGVideoEncoder_Image picture{};
    picture.Format = image_format::kYUY2;
    picture.Width = 720;
    picture.Height = 476;
    picture.Data = yuy2.data();
    picture.Pitch = 720 * 2;
    image.LoadFromImage(picture, nullptr, primitives_);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0].entry, 108);
    EXPECT_TRUE(gCalls[0].paddingWasBlack);
}

// Size and layout match the image's own memory here: 32 * 32 luma bytes plus two 16 * 16 chroma
// planes, 1536 in all. Pitch stays 0, as planar rows are taken to be packed without gaps.
TEST_F(YUVImageConvertTest, PlanarPictureOfTheCodedSizeIsCopiedWhole) {
    TMPEGVideo_YUVImage image(MakeConvertFormat(yuv_format::k420, 32, 32));
    std::vector<uint8_t> planes(image.Size());
    std::iota(planes.begin(), planes.end(), uint8_t{1});
    TMPEGVideoEncoder_Image picture{};
    picture.Format = image_format::kYUV420;
    picture.Width = 32;
    picture.Height = 32;
    picture.Data = planes.data();
    image.LoadFromImage(picture, nullptr, primitives_);
    EXPECT_EQ(Snapshot(image), planes);
    EXPECT_TRUE(gCalls.empty());

    std::vector<uint8_t> out(image.Size(), 0);
    picture.Data = out.data();
    image.SaveToImage(picture, nullptr, primitives_);
    EXPECT_EQ(out, planes);
}

TEST_F(YUVImageConvertTest, SmallerPlanarPictureIsCopiedRowByRow) {
    // Picture 20 x 10 in a 32 x 16 coded 4:2:0 image: chroma 10 x 5 of a 16 x 8 plane.
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuv_format::k420;
    f.LumaWidth = 20;
    f.LumaHeight = 10;
    f.PictureWidth = 20;
    f.PictureHeight = 10;
    TMPEGVideo_YUVImage image(NormalizeYUVFormat(f));
    ASSERT_EQ(image.LumaPitch(), 32);
    ASSERT_EQ(image.ChromaPitch(), 16);
    Scribble(image);

    const int w = 20, h = 10, cw = 10, ch = 5;
    std::vector<uint8_t> src(w * h + 2 * cw * ch);
    // Values run from 1 to 97, so a source byte can never be mistaken for the padding values 0 and
    // 128. Since 97 is no multiple of a row width, a copy shifted by one row shows up as well.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>(1 + i % 97);
    TMPEGVideoEncoder_Image picture{};
    picture.Format = image_format::kYUV420;
    picture.Width = w;
    picture.Height = h;
    picture.Data = src.data();
    image.LoadFromImage(picture, nullptr, primitives_);

    for (int row = 0; row < image.LumaHeight(); ++row) {
        for (int col = 0; col < image.LumaPitch(); ++col) {
            const uint8_t expected = (row < h && col < w) ? src[row * w + col] : 0;
            ASSERT_EQ(image.YLine(row)[col], expected) << row << "," << col;
        }
    }
    for (int row = 0; row < image.ChromaHeight(); ++row) {
        for (int col = 0; col < image.ChromaPitch(); ++col) {
            const bool inside = row < ch && col < cw;
            // In the source, U starts at 20 * 10 = 200 and V at 200 + 10 * 5 = 250, with rows of
            // 10 bytes; in the image the same rows are 16 bytes apart.
            ASSERT_EQ(image.ULine(row)[col], inside ? src[w * h + row * cw + col] : 128);
            ASSERT_EQ(image.VLine(row)[col], inside ? src[w * h + cw * ch + row * cw + col] : 128);
        }
    }

    // Saving must pick out only the picture area; the 300 bytes of output have no room for
    // padding.
    std::vector<uint8_t> out(src.size(), 0);
    picture.Data = out.data();
    image.SaveToImage(picture, nullptr, primitives_);
    EXPECT_EQ(out, src);
}

// The picture width of 704 and the coded width of 720 are both acceptable, so 710 tests a value
// between them. Planar data is copied and never resampled, which is why 4:2:2 into 4:2:0 is
// refused.
TEST_F(YUVImageConvertTest, MismatchesRaiseBeforeAnythingChanges) {
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuv_format::k420;
    f.LumaWidth = 720;
    f.LumaHeight = 480;
    f.PictureWidth = 704;
    f.PictureHeight = 480;
    TMPEGVideo_YUVImage image(NormalizeYUVFormat(f));
    gImage = &image;
    std::vector<uint8_t> data(720 * 480 * 4);

    struct Case {
        const char* what;
        int32_t format, width, height;
        bool nullData;
    } cases[] = {
        {"width neither picture nor coded", image_format::kRGB24, 710, 480, false},
        {"height neither picture nor coded", image_format::kRGB32, 720, 470, false},
        {"no data", image_format::kRGB24, 704, 480, true},
        {"planar 4:2:2 into 4:2:0", image_format::kYUV422, 720, 480, false},
        {"unknown format", 5, 720, 480, false},
        {"coded MPEG is no picture", image_format::kCodedMPEG, 720, 480, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scribble(image);
        // Taken after the scribble, so a black fill that ran before the checks would be noticed.
        const auto before = Snapshot(image);
        TMPEGVideoEncoder_Image picture{};
        picture.Format = c.format;
        picture.Width = c.width;
        picture.Height = c.height;
        picture.Data = c.nullData ? nullptr : data.data();
        picture.Pitch = c.width * 4;
        ExpectIllegalPicture([&] { image.LoadFromImage(picture, nullptr, primitives_); });
        EXPECT_EQ(Snapshot(image), before);
        std::vector<uint8_t> untouched = data;
        ExpectIllegalPicture([&] { image.SaveToImage(picture, nullptr, primitives_); });
        EXPECT_EQ(data, untouched);
        EXPECT_TRUE(gCalls.empty());
    }
}

// A width of 64 agrees with the format's picture size, so that comparison alone would let it
// through; the coded width of 16 has to limit it too.
TEST_F(YUVImageConvertTest, PictureWiderThanTheCodedSizeIsRefused) {
    // A format whose picture size exceeds its coded size must not let a picture write past the
    // planes.
    TMPEGVideo_YUVFormat f{};
    f.YUVFormat = yuv_format::k420;
    f.LumaWidth = 16;
    f.LumaHeight = 16;
    f.PictureWidth = 64;
    f.PictureHeight = 16;
    TMPEGVideo_YUVImage image(NormalizeYUVFormat(f));
    // 2048 bytes, more than the 1536 that a 64 x 16 planar 4:2:0 picture needs, so reading the
    // source would stay in bounds.
    std::vector<uint8_t> data(64 * 16 * 2);
    TMPEGVideoEncoder_Image picture{};
    picture.Format = image_format::kYUV420;
    picture.Width = 64;
    picture.Height = 16;
    picture.Data = data.data();
    ExpectIllegalPicture([&] { image.LoadFromImage(picture, nullptr, primitives_); });
}

}  // namespace
