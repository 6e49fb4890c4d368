// Macroblock analysis of a GOP batch before it is coded: for every macroblock the motion search
// proposes vectors against the picture's references and this stage chooses intra or inter
// coding, the prediction direction (forward, backward, both), frame or field prediction and frame
// or field DCT; it records the activity and prediction-error measures that rate control reads
// and derives each picture's f_codes. A last pass over the batch turns badly predicted but
// heavily referenced macroblocks into intra macroblocks, and the rate controller then gives the
// batch its weights.
//
// Results go into the macroblock records (Flags, MotionType, ChosenVectors, the six search
// results, ErrorTotal, Error/Source Max/Min/Mean, LargestUserError) and picture records
// (ErrorMaxSum, ErrorMinSum, ErrorMeanSum, FCodes) of FrameInfo.h. Measures are on luma: the
// variance of an 8x8 block is sum(x^2)/64 - (sum(x)/64)^2, of a prediction error SSD/64 -
// (SAD/64)^2.
//
// The analyser owns nothing but its copy of the primitive table; pictures, their references and
// the rate controller belong to the caller. Search errors propagate (EOutOfMemory while building
// search buffers). One analyser serves one thread; two analysers may work on two batches at once
// (the pictures' own locks guard their search buffers).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/video/VideoEncodeConfig.h"

class TAnalysisRowPool;
class TMPEGVideoFrameInfo;
class TMPEGVideoFrameInfoList;
class TMPEGVideoEncoder_RateController;
struct TMPEGVideoMBInfo;

struct TMacroblockAnalysisConfig {
    bool MPEG2 = true;
    bool InterlacedCoding = false;  // field prediction and field DCT in use
    double CodedFrameRate = 25.0;
    int32_t LumaWidth = 0;  // padded luma plane
    int32_t LumaHeight = 0;
    bool EnableHalfPel = true;  // not DisableHalfPel
    bool AlwaysHalfPel = false;
    bool FixedMaximumFCode = false;  // MPEG-1: f_code 7 everywhere
    bool SkipTinyResiduals = false;  // predicted macroblocks with ErrorTotal < 8 get no residual
    int32_t MaxHorizontalFCode = 4;  // the level's largest f_codes (MPEG-2); search range hints
    int32_t MaxVerticalFCode = 4;
    double RateControlScale = 1.0;  // Quality of the rate controller's AllocateWeights
};

// The analysis settings of a checked configuration.
TMacroblockAnalysisConfig MakeMacroblockAnalysisConfig(
    const TMPEGVideoEncoder_DerivedConfig& derived);

// f_code of the largest vector component + 1 (half-pel units): bit length(max div 16) + 1, at
// most 15 (MPEG-2) or 7 (MPEG-1).
int32_t FCodeForRange(int32_t maxPlusOne, bool mpeg2);

// Intra factors (a, b) of the intra test: interlaced P (1.5k, 1.5k), interlaced B (2.5k, 2k),
// progressive (1, 1); k = max(1, coded rate x padded luma area / average bit rate x 0.3) in
// bit-rate modes (1 for a batch without an average rate), 1 in quality modes.
struct TIntraFactors {
    double A = 1;
    double B = 1;
};
TIntraFactors GetIntraFactors(const TMacroblockAnalysisConfig& config, uint8_t rateMode,
                              int32_t averageBitRate, uint8_t pictType);

class TMacroblockAnalyser {
  public:
    // RateController may be nil (no weight allocation); Table is copied.
    TMacroblockAnalyser(const TMacroblockAnalysisConfig& config, const TPixelPrimitives& table,
                        TMPEGVideoEncoder_RateController* rateController);

    // Prepares the search buffers, analyses every picture in coded order (calling DoProgress
    // after each), runs the reference refresh pass and the rate controller's AllocateWeights.
    void AnalyseBatch(TMPEGVideoFrameInfoList& batch, const std::function<void()>& doProgress = {});
    // One picture against its references (ForwardRef / BackwardRef) with Batch's rate record.
    void AnalysePicture(TMPEGVideoFrameInfo& picture, const TMPEGVideoFrameInfoList& batch);
    // The reference refresh pass alone (batches of at least two pictures).
    void RefreshReferences(TMPEGVideoFrameInfoList& batch);

    const TMacroblockAnalysisConfig& Config() const { return config_; }
    // Helper threads for the rows of each picture (nil: the calling thread alone). The results
    // are the same either way. The pool must outlive the analyser's calls.
    void SetRowPool(TAnalysisRowPool* pool) { pool_ = pool; }

  private:
    TMacroblockAnalysisConfig config_;
    TPixelPrimitives table_;
    TMPEGVideoEncoder_RateController* rateController_;
    TAnalysisRowPool* pool_ = nullptr;
};

// The batch's pictures in coded order: each anchor before the B pictures that predict backward
// from it (display order otherwise).
std::vector<TMPEGVideoFrameInfo*> CodedOrder(const TMPEGVideoFrameInfoList& batch);
