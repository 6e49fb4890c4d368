// The Fast and FastWide motion-search strategies (speeds Fast, FastWide, and Telescopic and
// Multi-layer, which use Fast).
//
// Fast: a logarithmic 3x3 step search on luma around the zero vector, steps 2 and 1 for P
// pictures and 1 for B pictures, then half-pel refinement. Its field form searches each field of
// the macroblock the same way, each candidate row choosing the reference field by its parity.
// FastWide: the same step search first on the zoom planes (frame zoom plane; in field mode the
// smaller cost of the two reference field zoom planes), then on luma around the zoom result and,
// when that did not settle it, around the zero vector. A zero-vector cost of at most 64 is kept
// as it is.
//
// Field-mode classes search fields when the frame cost reaches 4096 (field_search_mode::kAuto).
#pragma once

#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"

class TMotionSearch_FrameMode_FastSearch : public TMotionSearch {
  public:
    TMotionSearch_FrameMode_FastSearch(const TPixelPrimitives& table,
                                       const TMotionSearchConfig& config,
                                       TMotionSearchBuffer& current,
                                       TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FrameSearch(int32_t x, int32_t y, TMotionSearchResult& result) override;

    // 2 when the current picture is a B picture, else 4.
    int32_t FastRange() const { return fastRange_; }
    const TFastSearchParams& Params() const { return params_; }

  protected:
    void BuiltInFieldSearch(int32_t x, int32_t y, int32_t parity, TMotionSearchResult& result);

    int32_t fastRange_;
    TFastSearchParams params_{};
};

class TMotionSearch_FieldMode_FastSearch : public TMotionSearch_FrameMode_FastSearch {
  public:
    static constexpr int32_t kFieldThreshold = 4096;

    TMotionSearch_FieldMode_FastSearch(const TPixelPrimitives& table,
                                       const TMotionSearchConfig& config,
                                       TMotionSearchBuffer& current,
                                       TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                     TMotionSearchResult& topResult, TMotionSearchResult& bottomResult,
                     uint8_t mode) override;

  protected:
    void SearchField(int32_t x, int32_t y, int32_t parity, TMotionSearchResult& result) override;
};

class TMotionSearch_FrameMode_FastZoomSearch : public TMotionSearch {
  public:
    // Zero-vector costs up to this are kept without searching.
    static constexpr int32_t kKeepZeroCost = 64;

    TMotionSearch_FrameMode_FastZoomSearch(const TPixelPrimitives& table,
                                           const TMotionSearchConfig& config,
                                           TMotionSearchBuffer& current,
                                           TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FrameSearch(int32_t x, int32_t y, TMotionSearchResult& result) override;

    const TFastZoomSearchParams& Params() const { return params_; }

  protected:
    // The FastWide walk from the zero-vector cost, with the zoom block curBlock of the current
    // picture (frame or field) and the zoom and luma costs of this picture kind.
    template <bool Paired, class QuarterCost, class Cost>
    void ZoomWalk(int32_t x, int32_t y, const uint16_t* curBlock, int32_t zeroCost,
                  const QuarterCost& quarterCost, const Cost& cost, int32_t& best, int32_t& posX,
                  int32_t& posY);

    TMotionSearchBuffer_FrameMode_ZoomSearch* curZoom_;
    TMotionSearchBuffer_FrameMode_ZoomSearch* refZoom_;
    int32_t zoomMaxX_;
    int32_t zoomMaxY_;
    int32_t zoomPitch_;
    TFastZoomSearchParams params_{};
};

class TMotionSearch_FieldMode_FastZoomSearch : public TMotionSearch_FrameMode_FastZoomSearch {
  public:
    static constexpr int32_t kFieldThreshold = 4096;

    TMotionSearch_FieldMode_FastZoomSearch(const TPixelPrimitives& table,
                                           const TMotionSearchConfig& config,
                                           TMotionSearchBuffer& current,
                                           TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                     TMotionSearchResult& topResult, TMotionSearchResult& bottomResult,
                     uint8_t mode) override;

  protected:
    void SearchField(int32_t x, int32_t y, int32_t parity, TMotionSearchResult& result) override;

    TMotionSearchBuffer_FieldMode_ZoomSearch* curFieldZoom_;
    TMotionSearchBuffer_FieldMode_ZoomSearch* refFieldZoom_;
};
