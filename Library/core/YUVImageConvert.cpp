// Loading pictures into YUV images and writing them back out.
#include <cstring>

#include "Library/base/CPUFeatures.h"
#include "Library/base/Exceptions.h"
#include "Library/core/YUVImage.h"
#include "Library/core/YUVImageErrors.h"

using yuv_image::RaiseIllegalPicture;

namespace {

// Planar pictures are copied plane by plane. Other formats go through a converter from the
// primitives table.
bool IsPlanar(int32_t imageFormat) {
    return imageFormat == image_format::kYUV420 || imageFormat == image_format::kYUV422;
}

// The YUV format a planar picture format must meet.
int32_t PlanarYUVFormat(int32_t imageFormat) {
    // Valid only after IsPlanar has said yes, since anything that is not kYUV420 comes back as
    // 4:2:2.
    return imageFormat == image_format::kYUV420 ? yuv_format::k420 : yuv_format::k422;
}

}  // namespace

// Picks the first entry of the picture format's group and indexes on from there, so the five
// function pointers of each group must stay adjacent in TPixelPrimitives and in the order given
// below. An unknown picture format raises; a known format without a converter for the pair gives
// null.
dsp::TColorConvertFunc TMPEGVideo_YUVImage::GetImageConvertFunc(
    int32_t imageFormat, int32_t yuvFormat, bool toYUV, const TPixelPrimitives& primitives) {
    // Five entries per picture format: to 4:2:0, to 4:2:2, to 4:4:4, from 4:2:0, from 4:2:2.
    const dsp::TColorConvertFunc* entries;
    switch (imageFormat) {
        case image_format::kRGB24:
            entries = &primitives.RGB24ToYUV420;
            break;
        case image_format::kRGB32:
            entries = &primitives.RGB32ToYUV420;
            break;
        case image_format::kUYVY:
            entries = &primitives.UYVYToYUV420;
            break;
        case image_format::kYUY2:
            entries = &primitives.YUY2ToYUV420;
            break;
        default:
            RaiseIllegalPicture();
    }
    if (toYUV) {
        if (yuvFormat >= yuv_format::k420 && yuvFormat <= yuv_format::k444) {
            // The index works only while k420, k422 and k444 are 1, 2 and 3 in step with the first
            // three entries.
            return entries[yuvFormat - 1];
        }
    } else if (yuvFormat == yuv_format::k420 || yuvFormat == yuv_format::k422) {
        // Steps over the three loading entries: 4:2:2 gives 3 + 2 - 1 = 4, the last of the group.
        return entries[3 + yuvFormat - 1];
    }
    // Reached for 4:4:4 when saving, which has no entry in the group. Callers must test for null
    // before calling.
    return nullptr;
}

// Width and height are tested separately, and each may be either the picture size or the coded
// size. A picture of display width and coded height therefore passes.
void TMPEGVideo_YUVImage::CheckPictureSize(const TMPEGVideoEncoder_Image& image) const {
    const bool widthFits = image.Width == format_.PictureWidth || image.Width == format_.LumaWidth;
    const bool heightFits =
        image.Height == format_.PictureHeight || image.Height == format_.LumaHeight;
    // A picture size larger than the coded size would write past the planes; such a format is
    // refused like any other mismatch.
    if (!widthFits || !heightFits || image.Data == nullptr || image.Width <= 0 ||
        image.Height <= 0 || image.Width > format_.LumaWidth || image.Height > format_.LumaHeight) {
        RaiseIllegalPicture();
    }
}

