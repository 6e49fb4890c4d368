// Loading and saving pictures through the real plain conversion entries, so that the arguments
// the images pass (planes, pitches, tables, field flag) meet what the entries expect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelDispatch.h"

namespace {

// Gives each test a table filled with the plain conversion entries, so results are real pixel
// values and not records of calls.
class YUVImagePlainTableTest : public testing::Test {
  protected:
    void SetUp() override { FillPlainPrimitives(primitives_); }

    // Takes the picture size and the coded size separately. Normalising rounds the coded size up
    // to multiples of 16, so 40 x 24 becomes 48 x 32.
    static TMPEGVideo_YUVFormat Format(int32_t yuvFormat, int32_t width, int32_t height,
                                       int32_t codedWidth, int32_t codedHeight) {
        TMPEGVideo_YUVFormat f{};
        f.YUVFormat = yuvFormat;
        f.LumaWidth = codedWidth;
        f.LumaHeight = codedHeight;
        f.PictureWidth = width;
        f.PictureHeight = height;
        return NormalizeYUVFormat(f);
    }

    TPixelPrimitives primitives_{};
};

// The expected values follow BT.601 with luma from 16 to 235. Pure red gives Y = 16 + 0.299 * 219,
// about 81, and Cr = 128 + 112 = 240; pure blue gives Y = 16 + 0.114 * 219, about 41.
TEST_F(YUVImagePlainTableTest, SolidRGBPictureBecomesStudioYUVAndBack) {
    struct Case {
        int32_t yuvFormat, imageFormat, bytesPerPixel;
        uint8_t r, g, b;
        uint8_t y, cb, cr;
    } cases[] = {
        {yuv_format::k420, image_format::kRGB24, 3, 255, 255, 255, 235, 128, 128},
        {yuv_format::k420, image_format::kRGB32, 4, 0, 0, 0, 16, 128, 128},
        {yuv_format::k422, image_format::kRGB24, 3, 255, 0, 0, 81, 90, 240},
        {yuv_format::k422, image_format::kRGB32, 4, 0, 0, 255, 41, 240, 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "yuv " << c.yuvFormat << " image " << c.imageFormat);
        // 40 x 24 picture in a 48 x 32 coded image: the padding must stay black.
        TMPEGVideo_YUVImage image(Format(c.yuvFormat, 40, 24, 40, 24));
        ASSERT_EQ(image.LumaPitch(), 48);
        const int32_t pitch = 40 * c.bytesPerPixel;
        std::vector<uint8_t> rgb(pitch * 24);
        // Pixels lie in memory as blue, green, red. The fourth byte of a 32-bit pixel stays 0 and
        // is not compared later.
        for (size_t i = 0; i < rgb.size(); i += c.bytesPerPixel) {
            rgb[i] = c.b;
            rgb[i + 1] = c.g;
            rgb[i + 2] = c.r;
        }
        TMPEGVideoEncoder_Image picture{};
        picture.Format = c.imageFormat;
        picture.Width = 40;
        picture.Height = 24;
        picture.Data = rgb.data();
        picture.Pitch = pitch;
        image.LoadFromImage(picture, &ColorTables601, primitives_);

        EXPECT_EQ(image.YLine(0)[0], c.y);
        EXPECT_EQ(image.YLine(23)[39], c.y);
        EXPECT_EQ(image.YLine(23)[40], 0) << "padding column";
        EXPECT_EQ(image.YLine(24)[0], 0) << "padding row";
        // 4:2:0 halves the rows, giving 12 instead of 24. Both formats halve the columns, so 19 is
        // the last picture column and 20 the first padded one.
        const int32_t chromaRows = 24 / (c.yuvFormat == yuv_format::k420 ? 2 : 1);
        EXPECT_EQ(image.ULine(0)[0], c.cb);
        EXPECT_EQ(image.VLine(chromaRows - 1)[19], c.cr);
        EXPECT_EQ(image.ULine(0)[20], 128) << "chroma padding";

        std::vector<uint8_t> out(rgb.size(), 0);
        picture.Data = out.data();
        image.SaveToImage(picture, &ColorTables601, primitives_);
        for (int32_t x = 0; x < 40; ++x) {
            // Looks at the last picture row, where a wrong pitch would do the most damage. A
            // difference of 2 is allowed because rounding to 8 bits on the way to YUV and back
            // loses precision.
            const uint8_t* px = out.data() + 23 * pitch + x * c.bytesPerPixel;
            ASSERT_LE(std::abs(px[0] - c.b), 2) << x;
            ASSERT_LE(std::abs(px[1] - c.g), 2) << x;
            ASSERT_LE(std::abs(px[2] - c.r), 2) << x;
        }
    }
}

// YUY2 and 4:2:2 share the same chroma sampling, so bytes are only rearranged: no colour tables
// are needed and the result must match exactly.
TEST_F(YUVImagePlainTableTest, PackedYUY2RoundTripsExactlyIn422) {
    TMPEGVideo_YUVImage image(Format(yuv_format::k422, 32, 16, 32, 16));
    std::vector<uint8_t> yuy2(32 * 16 * 2);
    for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(16 + (i * 7) % 220);
    TMPEGVideoEncoder_Image picture{};
    picture.Format = image_format::kYUY2;
    picture.Width = 32;
    picture.Height = 16;
    picture.Data = yuy2.data();
    picture.Pitch = 64;
    image.LoadFromImage(picture, nullptr, primitives_);
    // YUY2 stores Y, U, Y, V, and row 1 starts at byte 64, so its first U is byte 65 and its first
    // V byte 67.
    EXPECT_EQ(image.YLine(1)[0], yuy2[64]);
    EXPECT_EQ(image.ULine(1)[0], yuy2[65]);
    EXPECT_EQ(image.VLine(1)[0], yuy2[67]);

    std::vector<uint8_t> out(yuy2.size(), 0);
    picture.Data = out.data();
    image.SaveToImage(picture, nullptr, primitives_);
    EXPECT_EQ(out, yuy2);
}

}  // namespace
