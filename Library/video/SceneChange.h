// Scene-change detection and the picture difference measures it shares with inverse pull-down.
//
// Every measure is a thresholded squared pixel difference summed over whole rows through the
// pixel-primitive table (SquaredExcess, SquaredExcess3), with chroma weighted by its subsampling
// so that it counts as much per unit of picture area as luma, and scaled down by 128. Sizes and
// pitches are read from the first picture argument; both pictures must share a YUV format and
// size (they come from the encoder's own pool). Each measure calls EndSIMD before it returns.
// Nothing here raises.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/core/YUVImage.h"
#include "Library/dsp/PixelPrimitives.h"

namespace picture_measure {

// Per-pixel threshold of the scene-change measure and of the field measures.
constexpr uint8_t kFrameThreshold = 8;
constexpr uint8_t kFieldThreshold = 16;

// 4 for 4:2:0, 2 for 4:2:2.
int32_t ChromaWeight(const TMPEGVideo_YUVImage& image);

// Whole pictures, threshold 8.
int64_t FrameDifference(const TMPEGVideo_YUVImage& a, const TMPEGVideo_YUVImage& b,
                        const TPixelPrimitives& table);
// The rows of one parity (0 top: rows 0, 2, ...; 1 bottom) of every plane, threshold 16.
int64_t FieldDifference(const TMPEGVideo_YUVImage& x, const TMPEGVideo_YUVImage& y, int32_t parity,
                        const TPixelPrimitives& table);
// Combing of the picture woven from X's even rows and Y's odd rows: per interior row, how much
// more it differs from both neighbours than the neighbours differ from each other (threshold 16).
int64_t CombMeasure(const TMPEGVideo_YUVImage& x, const TMPEGVideo_YUVImage& y,
                    const TPixelPrimitives& table);
// Copies the rows of one parity of every plane from Src to Dst (Src's sizes).
void CopyField(TMPEGVideo_YUVImage& dst, const TMPEGVideo_YUVImage& src, int32_t parity);

}  // namespace picture_measure

// Decides, picture by picture in display order, whether a new scene starts. The difference to
// the previous picture is judged against a level that rises at once with a larger difference and
// otherwise decays (x 0.8, less 0.3 x P per picture, P = luma pixels): a cut needs a difference
// above 4.5 x the level and more than 3 x P above it. The first picture is never a cut and sets
// the level to 8 x P. Noise and flicker of up to 8 per pixel measure 0.
class TMPEGVideoEncoder_DetectSceneChange {
  public:
    TMPEGVideoEncoder_DetectSceneChange() = default;
    TMPEGVideoEncoder_DetectSceneChange(const TMPEGVideoEncoder_DetectSceneChange&) = delete;
    TMPEGVideoEncoder_DetectSceneChange& operator=(const TMPEGVideoEncoder_DetectSceneChange&) =
        delete;

    // True when Image starts a new scene. Keeps a shared handle on Image as the next Previous.
    bool Detect(const TMPEGVideo_YUVImage& image, const TPixelPrimitives& table);

    int64_t Level() const { return level_; }
    const TMPEGVideo_YUVImage* Previous() const { return previous_.get(); }

  private:
    std::unique_ptr<TMPEGVideo_YUVImage> previous_;
    int64_t level_ = 0;
};
