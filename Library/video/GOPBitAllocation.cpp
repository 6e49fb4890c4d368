/*
 * Splits a batch's bit budget over its pictures by weight and corrects each target by a running
 * debt. For each picture the caller plans, codes, then reports the bits spent together with the
 * plan's Base, so the next plan sees the new debt. Planning leaves debt_ unchanged; here only the
 * two methods that report a coded picture update it. Rate targets move both ways with the debt,
 * while quality targets can only grow. The remaining functions build the realtime GOP record and
 * the figures for two-pass statistics.
 */
#include "Library/video/GOPBitAllocation.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Library/video/FrameInfo.h"

namespace {

// The picture's share of a batch budget; a batch without weight shares equally.
double Share(double weight, double weightSum, int32_t pictureCount) {
    if (weightSum > 0) return weight / weightSum;
    return pictureCount > 0 ? 1.0 / pictureCount : 1.0;
}

// The minimum applies per picture, so the bases may add up to more than the budget: ten equal
// pictures sharing 1000 bits get 256 each, not 100.
int64_t PictureBase(double share, int64_t budget) {
    return std::max(TGOPBitAllocator::kMinPictureBits,
                    NearestInt64(share * static_cast<double>(budget)));
}

// min(nearest(1.5 b), max(nearest(0.7 b), b - min(debt, 0))): a quality-mode target may grow by
// past under-spending (negative debt) only, within 0.7 .. 1.5 times its base.
int64_t QualityTarget(int64_t b, int64_t debt) {
    const double bd = static_cast<double>(b);
    // For b = 1000, a debt of -200 gives 1200, -800 is held at 1500, and any positive debt leaves
    // 1000.
    return std::min(NearestInt64(1.5 * bd),
                    std::max(NearestInt64(0.7 * bd), b - std::min<int64_t>(debt, 0)));
}

}  // namespace

int64_t NearestInt64(double x) {
    // Only NaN differs from itself; it becomes 0, as converting it to an integer is undefined.
    if (!(x == x)) return 0;
    // The bound is 2^63, which a double holds exactly. From there on the cast below would be
    // undefined, so such values saturate first.
    if (x >= 9.2233720368547748e18) return std::numeric_limits<int64_t>::max();
    if (x <= -9.2233720368547748e18) return std::numeric_limits<int64_t>::min();
    // The default rounding mode rounds halves to even.
    return static_cast<int64_t>(std::nearbyint(x));
}

int64_t TGOPBitAllocator::RateBudget(const TMPEGVideoBatchRateParams& rate, double seconds,
                                     int64_t estimatedRate, int32_t minBitRate,
                                     int32_t maxBitRate) {
    if (rate.Mode == MPEGVideoEncoder_RateControlMode_VBR_Auto) {
        const double estimate = static_cast<double>(estimatedRate) * seconds;
        const double lo = static_cast<double>(minBitRate) * seconds;
        const double hi = static_cast<double>(maxBitRate) * seconds;
        // The minimum is applied last and wins if the bounds cross. No 256-bit floor is applied in
        // this mode; PictureBase adds it per picture.
        return NearestInt64(std::max(lo, std::min(estimate, hi)));
    }
    return std::max(kMinPictureBits, NearestInt64(seconds * rate.TargetRate));
}

TPictureBitPlan TGOPBitAllocator::PlanRatePicture(double weight, double weightSum,
                                                  int32_t pictureCount, int64_t budget,
                                                  int64_t bitPosition) const {
    TPictureBitPlan plan;
    plan.Base = PictureBase(Share(weight, weightSum, pictureCount), budget);
    // For a base of 1000, a debt of 400 gives a target of 800, a debt of 1000 stops at 700, and a
    // debt of -2000 stops at 1500.
    const double b = static_cast<double>(plan.Base);
    // Half of a debt is paid back by the next picture, within 0.7 .. 1.5 times its base.
    plan.Target =
        NearestInt64(std::min(1.5 * b, std::max(0.7 * b, b - 0.5 * static_cast<double>(debt_))));
    // The whole debt is taken off here, although the target repays only half of it.
    plan.PlannedPosition = bitPosition + plan.Base - debt_;
    return plan;
}

// The base passed in must be the plan's Base, not its Target. With a debt of 400, a base of 1000
// and 800 bits spent, the debt falls to 200; measured against the target of 800 it would stay at
// 400.
void TGOPBitAllocator::RatePictureCoded(uint8_t mode, int64_t bits, int64_t base) {
    debt_ += bits - base;
    const bool carriesCredit = mode == MPEGVideoEncoder_RateControlMode_CBR ||
                               mode == MPEGVideoEncoder_RateControlMode_VBR_2PASS ||
                               mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
    if (!carriesCredit) debt_ = std::max<int64_t>(debt_, 0);
}

int64_t TGOPBitAllocator::QualityBudgetMax(double seconds, int32_t maxRate) {
    return std::max(kMinPictureBits, NearestInt64(seconds * maxRate));
}

int64_t TGOPBitAllocator::QualityBudgetMin(double seconds, int32_t minRate) {
    return NearestInt64(seconds * minRate);
}

