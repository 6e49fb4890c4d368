// The zoom motion-search strategies (speeds Normal and Slow, and HighCQ in interlaced coding):
// search-order table walks, first over the zoom planes (one 16-bit sum per 4x4 pixels) and then
// on luma around the zoom result and, when that did not settle it, around the zero vector.
//
// Candidate counts per class (entries of FrameSearchOrder):
//
//   class        zoom   refine  return  field first  field zoom  field refine  field threshold
//   frame Normal  256     64      64        -            -            -              -
//   frame Slow    256    256     256        -            -            -              -
//   field Normal   Z      64      64        0            Z           64            4096
//   field Slow    S3     144     144      144           S3          144            2048
//   field HighCQ  S2     256     256      256           S2          256             512
//
// with M = max(width, height), S3 = min(M / 3 + 255, 1024), S2 = min(M / 2 + 255, 1024) and
// Z = min(1024, trunc((M / 4 + 255) x sqrt(h))), h = (display distance / frame rate) x 5 + 0.5
// clamped to 0.5..1: pictures farther apart get more zoom candidates.
//
// A zoom candidate at or below 8192 ends the zoom stage; a luma cost of 0 ends any luma stage.
#pragma once

#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"

struct TZoomSearchCounts {
    int32_t ZoomCandidates;
    int32_t RefineCandidates;
    int32_t ReturnCandidates;
    int32_t FieldFirstCandidates;
    int32_t FieldZoomCandidates;
    int32_t FieldRefineCandidates;
    int32_t FieldThreshold;
};

class TMotionSearch_FrameMode_ZoomSearch_Base : public TMotionSearch {
  public:
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FrameSearch(int32_t x, int32_t y, TMotionSearchResult& result) override;

    const TZoomSearchCounts& Counts() const { return counts_; }
    const TZoomSearchParams& Params() const { return params_; }

  protected:
    // Counts of the concrete class, or a function computing them from the pictures.
    TMotionSearch_FrameMode_ZoomSearch_Base(const TPixelPrimitives& table,
                                            const TMotionSearchConfig& config,
                                            TMotionSearchBuffer& current,
                                            TMotionSearchBuffer& reference,
                                            const TZoomSearchCounts& counts);

    TMotionSearchBuffer_FrameMode_ZoomSearch* curZoom_;
    TMotionSearchBuffer_FrameMode_ZoomSearch* refZoom_;
    int32_t zoomMaxX_;
    int32_t zoomMaxY_;
    int32_t zoomPitch_;
    TZoomSearchCounts counts_;
    TZoomSearchParams params_{};
};

class TMotionSearch_FrameMode_ZoomSearch_Normal : public TMotionSearch_FrameMode_ZoomSearch_Base {
  public:
    TMotionSearch_FrameMode_ZoomSearch_Normal(const TPixelPrimitives& table,
                                              const TMotionSearchConfig& config,
                                              TMotionSearchBuffer& current,
                                              TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }
};

class TMotionSearch_FrameMode_ZoomSearch_Slow : public TMotionSearch_FrameMode_ZoomSearch_Base {
  public:
    TMotionSearch_FrameMode_ZoomSearch_Slow(const TPixelPrimitives& table,
                                            const TMotionSearchConfig& config,
                                            TMotionSearchBuffer& current,
                                            TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }
};

class TMotionSearch_FieldMode_ZoomSearch_Base : public TMotionSearch_FrameMode_ZoomSearch_Base {
  public:
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                     TMotionSearchResult& topResult, TMotionSearchResult& bottomResult,
                     uint8_t mode) override;

  protected:
    TMotionSearch_FieldMode_ZoomSearch_Base(const TPixelPrimitives& table,
                                            const TMotionSearchConfig& config,
                                            TMotionSearchBuffer& current,
                                            TMotionSearchBuffer& reference,
                                            const TZoomSearchCounts& counts);
    void SearchField(int32_t x, int32_t y, int32_t parity, TMotionSearchResult& result) override;

    TMotionSearchBuffer_FieldMode_ZoomSearch* curFieldZoom_;
    TMotionSearchBuffer_FieldMode_ZoomSearch* refFieldZoom_;
};

class TMotionSearch_FieldMode_ZoomSearch_Normal : public TMotionSearch_FieldMode_ZoomSearch_Base {
  public:
    TMotionSearch_FieldMode_ZoomSearch_Normal(const TPixelPrimitives& table,
                                              const TMotionSearchConfig& config,
                                              TMotionSearchBuffer& current,
                                              TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    // Z for pictures Distance display numbers apart, of which the larger side is M pixels.
    static int32_t ZoomCandidatesFor(int64_t distance, double frameRate, int32_t m);
};

class TMotionSearch_FieldMode_ZoomSearch_Slow : public TMotionSearch_FieldMode_ZoomSearch_Base {
  public:
    TMotionSearch_FieldMode_ZoomSearch_Slow(const TPixelPrimitives& table,
                                            const TMotionSearchConfig& config,
                                            TMotionSearchBuffer& current,
                                            TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }
};

class TMotionSearch_FieldMode_ZoomSearch_HighCQ : public TMotionSearch_FieldMode_ZoomSearch_Base {
  public:
    TMotionSearch_FieldMode_ZoomSearch_HighCQ(const TPixelPrimitives& table,
                                              const TMotionSearchConfig& config,
                                              TMotionSearchBuffer& current,
                                              TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }
};
