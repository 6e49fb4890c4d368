// Batch-level bit allocation of the coding stage: how many bits each picture of an analysed GOP
// batch may spend before the picture coder and the rate controller share them out over its
// macroblocks, for every rate-control mode.
//
// TGOPBitAllocator keeps the running bit debt (bits spent minus bits allotted) of one encode and
// turns a batch's weight sums into per-picture targets; the caller codes each picture between
// Plan... and ...Coded. The batch-statistics helpers measure what the two-pass statistics record
// keeps of a batch (TwoPassVBR.h).
//
// Every quantity is in bits and 64-bit; nothing throws; empty or weightless batches give the
// 256-bit minimum per picture rather than a division by zero.
#pragma once

#include <cstdint>

#include "Library/dsp/PixelPrimitives.h"
#include "Library/video/BatchRateParams.h"
#include "Library/video/RateControl.h"

class TMPEGVideoFrameInfo;
class TMPEGVideoFrameInfoList;

// x rounded to the nearest integer, halves to even; saturated to the Int64 range.
int64_t NearestInt64(double x);

// What the coding stage hands the picture coder for one picture.
struct TPictureBitPlan {
    int64_t Base = 0;             // the picture's share b of the batch budget
    int64_t Target = 0;           // picture target (rate controller's Bits1)
    int64_t SecondaryTarget = 0;  // bit floor (Bits2); 0 = none
    int64_t PlannedPosition = 0;  // bit position the stream should reach after the picture
};

class TGOPBitAllocator {
  public:
    static constexpr int64_t kMinPictureBits = 256;

    int64_t Debt() const { return debt_; }
    void SetDebt(int64_t debt) { debt_ = debt; }
    void Reset() { debt_ = 0; }

    // Rate allocation (every mode but CQ and Realtime_CQ). Budget B of a batch of Seconds:
    // VBR_Auto: EstimatedRate x Seconds bounded by MinRate x Seconds and MaxRate x Seconds;
    // otherwise max(256, nearest(Seconds x TargetRate)).
    static int64_t RateBudget(const TMPEGVideoBatchRateParams& rate, double seconds,
                              int64_t estimatedRate, int32_t minBitRate, int32_t maxBitRate);
    // Picture j with weight sum Weight out of the batch's WeightSum: b := max(256,
    // nearest(Weight / WeightSum x Budget)) (a weightless batch shares by PictureCount);
    // target := nearest(min(1.5 b, max(0.7 b, b - 0.5 debt))); planned position := BitPosition
    // + b - debt.
    TPictureBitPlan PlanRatePicture(double weight, double weightSum, int32_t pictureCount,
                                    int64_t budget, int64_t bitPosition) const;
    // debt += Bits - Base; in every mode but CBR, VBR_2PASS and Realtime_CBR the debt is then
    // raised to at least 0 (under-spending is not carried forward).
    void RatePictureCoded(uint8_t mode, int64_t bits, int64_t base);

    // Quality allocation (CQ, Realtime_CQ) with BudgetMax = max(256, nearest(d x maximum)) and
    // BudgetMin = nearest(d x minimum).
    static int64_t QualityBudgetMax(double seconds, int32_t maxRate);
    static int64_t QualityBudgetMin(double seconds, int32_t minRate);
    TPictureBitPlan PlanQualityPicture(double weight, double weightSum, int32_t pictureCount,
                                       int64_t budgetMax, int64_t budgetMin) const;
    // debt := max(debt + Bits - Base, 0).
    void QualityPictureCoded(int64_t bits, int64_t base);

    // Realtime modes: targets from the rate controller's PictureTargets (b, m).
    TPictureBitPlan PlanRealtimeCBR(int64_t b, int64_t bitPosition) const;
    TPictureBitPlan PlanRealtimeCQ(int64_t b, int64_t m) const;

  private:
    int64_t debt_ = 0;
};

// The group record of the realtime handler for the GOP shape I, P, B: NumI = I, NumP = I x P,
// NumB = I x P x B + B x n with n the I periods that carry leading B pictures (the first one
// when the coding state's GOP-closed flag StateClosed is false, each later one when the encode
// writes open GOPs), GOPFrames their sum; Closed = StateClosed.
TRateControlGOPParams MakeRealtimeGOPParams(const TMPEGVideoBatchRateParams& rate,
                                            int32_t maxBitRate, int32_t minBitRate,
                                            double qualityScale, int32_t i, int32_t p, int32_t b,
                                            bool stateClosed, bool openGOPs);

// Two-pass statistics of a picture and a batch.
// Quality measure of a coded picture: the fourth root of PictureActivityRatio between source and
// reconstruction luma (padded size).
double PictureQualityMeasure(const TPixelPrimitives& table, int32_t lumaWidth, int32_t lumaHeight,
                             const uint8_t* source, const uint8_t* reconstruction);
// sqrt(ErrorMeanSum / MBCount) / 10 + 1 (1 for a picture without macroblocks).
double PictureMotionWeight(const TMPEGVideoFrameInfo& frame);
// 0.8, 0.9, 1.0, 1.5 for weight levels 0..3 (out-of-range levels are clamped).
double WeightLevelFactor(uint8_t level);

// The accumulators of one batch, started at quality sum 1, largest quality 1.
struct TBatchStatistics {
    double QualitySum = 1.0;
    double LargestQuality = 1.0;
    double MotionWeightSum = 0.0;
    double LevelFactorSum = 0.0;
    int32_t Pictures = 0;

    void AddPicture(double motionWeight, double levelFactor);
    void AddQualityMeasure(double measure);
};