TPictureBitPlan TGOPBitAllocator::PlanQualityPicture(double weight, double weightSum,
                                                     int32_t pictureCount, int64_t budgetMax,
                                                     int64_t budgetMin) const {
    TPictureBitPlan plan;
    const double share = Share(weight, weightSum, pictureCount);
    plan.Base = PictureBase(share, budgetMax);
    plan.Target = QualityTarget(plan.Base, debt_);
    // The floor uses the same share and debt as the target and is capped at it, so it can never
    // ask for more bits than the target. Without a minimum budget it stays 0, meaning none.
    if (budgetMin > 0) {
        const int64_t m = PictureBase(share, budgetMin);
        plan.SecondaryTarget = std::min(plan.Target, QualityTarget(m, debt_));
    }
    return plan;
}

void TGOPBitAllocator::QualityPictureCoded(int64_t bits, int64_t base) {
    // For a base of 1000 and 800 bits spent, a debt of 500 falls to 300, while a debt of 100 stops
    // at 0 and the other 100 bits are forgotten.
    debt_ = std::max<int64_t>(debt_ + bits - base, 0);
}

// b is used as given, with no weight share and no 256-bit minimum; the debt correction is that of
// PlanRatePicture.
TPictureBitPlan TGOPBitAllocator::PlanRealtimeCBR(int64_t b, int64_t bitPosition) const {
    TPictureBitPlan plan;
    plan.Base = b;
    const double bd = static_cast<double>(b);
    plan.Target =
        NearestInt64(std::min(1.5 * bd, std::max(0.7 * bd, bd - 0.5 * static_cast<double>(debt_))));
    plan.PlannedPosition = bitPosition + b - debt_;
    return plan;
}

TPictureBitPlan TGOPBitAllocator::PlanRealtimeCQ(int64_t b, int64_t m) const {
    TPictureBitPlan plan;
    plan.Base = b;
    plan.Target = QualityTarget(b, debt_);
    // No cap at Target is applied here. Both values use the same debt, so the floor stays at or
    // below the target as long as m does not exceed b.
    plan.SecondaryTarget = m == 0 ? 0 : QualityTarget(m, debt_);
    return plan;
}

TRateControlGOPParams MakeRealtimeGOPParams(const TMPEGVideoBatchRateParams& rate,
                                            int32_t maxBitRate, int32_t minBitRate,
                                            double qualityScale, int32_t i, int32_t p, int32_t b,
                                            bool stateClosed, bool openGOPs) {
    TRateControlGOPParams g;
    g.MaxRate = maxBitRate;
    g.MinRate = minBitRate;
    g.RateParams = rate;
    g.QualityScale = qualityScale;
    g.ICount = i;
    g.PCount = p;
    g.BCount = b;
    g.Closed = stateClosed ? 1 : 0;
    // For i = 2, p = 4, b = 2 with an open state and open GOPs, two periods have leading B
    // pictures: NumB is 16 + 4 = 20 and GOPFrames is 2 + 8 + 20 = 30. With both closed, NumB is 16
    // and the sum 26.
    const int32_t leadingBPeriods = (stateClosed ? 0 : 1) + (openGOPs ? std::max(i - 1, 0) : 0);
    g.NumI = i;
    g.NumP = i * p;
    // The min keeps the open-state period from adding B pictures when i is 0.
    g.NumB = i * p * b + b * std::min(leadingBPeriods, std::max(i, 0));
    g.GOPFrames = g.NumI + g.NumP + g.NumB;
    return g;
}

double PictureQualityMeasure(const TPixelPrimitives& table, int32_t lumaWidth, int32_t lumaHeight,
                             const uint8_t* source, const uint8_t* reconstruction) {
    const float ratio = table.PictureActivityRatio(lumaWidth, lumaHeight, source, reconstruction);
    table.EndSIMD();
    // A ratio of 16 gives 2. Zero, negative and NaN ratios fail the comparison and give 0.
    return ratio > 0 ? std::sqrt(std::sqrt(static_cast<double>(ratio))) : 0.0;
}

double PictureMotionWeight(const TMPEGVideoFrameInfo& frame) {
    const int32_t mbCount = frame.MBCount();
    if (mbCount <= 0) return 1.0;
    // A negative mean is raised to 0, since its square root would be NaN. A sum of 40000 over 100
    // macroblocks gives d = 400 and a weight of 20 / 10 + 1 = 3.
    const double d = std::max(static_cast<double>(frame.ErrorMeanSum) / mbCount, 0.0);
    return std::sqrt(d) / 10.0 + 1.0;
}

double WeightLevelFactor(uint8_t level) {
    static constexpr double kFactors[4] = {0.8, 0.9, 1.0, 1.5};
    return kFactors[std::min<uint8_t>(level, 3)];
}

void TBatchStatistics::AddPicture(double motionWeight, double levelFactor) {
    MotionWeightSum += motionWeight;
    LevelFactorSum += levelFactor;
    ++Pictures;
}

// Pictures is not advanced here, only in AddPicture. As LargestQuality starts at 1, measures below
// 1 add to the sum but leave the maximum alone.
void TBatchStatistics::AddQualityMeasure(double measure) {
    QualitySum += measure;
    LargestQuality = std::max(LargestQuality, measure);
}
