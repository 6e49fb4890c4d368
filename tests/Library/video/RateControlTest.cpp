#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/QuantiserScale.h"
#include "Library/video/RateControl.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;

namespace {

TRateControlInit MakeInit(int32_t width, int32_t height, double frameRate) {
    TRateControlInit init;
    init.Width = width;
    init.Height = height;
    init.MBColumns = width / 16;
    init.MBRows = height / 16;
    init.MBCount = init.MBColumns * init.MBRows;
    init.FrameRate = frameRate;
    return init;
}

// A macroblock record with every measure at a neutral value.
void SetMB(TMPEGVideoMBInfo& mb, int16_t flags, float errorMax, int32_t errorTotal) {
    mb = TMPEGVideoMBInfo{};
    mb.Flags = flags;
    mb.ErrorMax = errorMax;
    mb.ErrorMin = 1;
    mb.ErrorMean = 1;
    mb.SourceMax = mb.SourceMin = mb.SourceMean = 1;
    mb.ErrorTotal = errorTotal;
}

TMPEGVideoFrameInfo& Picture(TPictureSet& set, uint8_t type) {
    return set.AddPicture([](int32_t, int32_t) { return uint8_t{128}; }, type);
}

// Weight of one macroblock alone in a one-picture quality-mode batch: no bit-rate or P-count
// factor, no balancing, so Base = 8 x Quality.
TEST(RateControllerType1Test, MacroblockWeightRules) {
    struct Case {
        const char* name;
        uint8_t pictType;
        int16_t flags;
        float errorMax;
        int32_t errorTotal;
        double qualityWeight;
        float expected;
    };
    using namespace mb_flag;
    const Case cases[] = {
        {"I intra at the average", 0, kIntra, 10, 0, 1, 8.0f},
        {"I intra flat", 0, kIntra, 2, 0, 1, 8.0f * 0.2f},
        {"I intra busy: 1 + (7 - 1) / 30", 0, kIntra, 70, 0, 1, 9.6f},
        {"P intra", 1, kIntra, 10, 0, 1, 7.0f},
        {"B intra", 2, kIntra, 10, 0, 1, 6.4f},
        {"P tiny residual", 1, kForward, 10, 63, 1, 1.1f},
        {"P tiny residual, large motion", 1, kForward | kLargeMotion, 10, 63, 1, 2.75f},
        {"P residual at the limit", 1, kForward, 10, 64, 1, 2.75f},
        {"P error twice the norm", 1, kForward, 10, 28672, 1, 5.5f},
        {"P error factor capped at 3", 1, kForward, 10, 1000000, 1, 8.25f},
        {"B error twice the norm", 2, kForward, 10, 32768, 1, 1.7f},
        {"P no residual ignores quality weight", 1, kForward | kNoResidual, 10, 100, 2, 0.0275f},
        {"P quality weight", 1, kForward, 10, 100, 2, 5.5f},
        {"P quality weight 0 means none", 1, kForward, 10, 100, 0, 2.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPictureSet set(16, 16);
        TMPEGVideoFrameInfo& frame = Picture(set, c.pictType);
        SetMB(frame.MBInfo[0], c.flags, c.errorMax, c.errorTotal);
        frame.ErrorMaxSum = 10;  // batch average activity 10
        frame.QualityWeight = c.qualityWeight;
        TMPEGVideoFrameInfoList list;
        list.Add(&frame);
        list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
        TMPEGVideoEncoder_RateController_type1 rc(MakeInit(16, 16, 25));
        rc.AllocateWeights(list, 1.0);
        EXPECT_FLOAT_EQ(frame.MBInfo[0].RateWeight, c.expected);
        EXPECT_DOUBLE_EQ(frame.WeightSum, frame.MBInfo[0].RateWeight);
    }
}

// The base weight of intra macroblocks in bit-rate modes: bits-per-pixel factor (clamped) and
// the share of P pictures in the batch.
TEST(RateControllerType1Test, IntraBaseFollowsBitDensityAndPShare) {
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t targetRate;
        std::vector<uint8_t> types;
        double base;  // expected weight of the first picture's intra macroblock, Quality 1
    };
    // 16x16 pictures at 20 frames/s: two pictures last 0.1 s, so density = rate / 25.6.
    const double pShare2 = std::sqrt(3.2);        // n = 2, one P
    const double pShare3 = std::sqrt(3.2 / 2.0);  // n = 3, one P
    const Case cases[] = {
        {"density 10",
         MPEGVideoEncoder_RateControlMode_CBR,
         256,
         {0, 1},
         8 * std::sqrt(2.6) * pShare2},
        {"dense: factor 0.7",
         MPEGVideoEncoder_RateControlMode_VBR_Manual,
         25600,
         {0, 1},
         8 * 0.7 * pShare2},
        {"sparse: factor 2",
         MPEGVideoEncoder_RateControlMode_Realtime_CBR,
         1,
         {0, 1},
         8 * 2.0 * pShare2},
        {"zero rate: factor 2", MPEGVideoEncoder_RateControlMode_CBR, 0, {0, 1}, 8 * 2.0 * pShare2},
        {"quality mode ignores rate",
         MPEGVideoEncoder_RateControlMode_Realtime_CQ,
         1,
         {0, 1},
         8 * pShare2},
        {"P share capped at 2 (all P)",
         MPEGVideoEncoder_RateControlMode_CQ,
         0,
         {1, 1},
         8 * 2.0 * 0.875},
        {"four P after an I",
         MPEGVideoEncoder_RateControlMode_CQ,
         0,
         {0, 1, 1, 1, 1},
         8 * std::sqrt(3.2)},
        {"one P in three", MPEGVideoEncoder_RateControlMode_CQ, 0, {0, 2, 1}, 8 * pShare3},
        {"no P", MPEGVideoEncoder_RateControlMode_CQ, 0, {0, 2}, 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPictureSet set(16, 16);
        TMPEGVideoFrameInfoList list;
        list.RateParams.Mode = c.mode;
        list.RateParams.TargetRate = c.targetRate;
        for (uint8_t type : c.types) {
            TMPEGVideoFrameInfo& frame = Picture(set, type);
            SetMB(frame.MBInfo[0], mb_flag::kIntra, 10, 0);
            frame.ErrorMaxSum = 10;
            list.Add(&frame);
        }
        TMPEGVideoEncoder_RateController_type1 rc(MakeInit(16, 16, 20));
        rc.AllocateWeights(list, 1.0);
        // The I picture is never rebalanced here: every picture's weight is within 0.8 .. 1
        // times the I picture's.
        EXPECT_NEAR(list.Items(0)->MBInfo[0].RateWeight, c.base, c.base * 1e-6);
    }
}

TEST(RateControllerType1Test, PictureWeightSumsAreKeptWithinQuarterAndSixTimesTheMean) {
    // Twenty P pictures, one with 19 times the others' weight: it is 10 times the batch mean
    // (1.9 units) and comes down to 6 times; the others stay.
    {
        TPictureSet set(32, 16);
        TMPEGVideoFrameInfoList list;
        list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
        for (int i = 0; i < 20; ++i) {
            TMPEGVideoFrameInfo& frame = Picture(set, 1);
            for (int m = 0; m < 2; ++m) SetMB(frame.MBInfo[m], mb_flag::kForward, 10, 100);
            frame.QualityWeight = i == 7 ? 19 : 1;
            list.Add(&frame);
        }
        TMPEGVideoEncoder_RateController_type1 rc(MakeInit(32, 16, 25));
        rc.AllocateWeights(list, 1.0);
        const double unit = 2 * 2.75;
        const double mean = 1.9 * unit;
        EXPECT_NEAR(list.Items(7)->WeightSum, 6 * mean, 1e-5);
        EXPECT_NEAR(list.Items(7)->MBInfo[0].RateWeight, 3 * mean, 1e-5);
        EXPECT_DOUBLE_EQ(list.Items(0)->WeightSum, unit);
    }
    // Two pictures, one at a nineteenth of the other: 0.1 times the mean, raised to 0.25.
    {
        TPictureSet set(16, 16);
        TMPEGVideoFrameInfoList list;
        list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
        for (int i = 0; i < 2; ++i) {
            TMPEGVideoFrameInfo& frame = Picture(set, 1);
            SetMB(frame.MBInfo[0], mb_flag::kForward, 10, 100);
            frame.QualityWeight = i == 0 ? 1 : 1.0 / 19;
            list.Add(&frame);
        }
        TMPEGVideoEncoder_RateController_type1 rc(MakeInit(16, 16, 25));
        rc.AllocateWeights(list, 1.0);
        const double small = static_cast<float>(2.75 / 19);
        const double mean = (2.75 + small) / 2;
        EXPECT_NEAR(list.Items(1)->WeightSum, 0.25 * mean, 1e-6);
        EXPECT_DOUBLE_EQ(list.Items(0)->WeightSum, 2.75);
    }
}

TEST(RateControllerType1Test, AllocationAndEstimateSurviveEmptyAndDegenerateBatches) {
    TMPEGVideoEncoder_RateController_type1 rc(MakeInit(16, 16, 25));
    TMPEGVideoFrameInfoList empty;
    rc.AllocateWeights(empty, 1.0);
    EXPECT_EQ(rc.EstimateRate(empty, 50.0), 0);

    // No activity at all in the batch (ErrorMaxSum 0): the busy-intra factor is left out.
    TPictureSet set(16, 16);
    TMPEGVideoFrameInfo& frame = Picture(set, 0);
    SetMB(frame.MBInfo[0], mb_flag::kIntra, 0, 0);
    TMPEGVideoFrameInfoList list;
    list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
    list.Add(&frame);
    rc.AllocateWeights(list, 1.0);
    EXPECT_FLOAT_EQ(frame.MBInfo[0].RateWeight, 1.6f);

    // A controller built with a zero frame rate estimates nothing rather than dividing by it.
    TMPEGVideoEncoder_RateController_type1 noRate(MakeInit(16, 16, 0));
    EXPECT_EQ(noRate.EstimateRate(list, 50.0), 0);
    list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CBR;
    noRate.AllocateWeights(list, 1.0);
    EXPECT_TRUE(std::isfinite(frame.MBInfo[0].RateWeight));
}

TEST(RateControllerType1Test, EstimateRateIsTwiceQualityTimesWeightPerSecond) {
    TPictureSet set(16, 16);
    TMPEGVideoFrameInfoList list;
    const double sums[] = {10, 20, 30};
    for (double s : sums) {
        TMPEGVideoFrameInfo& frame = Picture(set, 1);
        frame.WeightSum = s;
        list.Add(&frame);
    }
    TMPEGVideoEncoder_RateController_type1 rc(MakeInit(16, 16, 25));
    // 3 frames at 25 frames/s = 0.12 s: 2 x 1.5 x 60 / 0.12 = 1500.
    EXPECT_EQ(rc.EstimateRate(list, 1.5), 1500);
    // A repeated field lengthens the batch to 3.5 frames: trunc(180 / 0.14) = 1285.
    list.Items(1)->RepeatFirstField = 1;
    EXPECT_EQ(rc.EstimateRate(list, 1.5), 1285);
}

TEST(RateControllerType1Test, PictureTargetsSplitTheGroupByType) {
    struct Case {
        const char* name;
        uint8_t mode;
        int32_t target, maxRate, minRate, bCount;
        uint8_t pictType, repeat;
        int32_t bits1, bits2;
    };
    // 720x480 at 25 frames/s, 15 pictures (1 I, 4 P, 10 B): 0.6 s.
    const Case cases[] = {
        // 100 kbit/s is sparse: I weight 8 x 2 = 16; total 16 + 11 + 8.5 = 35.5; 60,000 bits.
        {"sparse I", 0, 100000, 0, 0, 2, 0, 0, 27042, 27042},
        {"sparse P", 0, 100000, 0, 0, 2, 1, 0, 4647, 4647},
        {"sparse B", 0, 100000, 0, 0, 2, 2, 0, 1436, 1436},
        // 20 Mbit/s is dense: I weight 8 x 0.7 = 5.6; total 25.1; 12,000,000 bits.
        {"dense I", 2, 20000000, 0, 0, 2, 0, 0, 2677290, 2677290},
        // Fewer than two B pictures raise the I weight by sqrt(2 - BCount) within 1 .. 2.
        {"no B: I x sqrt 2", 0, 100000, 0, 0, 0, 2, 0,
         static_cast<int32_t>(60000 * 0.85 / (16 * std::sqrt(2.0) + 11 + 8.5)), 0},
        {"negative B count capped", 0, 100000, 0, 0, -3, 2, 0,
         static_cast<int32_t>(60000 * 0.85 / (32 + 11 + 8.5)), 0},
        // Quality modes: ceiling from the maximum, floor from the minimum, no density factor.
        {"CQ I", 4, 0, 8000000, 2000000, 2, 0, 0, 1396363, 349090},
        {"CQ no minimum", 6, 0, 8000000, 0, 2, 0, 0, 1396363, 0},
        // A repeated field adds half a frame period: 0.02 s.
        {"repeat, bit rate", 0, 100000, 0, 0, 2, 1, 1, 6647, 6647},
        {"repeat, CQ", 4, 0, 8000000, 2000000, 2, 1, 1, 480000 + 160000, 120000 + 40000},
        {"repeat, CQ no minimum", 4, 0, 8000000, 0, 2, 1, 1, 480000 + 160000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPictureSet set(16, 16);
        TMPEGVideoFrameInfo& frame = Picture(set, c.pictType);
        frame.RepeatFirstField = c.repeat;
        TRateControlGOPParams g;
        g.RateParams.Mode = c.mode;
        g.RateParams.TargetRate = c.target;
        g.MaxRate = c.maxRate;
        g.MinRate = c.minRate;
        g.BCount = c.bCount;
        g.GOPFrames = 15;
        g.NumI = 1;
        g.NumP = 4;
        g.NumB = 10;
        TMPEGVideoEncoder_RateController_type1 rc(MakeInit(720, 480, 25));
        int32_t bits1 = -1, bits2 = -1;
        rc.PictureTargets(frame, g, bits1, bits2);
        EXPECT_EQ(bits1, c.bits1);
        if (c.bits2 != 0 || c.mode >= 4) {
            EXPECT_EQ(bits2, c.bits2);
        }
    }
}

TEST(RateControllerType1Test, PictureTargetsOfAnEmptyGroupAreZero) {
    TPictureSet set(16, 16);
    TMPEGVideoFrameInfo& frame = Picture(set, 0);
    frame.RepeatFirstField = 1;
    TRateControlGOPParams g;  // no pictures, no rates
    TMPEGVideoEncoder_RateController_type1 rc(MakeInit(720, 480, 0));
    int32_t bits1 = -1, bits2 = -1;
    rc.PictureTargets(frame, g, bits1, bits2);
    EXPECT_EQ(bits1, 0);
    EXPECT_EQ(bits2, 0);
}

TEST(RateControllerType1Test, StretchCurve) {
    struct Case {
        double b, c, expected;
    };
    const Case cases[] = {
        {0.03, 16, 1.45}, {0.15, 1, 1}, {0.15, 0.5, 1 / 1.15}, {0.5, 0, 0}, {0.5, -2, -2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        EXPECT_DOUBLE_EQ(RateControlStretch(c.b, c.c), c.expected);
    }
}

// Four macroblocks of equal weight 1 and neutral measures in a picture whose mean ErrorMean is 1
// (variance factor 1): with Complexity 300 and a 90,000-bit target, Scale1 = 300 / 300 = 1.
class MacroblockQuantTest : public ::testing::Test {
  protected:
    MacroblockQuantTest() : set_(32, 32), rc_(MakeInit(32, 32, 25)) {
        frame_ = &Picture(set_, 1);
        for (int m = 0; m < 4; ++m) {
            SetMB(frame_->MBInfo[m], mb_flag::kForward, 1, 100);
            frame_->MBInfo[m].RateWeight = 1;
        }
        frame_->WeightSum = 4;
        frame_->ErrorMeanSum = 4;
        frame_->ErrorMinSum = 4;
    }
    TRateControlPictureParams Params(int32_t bits1, int32_t bits2 = 0) {
        TRateControlPictureParams p;
        p.Bits1 = bits1;
        p.Bits2 = bits2;
        return p;
    }
    TPictureSet set_;
    TMPEGVideoEncoder_RateController_type1 rc_;
    TMPEGVideoFrameInfo* frame_;
};

TEST_F(MacroblockQuantTest, FirstMacroblockKeepsFeedbackAndLaterOnesFollowSpending) {
    rc_.BeginPicture(*frame_, Params(90000));
    EXPECT_DOUBLE_EQ(rc_.Scale1(), 1.0);
    // q = 1 x 0.8 x 6.2 = 4.96 -> scale 4 -> linear code 2, whatever was spent.
    EXPECT_EQ(rc_.MacroblockQuant(0, frame_->MBInfo[0], 1000000), 2);
    EXPECT_DOUBLE_EQ(rc_.Feedback1(), 0.8);

    struct Case {
        const char* name;
        int64_t bitsSoFar;
        double feedback;
        int32_t code;
    };
    // After one of four macroblocks, the plan is 22,500 bits; d = max(5120, 90000 x 16 / 4).
    const Case cases[] = {
        {"on plan", 22500, 0.82, 2},              // 5.084 -> 5 -> code 2
        {"two d over", 22500 + 720000, 1.02, 3},  // 6.324 -> 6 -> code 3
        {"under", 0, 0.9 * 0.8 + 0.1 * (1 - 22500.0 / 360000), 2},
        {"far under: f floored at 0.3", -100000000, 0.75, 2},  // 4.65
        {"far over", 22500 + 360000 * 99, 0.72 + 10, 31},      // 66.96 -> linear max 62
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rc_.BeginPicture(*frame_, Params(90000));
        rc_.MacroblockQuant(0, frame_->MBInfo[0], 0);
        EXPECT_EQ(rc_.MacroblockQuant(1, frame_->MBInfo[1], c.bitsSoFar), c.code);
        EXPECT_NEAR(rc_.Feedback1(), c.feedback, 1e-12);
    }
}

TEST_F(MacroblockQuantTest, LightAndFlatMacroblocksAdjustTheQuantiser) {
    rc_.BeginPicture(*frame_, Params(90000));
    TRateControlPictureParams p = Params(90000);
    p.NonLinear = 1;  // non-linear scale: codes 1..8 are scales 1..8
    rc_.BeginPicture(*frame_, p);
    TMPEGVideoMBInfo light = frame_->MBInfo[0];
    light.RateWeight = 0.5;  // a = (1 / 0.5 - 1) / 10 + 1 = 1.1: 4.96 x 1.1 = 5.456 -> 5
    EXPECT_EQ(QuantiserScaleOfCode(rc_.MacroblockQuant(0, light, 0), true), 5);
    rc_.BeginPicture(*frame_, p);
    TMPEGVideoMBInfo flat = frame_->MBInfo[0];
    frame_->ErrorMinSum = 40;  // average ErrorMin 10
    rc_.BeginPicture(*frame_, p);
    flat.ErrorMin = 1;  // predicted: (1.4 + 10) / (14 + 1) = 0.76: 3.7696 -> 3
    EXPECT_EQ(QuantiserScaleOfCode(rc_.MacroblockQuant(0, flat, 0), true), 3);
    flat.Flags = mb_flag::kIntra;  // intra: (1.5 + 10) / (15 + 1) = 0.71875: 3.565 -> 3
    EXPECT_EQ(QuantiserScaleOfCode(rc_.MacroblockQuant(0, flat, 0), true), 3);
}

TEST_F(MacroblockQuantTest, ConstantQualityBetweenCeilingAndFloor) {
    struct Case {
        const char* name;
        int32_t bits1, bits2;
        double cqInter;
        int32_t scale;
    };
    // Huge targets give Scale 0.1 (Q = 0.496); tiny ones Scale 10 (Q = 49.6).
    const Case cases[] = {
        {"quality wins", 2000000000, 0, 10, 10},
        {"no floor: Bits2 0 never wins", 2000000000, 0, 104, 104},
        {"ceiling wins", 1, 0, 10, 48},
        {"floor wins", 2000000000, 1, 60, 48},
        {"between ceiling and floor", 2000000000, 1, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TRateControlPictureParams p = Params(c.bits1, c.bits2);
        p.IsCQ = 1;
        p.NonLinear = 1;
        p.CQInter = c.cqInter;
        p.CQIntra = 1;
        rc_.BeginPicture(*frame_, p);
        EXPECT_EQ(QuantiserScaleOfCode(rc_.MacroblockQuant(0, frame_->MBInfo[0], 0), true),
                  c.scale);
    }
}

TEST_F(MacroblockQuantTest, ConstantQualityCarriesFractionsAndAdaptsToFlatSources) {
    TRateControlPictureParams p = Params(2000000000);
    p.IsCQ = 1;
    p.NonLinear = 1;
    p.CQInter = 2.5;
    rc_.BeginPicture(*frame_, p);
    std::vector<int32_t> scales;
    for (int m = 0; m < 4; ++m) {
        scales.push_back(QuantiserScaleOfCode(rc_.MacroblockQuant(m, frame_->MBInfo[m], 0), true));
    }
    EXPECT_EQ(scales, (std::vector<int32_t>{2, 3, 2, 3}));

    p.CQInter = 10;
    p.AdaptiveCQ = 1;
    rc_.BeginPicture(*frame_, p);
    TMPEGVideoMBInfo mb = frame_->MBInfo[0];
    mb.SourceMin = 5;  // x = 16, y = 1.45, z = 1.0675: 10 / 1.0675 = 9.37
    EXPECT_EQ(QuantiserScaleOfCode(rc_.MacroblockQuant(0, mb, 0), true), 8);  // 9 -> code 8
    mb.SourceMin = 40;                                                        // not flat: no change
    EXPECT_EQ(QuantiserScaleOfCode(rc_.MacroblockQuant(1, mb, 0), true), 10);
    mb.SourceMin = 0;  // never analysed: finite, the finest end
    EXPECT_GE(rc_.MacroblockQuant(2, mb, 0), 1);
}

TEST_F(MacroblockQuantTest, DegenerateInputsGiveValidCodes) {
    // A target of 0 gives Scale 0 and the smallest code.
    rc_.BeginPicture(*frame_, Params(0));
    EXPECT_EQ(rc_.Scale1(), 0.0);
    EXPECT_EQ(rc_.MacroblockQuant(0, frame_->MBInfo[0], 0), 1);
    EXPECT_EQ(rc_.MacroblockQuant(1, frame_->MBInfo[1], 5000), 1);

    // No weight anywhere: neither the weight ratio nor the spending plan divides by zero.
    for (int m = 0; m < 4; ++m) frame_->MBInfo[m].RateWeight = 0;
    frame_->WeightSum = 0;
    rc_.BeginPicture(*frame_, Params(90000));
    for (int m = 0; m < 4; ++m) {
        const int32_t code = rc_.MacroblockQuant(m, frame_->MBInfo[m], 100000 * m);
        EXPECT_GE(code, 1);
        EXPECT_LE(code, 31);
    }
    EXPECT_TRUE(std::isfinite(rc_.Feedback1()));
    rc_.EndPicture(100000);
    EXPECT_TRUE(std::isfinite(rc_.Complexity()));

    // EndPicture without a picture changes nothing.
    const double before = rc_.Complexity();
    rc_.EndPicture(12345);
    EXPECT_EQ(rc_.Complexity(), before);
    EXPECT_EQ(rc_.CurrentFrame(), nullptr);
}

TEST_F(MacroblockQuantTest, EndPictureUpdatesTheComplexityModel) {
    rc_.BeginPicture(*frame_, Params(90000));
    // Spending exactly to plan: feedback 0.8, 0.82, 0.838, 0.8542.
    for (int m = 0; m < 4; ++m) rc_.MacroblockQuant(m, frame_->MBInfo[m], 22500 * m);
    EXPECT_EQ(rc_.CurrentFrame(), frame_);
    rc_.EndPicture(90000);
    EXPECT_EQ(rc_.CurrentFrame(), nullptr);
    EXPECT_NEAR(rc_.Complexity(), 300 * (0.8 + 0.82 + 0.838 + 0.8542) / 4, 1e-9);
    rc_.ResetComplexity();
    EXPECT_EQ(rc_.Complexity(), 300);
    rc_.Reset();
    EXPECT_FALSE(rc_.NeedsComplexityWeights());
    EXPECT_EQ(rc_.Complexity(), 300);
}

// A constant-rate run over a synthetic sequence with a stand-in coder whose macroblock size is
// inversely proportional to its quantiser scale (bits = detail x weight / scale): the controller
// must bring every picture after the first few within 30 % of its target and keep the
// quantiser codes valid, for contents of very different detail (each reachable within the
// scales 2 .. 62: 0.52 to 16 times the detail).
TEST(RateControllerType1Test, ConstantRateRunStaysNearTarget) {
    for (double detail : {4000.0, 15000.0, 60000.0}) {
        SCOPED_TRACE(detail);
        TPictureSet set(64, 64);
        TMPEGVideoEncoder_RateController_type1 rc(MakeInit(64, 64, 25));
        const int32_t target = 40000;
        for (int pic = 0; pic < 30; ++pic) {
            TMPEGVideoFrameInfo& frame = Picture(set, pic % 3 == 0 ? 0 : 1);
            frame.WeightSum = 0;
            frame.ErrorMeanSum = 0;
            frame.ErrorMinSum = 0;
            for (int m = 0; m < 16; ++m) {
                TMPEGVideoMBInfo& mb = frame.MBInfo[m];
                SetMB(mb, mb_flag::kForward, 5, 5000);
                mb.ErrorMean = 5 + m % 4;
                mb.ErrorMin = 2 + m % 3;
                mb.RateWeight = 1.0f + (m % 5) * 0.5f;
                frame.WeightSum += mb.RateWeight;
                frame.ErrorMeanSum += mb.ErrorMean;
                frame.ErrorMinSum += mb.ErrorMin;
            }
            TRateControlPictureParams p;
            p.Bits1 = target;
            p.Bits2 = target;
            rc.BeginPicture(frame, p);
            double bits = 0;
            for (int m = 0; m < 16; ++m) {
                const int32_t code =
                    rc.MacroblockQuant(m, frame.MBInfo[m], static_cast<int64_t>(bits));
                ASSERT_GE(code, 1);
                ASSERT_LE(code, 31);
                bits += detail * frame.MBInfo[m].RateWeight / QuantiserScaleOfCode(code, false);
            }
            rc.EndPicture(static_cast<int64_t>(bits));
            if (pic >= 5) {
                EXPECT_GT(bits, 0.7 * target) << "picture " << pic;
                EXPECT_LT(bits, 1.3 * target) << "picture " << pic;
            }
        }
    }
}

}  // namespace
