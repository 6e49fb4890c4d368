// The RGB zoom strategy (speed HighCQ in progressive coding): the zoom search of ZoomSearches.h
// on 24-bit RGB copies of the pictures, so that colour as well as brightness decides the match.
// 256 zoom candidates on the RGB zoom planes (SSD12x4_Word), 256 RGB candidates around the zoom
// result (SAD48x16_RGB) and, when that did not settle it, 255 around the zero vector. The
// half-pel decision and the Cost written are luma costs at the chosen position.
#pragma once

#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"

class TMotionSearch_FrameMode_RGBZoomSearch_HighCQ : public TMotionSearch {
  public:
    static constexpr int32_t kCandidates = 256;

    TMotionSearch_FrameMode_RGBZoomSearch_HighCQ(const TPixelPrimitives& table,
                                                 const TMotionSearchConfig& config,
                                                 TMotionSearchBuffer& current,
                                                 TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FrameSearch(int32_t x, int32_t y, TMotionSearchResult& result) override;

    const TRGBZoomSearchParams& Params() const { return params_; }

  private:
    TMotionSearchBuffer_FrameMode_RGBZoomSearch* curRGB_;
    TMotionSearchBuffer_FrameMode_RGBZoomSearch* refRGB_;
    TRGBZoomSearchParams params_{};
};
