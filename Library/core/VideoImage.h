// A picture outside the encoder: a source handed to the video encoder, or a destination that a
// YUV image is written into.
//
// The record begins with the pixel description that the YUV images read and write (format,
// width, height, data, pitch), then the size of a coded segment. The video encoder's per-picture
// requests follow; they belong to the video encoder and are added below by it.
#pragma once

#include <cstdint>
#include <vector>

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

    // The video encoder's per-picture requests. The one-shot ones (forced type, new GOP, rate
    // change, new matrices and the two overrides) apply to the first coded picture made of this
    // source picture only.
    const void* ConversionTable = nullptr;  // a TYUVColorConvertTables; nil = the encoder's own
    // 0 = code the picture once; otherwise the rate the source delivers pictures at, so that the
    // encoder repeats or drops pictures to reach its coded rate.
    long double SourceRate = 0;
    uint8_t HasForcedType = 0;
    uint8_t ForcedType = 0;    // TMPEGVideoEncoder_PictType: 0 I, 1 P, 2 B
    uint8_t CopyPicture = 0;   // code as an exact repeat of the reference
    double QualityWeight = 0;  // <= 0 means 1.0; divides the picture's quantiser
    uint8_t NewGOP = 0;
    uint8_t RateChange = 0;      // VBR_Manual: a new rate target from this picture on
    uint8_t RateChangeMode = 0;  // 0 bit rate, 4 quality
    double RateChangeBitRate = 0;
    double RateChangeQuality = 0;
    uint8_t RateChangeOwnFactors = 0;
    double RateChangeFactorP = 0;
    double RateChangeFactorB = 0;
    uint8_t RateChangeHasMinimum = 0;
    int32_t RateChangeMinimum = 0;
    uint8_t NewMatrices = 0;
    uint8_t IntraMatrix[64] = {};
    uint8_t NonIntraMatrix[64] = {};
    uint8_t NewChromaMatrices = 0;
    uint8_t ChromaIntraMatrix[64] = {};
    uint8_t ChromaNonIntraMatrix[64] = {};
    uint8_t MotionSearchOverride = 0;
    uint8_t MotionSearchSpeed = 0;  // TMPEGVideoEncoder_MotionSearchSpeed; stays in force
    uint8_t WeightOverride = 0;
    uint8_t WeightLevel = 0;        // 0..3; stays in force
    std::vector<uint8_t> UserData;  // a user_data section after this picture's header
    uint8_t HasFieldFlags = 0;
    uint8_t ProgressiveFrame = 0;
    uint8_t TopFieldFirst = 0;
    uint8_t RepeatFirstField = 0;
};