// Takes one of three ways: black for kNone, a plain copy for planar pictures, a converter for the
// rest. The checks that can raise come before the first write, so a refused picture leaves the
// image as it was.
void TMPEGVideo_YUVImage::LoadFromImage(const TMPEGVideoEncoder_Image& image,
                                        const TYUVColorConvertTables* colorTables,
                                        const TPixelPrimitives& primitives) {
    // Tested before the size check, so a kNone picture needs neither data nor valid dimensions.
    if (image.Format == image_format::kNone) {
        FillBlack();
        return;
    }
    CheckPictureSize(image);
    // True only if both dimensions are the coded ones. Then the picture covers the planes
    // completely and no padding is needed.
    const bool lumaSize = image.Width == format_.LumaWidth && image.Height == format_.LumaHeight;
    auto* data = static_cast<uint8_t*>(image.Data);

    if (IsPlanar(image.Format)) {
        // Chroma is not resampled between planar formats, so the subsampling must already agree.
        if (format_.YUVFormat != PlanarYUVFormat(image.Format)) RaiseIllegalPicture();
        if (lumaSize) {
            // FastMove takes the source first. One move replaces the three loops below, which
            // requires the picture to hold size_ bytes in the same plane layout as memory_.
            FastMove(data, memory_, size_);
            return;
        }
        // Must come before the row copies, which leave the right and bottom margins untouched.
        // With 1080 rows in a coded height of 1088, rows 1080 to 1087 stay black.
        FillBlack();
        const TYUVChromaSubsampling& sub = GetChromaSubsampling(format_.YUVFormat);
        const uint8_t* src = data;
        // Planar rows are taken as tightly packed: src advances by Width and Pitch is not used.
        for (int32_t row = 0; row < image.Height; ++row, src += image.Width) {
            FastMove(src, YLine(row), image.Width);
        }
        // For 4:2:0 at 720x480 both divisors are 2, giving 360 bytes by 240 rows for each chroma
        // plane.
        const int32_t chromaWidth = image.Width / sub.HorizontalDivisor;
        const int32_t chromaRows = image.Height / sub.VerticalDivisor;
        for (int32_t row = 0; row < chromaRows; ++row, src += chromaWidth) {
            FastMove(src, ULine(row), chromaWidth);
        }
        // src runs on from the U plane, so the loops must keep the order Y, U, V.
        for (int32_t row = 0; row < chromaRows; ++row, src += chromaWidth) {
            FastMove(src, VLine(row), chromaWidth);
        }
        return;
    }

    // RGB and packed YUV; an unknown picture format raises here, before anything is written.
    const dsp::TColorConvertFunc convert =
        GetImageConvertFunc(image.Format, format_.YUVFormat, true, primitives);
    if (!lumaSize) FillBlack();  // the padding to the coded size is black
    if (convert) {
        convert(data, image.Width, image.Height, image.Pitch, y_, u_, v_, lumaPitch_, chromaPitch_,
                colorTables, format_.Interlaced);
    }
}

// The reverse of LoadFromImage, writing into the caller's buffer at image.Data. A kNone picture is
// left alone.
void TMPEGVideo_YUVImage::SaveToImage(TMPEGVideoEncoder_Image& image,
                                      const TYUVColorConvertTables* colorTables,
                                      const TPixelPrimitives& primitives) const {
    if (image.Format == image_format::kNone) return;
    CheckPictureSize(image);
    const bool lumaSize = image.Width == format_.LumaWidth && image.Height == format_.LumaHeight;
    auto* data = static_cast<uint8_t*>(image.Data);

    if (IsPlanar(image.Format)) {
        if (format_.YUVFormat != PlanarYUVFormat(image.Format)) RaiseIllegalPicture();
        if (lumaSize) {
            // Same condition as when loading, with source and destination exchanged; the buffer
            // must have room for size_ bytes.
            FastMove(memory_, data, size_);
            return;
        }
        const TYUVChromaSubsampling& sub = GetChromaSubsampling(format_.YUVFormat);
        uint8_t* dst = data;
        // Only the picture's own rows and columns are written, packed without gaps, so the padding
        // to the coded size is dropped.
        for (int32_t row = 0; row < image.Height; ++row, dst += image.Width) {
            FastMove(YLine(row), dst, image.Width);
        }
        const int32_t chromaWidth = image.Width / sub.HorizontalDivisor;
        const int32_t chromaRows = image.Height / sub.VerticalDivisor;
        for (int32_t row = 0; row < chromaRows; ++row, dst += chromaWidth) {
            FastMove(ULine(row), dst, chromaWidth);
        }
        // dst already stands behind the U plane, which puts V last as LoadFromImage expects.
        for (int32_t row = 0; row < chromaRows; ++row, dst += chromaWidth) {
            FastMove(VLine(row), dst, chromaWidth);
        }
        return;
    }

    const dsp::TColorConvertFunc convert =
        GetImageConvertFunc(image.Format, format_.YUVFormat, false, primitives);
    // Null leaves the caller's buffer unchanged.
    if (convert) {
        convert(data, image.Width, image.Height, image.Pitch, y_, u_, v_, lumaPitch_, chromaPitch_,
                colorTables, format_.Interlaced);
    }
}
