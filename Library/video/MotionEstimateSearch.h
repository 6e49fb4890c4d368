// The motion-estimate strategy (speed MotionEstimate): follows the macroblock through every
// picture shown between the current and the reference picture, step by step in small windows of
// the zoom planes (telescopic walk), then refines on luma around where the walk ended. Large
// motion over several frames is tracked as a chain of small displacements, each step's search
// centred on the motion predicted from the previous steps.
//
// The walk follows NextFrame links when the reference is shown later, PrevFrame links otherwise,
// and uses the intermediate pictures' buffers of this class's kind, made on first use. The window
// is R = 28 zoom samples (MPEG-2) or 7 (MPEG-1) around the macroblock's own zoom position.
// The pictures between the two must stay linked while the search object lives.
#pragma once

#include <vector>

#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"

class TMPEGVideoFrameInfo;

// The walk shared by the two classes.
class TMotionEstimateWalk {
  public:
    TMotionEstimateWalk(TMotionSearchBuffer_FrameMode_ZoomSearch& current,
                        TMotionSearchBuffer_FrameMode_ZoomSearch& reference, bool isMPEG2);

    int32_t WindowRadius() const { return radius_; }
    // Pictures visited, the reference last.
    int32_t StepCount() const { return static_cast<int32_t>(frames_.size()); }
    // The visited picture's buffer of Current's class (made on first use; cached).
    TMotionSearchBuffer_FrameMode_ZoomSearch& StepBuffer(int32_t step, const TPixelPrimitives& table);

    // Walks from zoom position (CX0, CY0) and returns the position reached. BeginStep(step) runs
    // at the start of each step; Cost(buffer, cx, cy) measures one zoom candidate in a picture.
    template <class BeginStep, class Cost>
    void Walk(int32_t cx0, int32_t cy0, const TPixelPrimitives& table, const BeginStep& beginStep,
              const Cost& cost, int32_t& outX, int32_t& outY);

  private:
    const TMotionSearchBufferClass* bufferClass_;
    int32_t radius_;
    int32_t zoomMaxX_;
    int32_t zoomMaxY_;
    std::vector<TMPEGVideoFrameInfo*> frames_;
    std::vector<TMotionSearchBuffer_FrameMode_ZoomSearch*> buffers_;
};

class TMotionSearch_FrameMode_MotionEstimate : public TMotionSearch {
  public:
    TMotionSearch_FrameMode_MotionEstimate(const TPixelPrimitives& table,
                                           const TMotionSearchConfig& config,
                                           TMotionSearchBuffer& current,
                                           TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FrameSearch(int32_t x, int32_t y, TMotionSearchResult& result) override;

    const TMotionEstimateParams& Params() const { return params_; }
    int32_t WalkSteps() const { return walk_.StepCount(); }

  protected:
    TMotionSearchBuffer_FrameMode_ZoomSearch* curZoom_;
    TMotionSearchBuffer_FrameMode_ZoomSearch* refZoom_;
    int32_t zoomPitch_;
    TMotionEstimateWalk walk_;
    TMotionEstimateParams params_{};
};

class TMotionSearch_FieldMode_MotionEstimate : public TMotionSearch {
  public:
    static constexpr int32_t kFieldThreshold = 4096;

    TMotionSearch_FieldMode_MotionEstimate(const TPixelPrimitives& table,
                                           const TMotionSearchConfig& config,
                                           TMotionSearchBuffer& current,
                                           TMotionSearchBuffer& reference);
    static const TMotionSearchClass& StaticClass();
    const TMotionSearchClass& Class() const override { return StaticClass(); }

    void FieldSearch(int32_t x, int32_t y, TMotionSearchResult& frameResult,
                     TMotionSearchResult& topResult, TMotionSearchResult& bottomResult,
                     uint8_t mode) override;

    const TMotionEstimateParams& Params() const { return params_; }

  protected:
    void SearchFramePart(int32_t x, int32_t y, TMotionSearchResult& result) override;
    void SearchField(int32_t x, int32_t y, int32_t parity, TMotionSearchResult& result) override;

    TMotionSearchBuffer_FieldMode_ZoomSearch* curZoom_;
    TMotionSearchBuffer_FieldMode_ZoomSearch* refZoom_;
    int32_t zoomPitch_;
    TMotionEstimateWalk walk_;
    TMotionEstimateParams params_{};
};
