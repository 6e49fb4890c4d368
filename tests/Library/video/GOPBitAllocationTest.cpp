/*
 * Pins down the arithmetic that turns a bit rate into a target for each picture. A budget is
 * worked out for a group, a plan gives each picture its share by weight, and the report of the
 * coded size changes the debt that the next plan reads. That debt is carried in the allocator from
 * call to call, so the order of planning, reporting, SetDebt and Reset matters. The remaining
 * tests cover picture counts of realtime groups and the measures from which weights are built.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Library/video/FrameInfo.h"
#include "Library/video/GOPBitAllocation.h"
#include "MotionSearchTestUtil.h"

namespace {

TMPEGVideoBatchRateParams Rate(uint8_t mode, int32_t target) {
    TMPEGVideoBatchRateParams r;
    r.Mode = mode;
    r.TargetRate = target;
    return r;
}

TEST(GOPBitAllocationTest, NearestRoundsHalvesToEven) {
    EXPECT_EQ(NearestInt64(2.5), 2);
    EXPECT_EQ(NearestInt64(3.5), 4);
    EXPECT_EQ(NearestInt64(-2.5), -2);
    EXPECT_EQ(NearestInt64(2.4999), 2);
    // Values beyond the 64-bit range are clamped, since converting them directly is undefined in
    // C++.
    EXPECT_EQ(NearestInt64(1e300), INT64_MAX);
}

TEST(GOPBitAllocationTest, RateBudgets) {
    // 15 frames at 30000/1001: 0.5005 s x 4,000,000 = 2,002,000 bits.
    const double d = 15 * 1001.0 / 30000.0;
    EXPECT_EQ(TGOPBitAllocator::RateBudget(Rate(MPEGVideoEncoder_RateControlMode_CBR, 4000000), d,
                                           0, 0, 9000000),
              2002000);
    // A target rate of 0 still yields the smallest budget, 256 bits.
    EXPECT_EQ(TGOPBitAllocator::RateBudget(Rate(MPEGVideoEncoder_RateControlMode_VBR_Manual, 0), d,
                                           0, 0, 9000000),
              256);
    // Automatic VBR: the estimate, within the minimum and maximum.
    const auto autoRate = Rate(MPEGVideoEncoder_RateControlMode_VBR_Auto, 0);
    // The estimate of 3,000,000 is within its limits and is multiplied by 2 s. Next, 9,000,000 is
    // cut to the maximum of 8,000,000, giving 16,000,000, and 10 is raised to the minimum of
    // 1,000,000, giving 2,000,000.
    EXPECT_EQ(TGOPBitAllocator::RateBudget(autoRate, 2.0, 3000000, 1000000, 8000000), 6000000);
    EXPECT_EQ(TGOPBitAllocator::RateBudget(autoRate, 2.0, 9000000, 1000000, 8000000), 16000000);
    EXPECT_EQ(TGOPBitAllocator::RateBudget(autoRate, 2.0, 10, 1000000, 8000000), 2000000);
}

TEST(GOPBitAllocationTest, RatePicturesSplitByWeightAndRepayHalfTheDebt) {
    TGOPBitAllocator a;
    // Weights 8, 2.75, 0.85 of 11.6 over 2,002,000 bits.
    TPictureBitPlan i = a.PlanRatePicture(8, 11.6, 3, 2002000, 1000);
    // 8 / 11.6 of 2,002,000 is 1,380,689.66, rounded to 1,380,690. Without any debt the target
    // equals this base.
    EXPECT_EQ(i.Base, NearestInt64(8 / 11.6 * 2002000));
    EXPECT_EQ(i.Target, i.Base);
    EXPECT_EQ(i.PlannedPosition, 1000 + i.Base);
    EXPECT_EQ(i.SecondaryTarget, 0);

    struct Case {
        const char* name;
        int64_t debt;
        int64_t target;  // for a base of 200,000
    };
    const Case cases[] = {
        {"overspent by 100,000: half paid back", 100000, 150000},
        {"overspent by 200,000: not below 70 %", 200000, 140000},
        {"underspent by 100,000 (CBR credit)", -100000, 250000},
        {"underspent by 400,000: not above 150 %", -400000, 300000},
    };
    // Half the debt comes off the base, and the result is then held between 70 % and 150 % of it:
    // a debt of 200,000 would give 100,000 and is raised to 140,000, while -400,000 would give
    // 400,000 and is cut to 300,000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.SetDebt(c.debt);
        const TPictureBitPlan p = a.PlanRatePicture(1, 10, 10, 2000000, 5000);
        EXPECT_EQ(p.Base, 200000);
        EXPECT_EQ(p.Target, c.target);
        // Unlike the target, the planned position takes in the whole debt: with 100,000 it is 5000
        // + 200,000 - 100,000 = 105,000.
        EXPECT_EQ(p.PlannedPosition, 5000 + 200000 - c.debt);
    }
    // Tiny or weightless shares: 256 bits at least; no weight at all shares equally.
    a.Reset();
    // The share would be 0.03 bits. In the next two lines the weights add up to 0, so the budget
    // is divided by the number of pictures, with a count of 0 treated as 1.
    EXPECT_EQ(a.PlanRatePicture(0.001, 1000, 3, 30000, 0).Base, 256);
    EXPECT_EQ(a.PlanRatePicture(0, 0, 3, 30000, 0).Base, 10000);
    EXPECT_EQ(a.PlanRatePicture(0, 0, 0, 30000, 0).Base, 30000);
}

TEST(GOPBitAllocationTest, DebtCarriesCreditOnlyInConstantRateModes) {
    struct Case {
        uint8_t mode;
        int64_t debtAfterUnderspend;
    };
    const Case cases[] = {
        {MPEGVideoEncoder_RateControlMode_CBR, -5000},
        {MPEGVideoEncoder_RateControlMode_VBR_2PASS, -5000},
        {MPEGVideoEncoder_RateControlMode_Realtime_CBR, -5000},
        {MPEGVideoEncoder_RateControlMode_VBR_Manual, 0},
        {MPEGVideoEncoder_RateControlMode_VBR_Auto, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        TGOPBitAllocator a;
        // The debt grows by coded bits minus base: 15,000 - 20,000 = -5000. The variable rate
        // modes in the list without credit stop at 0 instead.
        a.RatePictureCoded(c.mode, 15000, 20000);
        EXPECT_EQ(a.Debt(), c.debtAfterUnderspend);
        // Overspending by 10,000 is added in each mode, and any credit is used up first: -5000
        // becomes 5000.
        a.RatePictureCoded(c.mode, 30000, 20000);
        EXPECT_EQ(a.Debt(), c.debtAfterUnderspend + 10000);
        // VBR_Manual: with no credit, no target ever exceeds its base.
        if (c.debtAfterUnderspend == 0) {
            a.RatePictureCoded(c.mode, 0, 100000);
            EXPECT_LE(a.PlanRatePicture(1, 1, 1, 50000, 0).Target, 50000);
        }
    }
}

TEST(GOPBitAllocationTest, QualityPicturesHaveCeilingAndFloor) {
    TGOPBitAllocator a;
    // 0.5 s at 8 Mbit/s max, 2 Mbit/s min: budgets 4,000,000 and 1,000,000.
    const int64_t bmax = TGOPBitAllocator::QualityBudgetMax(0.5, 8000000);
    const int64_t bmin = TGOPBitAllocator::QualityBudgetMin(0.5, 2000000);
    EXPECT_EQ(bmax, 4000000);
    EXPECT_EQ(bmin, 1000000);
    TPictureBitPlan p = a.PlanQualityPicture(1, 4, 4, bmax, bmin);
    EXPECT_EQ(p.Base, 1000000);
    EXPECT_EQ(p.Target, 1000000);
    // The floor is this picture's share of the minimum budget, 1,000,000 / 4. With a minimum
    // budget of 0 there is no floor, and it stays 0 instead of rising to 256.
    EXPECT_EQ(p.SecondaryTarget, 250000);
    EXPECT_EQ(a.PlanQualityPicture(1, 4, 4, bmax, 0).SecondaryTarget, 0);
    EXPECT_EQ(TGOPBitAllocator::QualityBudgetMax(0.5, 0), 256);

    // Overspending never lowers a quality target below its base (the debt is at least 0 and only
    // a negative one moves it), and is forgotten as soon as it is paid.
    a.QualityPictureCoded(1500000, 1000000);
    EXPECT_EQ(a.Debt(), 500000);
    EXPECT_EQ(a.PlanQualityPicture(1, 4, 4, bmax, bmin).Target, 1000000);
    // 500,000 + 0 - 1,000,000 would be -500,000; the debt stops at 0, so quality pictures build up
    // no credit.
    a.QualityPictureCoded(0, 1000000);
    EXPECT_EQ(a.Debt(), 0);
}

TEST(GOPBitAllocationTest, RealtimePlans) {
    TGOPBitAllocator a;
    a.SetDebt(100000);
    TPictureBitPlan cbr = a.PlanRealtimeCBR(200000, 7000);
    // Half of the 100,000 debt is taken off the target, but all of it off the planned position:
    // 7000 + 200,000 - 100,000.
    EXPECT_EQ(cbr.Target, 150000);
    EXPECT_EQ(cbr.PlannedPosition, 7000 + 100000);
    // The realtime constant rate mode keeps credit: 100,000 + 0 - 300,000 = -200,000.
    a.RatePictureCoded(MPEGVideoEncoder_RateControlMode_Realtime_CBR, 0, 300000);
    EXPECT_EQ(a.Debt(), -200000);

    a.Reset();
    TPictureBitPlan cq = a.PlanRealtimeCQ(200000, 50000);
    EXPECT_EQ(cq.Target, 200000);
    EXPECT_EQ(cq.SecondaryTarget, 50000);
    EXPECT_EQ(a.PlanRealtimeCQ(200000, 0).SecondaryTarget, 0);
}

TEST(GOPBitAllocationTest, RealtimeGroupCounts) {
    struct Case {
        const char* name;
        int32_t i, p, b;
        bool closed, open;
        int32_t numB, frames;
    };
    const Case cases[] = {
        // 1 period of I + 4 P, two B after each anchor and two leading Bs.
        {"open start", 1, 4, 2, false, true, 10, 15},
        {"closed start", 1, 4, 2, true, true, 8, 13},
        {"two periods, open", 2, 4, 2, false, true, 20, 30},
        {"two periods, closed GOPs", 2, 4, 2, false, false, 18, 28},
        {"no B", 1, 4, 0, false, true, 0, 5},
    };
    // With an open start, each of the i * (1 + p) anchors brings b B pictures: 1 * 5 * 2 = 10, and
    // 15 frames in all. A closed start loses the two leading ones, leaving 8 and 13. In the closed
    // GOPs case one of the two periods loses them: 20 - 2 = 18.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TRateControlGOPParams g =
            MakeRealtimeGOPParams(Rate(MPEGVideoEncoder_RateControlMode_Realtime_CBR, 1), 9, 1, 1.0,
                                  c.i, c.p, c.b, c.closed, c.open);
        EXPECT_EQ(g.NumI, c.i);
        EXPECT_EQ(g.NumP, c.i * c.p);
        EXPECT_EQ(g.NumB, c.numB);
        EXPECT_EQ(g.GOPFrames, c.frames);
        EXPECT_EQ(g.Closed, c.closed ? 1 : 0);
        EXPECT_EQ(g.MaxRate, 9);
        EXPECT_EQ(g.RateParams.TargetRate, 1);
    }
}

TEST(GOPBitAllocationTest, PictureMeasures) {
    motion_test::TPictureSet set(32, 16);
    TMPEGVideoFrameInfo& frame = set.AddPicture([](int32_t, int32_t) { return uint8_t{9}; });
    // The 32x16 picture has two macroblocks, so this sum makes a mean of 401 and a weight of about
    // 3.0025. An error sum of 0 gives 1, so a still picture keeps a weight.
    frame.ErrorMeanSum = 2 * 401;  // D = 401 - mean: sqrt(401) / 10 + 1
    EXPECT_DOUBLE_EQ(PictureMotionWeight(frame), std::sqrt(401.0) / 10 + 1);
    frame.ErrorMeanSum = 0;
    EXPECT_DOUBLE_EQ(PictureMotionWeight(frame), 1.0);

    const double levels[] = {0.8, 0.9, 1.0, 1.5, 1.5};
    for (uint8_t l = 0; l < 5; ++l) EXPECT_DOUBLE_EQ(WeightLevelFactor(l), levels[l]);

    TBatchStatistics stats;
    stats.AddQualityMeasure(0.5);
    stats.AddQualityMeasure(1.7);
    stats.AddPicture(1.2, 0.9);
    stats.AddPicture(1.4, 1.5);
    // The two measures add up to 2.2; the sum stands 1.0 above that.
    EXPECT_DOUBLE_EQ(stats.QualitySum, 3.2);
    EXPECT_DOUBLE_EQ(stats.LargestQuality, 1.7);
    EXPECT_DOUBLE_EQ(stats.MotionWeightSum, 2.6);
    EXPECT_DOUBLE_EQ(stats.LevelFactorSum, 2.4);
    EXPECT_EQ(stats.Pictures, 2);

    // An identical reconstruction against a textured source: the measure is the fourth root of
    // the table's ratio.
    std::vector<uint8_t> a(32 * 16), b(32 * 16);
    // Both buffers get the same bytes, and the step of 37 wraps around at 256, which gives the
    // source its texture.
    for (size_t k = 0; k < a.size(); ++k) a[k] = b[k] = static_cast<uint8_t>(k * 37);
    const float ratio = set.Table().PictureActivityRatio(32, 16, a.data(), b.data());
    // A ratio of 0 has to give a measure of 0. The tolerance allows for the ratio being a float
    // while the root is taken in double.
    EXPECT_NEAR(PictureQualityMeasure(set.Table(), 32, 16, a.data(), b.data()),
                ratio > 0 ? std::pow(ratio, 0.25) : 0.0, 1e-6);
}

}  // namespace
