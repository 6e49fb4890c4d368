// The measurements behind the ghost reduction dialog: the vertical ghost pattern derived from a
// run of frames, the echo measure of a picture, the two-pass search for the best position and
// strength of an edge or brightness layer, and the identity of a new layer.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Library/job/SourceFilterSettings.h"
#include "platform/dxpack/DIB.h"

// Brightness of a pixel on a 0 .. 65280 scale: the weighted sum with each term truncated.
int32_t GhostPixelBrightness(uint8_t r, uint8_t g, uint8_t b);

// The rows a pattern analysis reads: 20 .. height - 20, or all rows when height - 40 < 20.
struct TGhostBand {
    int32_t First = 0;
    int32_t Count = 0;
};
TGhostBand GhostAnalysisBand(int32_t height);

// Collects per-column brightness over frames of one size and turns them into gains.
class TVerticalGhostAnalysis {
  public:
    // Adds one 24- or 32-bit frame. A frame of another width than the first raises
    // Exception; an empty frame is refused the same way.
    void AddFrame(const TDIB& frame);
    int32_t FrameCount() const { return frames_; }
    // One gain per column: mean / column total, limited to 0.5 .. 2.0. A column whose total is
    // 0 takes the upper limit 2.0; when the mean is 0 too (nothing but black) every gain is 1.0.
    // Without frames, empty.
    std::vector<float> Gains() const;

  private:
    std::vector<double> totals_;
    int32_t frames_ = 0;
};

// The echo measure: over every row and its leftmost 100 pixels that have two right neighbours,
// the squared differences of each colour byte to the byte one and two pixels to the right,
// summed and divided by 100. A lower measure means a weaker echo.
int64_t GhostEchoMeasure(const TDIB& picture);

// The best (position, strength) of a layer for Measure(position, strength): a first pass over
// positions 10 .. 50 and strengths 16, 32, 48, 64 (164 calls), then around its best pair the
// strengths -8 .. +8 and positions -1 .. +1 (51 calls). Each pass keeps the first smallest.
// Repaint runs after each position of the first pass and every fourth strength of the second.
struct TGhostSearchResult {
    int32_t Offset = 0;
    int32_t Scale = 0;
    int64_t Measure = 0;
};
TGhostSearchResult SearchGhostLayer(const std::function<int64_t(int32_t, int32_t)>& measure,
                                    const std::function<void()>& repaint);

// The smallest UniqueID from 0 upward that no layer of the collection has.
int32_t FreeGhostLayerUniqueID(const TMPEGEncodeJob_Source_Video_GhostReduction& layers);
