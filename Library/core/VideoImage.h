// A picture outside the encoder: a source handed to the video encoder, or a destination that a
// YUV image is written into.
//
// The record begins with the pixel description that the YUV images read and write (format,
// width, height, data, pitch), then the size of a coded segment. The video encoder's per-picture
// requests follow; they belong to the video encoder and are added below by it.
#pragma once

#include <cstdint>

// Values of TMPEGVideoEncoder_Image::Format.
namespace image_format {
constexpr int32_t kNone = 0;         // no picture: loads as black
constexpr int32_t kRGB24 = 1;        // blue, green, red bytes
constexpr int32_t kRGB32 = 2;        // blue, green, red, ignored
constexpr int32_t kYUV420 = 3;       // planar Y, U, V, tightly packed
constexpr int32_t kYUV422 = 4;       // planar Y, U, V, tightly packed
constexpr int32_t kYUY2 = 6;         // packed Y0 U Y1 V
constexpr int32_t kUYVY = 7;         // packed U Y0 V Y1
constexpr int32_t kCodedMPEG = 256;  // a segment of coded MPEG video; Size gives its length
// Data holds a ready TMPEGVideo_YUVImage* instead of pixels.
constexpr int32_t kYUVImageObject = static_cast<int32_t>(0xED15A798u);
}  // namespace image_format

struct TMPEGVideoEncoder_Image {
    int32_t Format = image_format::kNone;
    int32_t Width = 0;
    int32_t Height = 0;
    void* Data = nullptr;
    int32_t Pitch = 0;  // bytes from one row to the next (RGB and packed formats)
    int32_t Size = 0;   // bytes of a coded MPEG segment
    int32_t Reserved = 0;
    // The video encoder's per-picture fields follow here.
};
