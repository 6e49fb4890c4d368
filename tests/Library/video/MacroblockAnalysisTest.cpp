#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/MacroblockAnalysis.h"
#include "Library/video/RateControl.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;
using motion_test::TTexture;

namespace {

constexpr int32_t kW = 96;
constexpr int32_t kH = 64;

TMacroblockAnalysisConfig Config(bool interlaced, bool mpeg2 = true) {
    TMacroblockAnalysisConfig c;
    c.MPEG2 = mpeg2;
    c.InterlacedCoding = interlaced;
    c.CodedFrameRate = 25;
    c.LumaWidth = kW;
    c.LumaHeight = kH;
    return c;
}

// A quality-mode batch (intra factor scale k = 1) holding Pictures in display order.
struct TBatch {
    TMPEGVideoFrameInfoList list;
    explicit TBatch(std::initializer_list<TMPEGVideoFrameInfo*> pictures) {
        list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
        for (TMPEGVideoFrameInfo* p : pictures) list.Add(p);
    }
};

TMPEGVideoFrameInfo& Textured(TPictureSet& set, const TTexture& tex, int32_t dx, uint8_t type) {
    TMPEGVideoFrameInfo& f = set.AddShifted(tex, 2 * dx, 0, type);
    f.MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
    return f;
}

// Largest |component| a set of f_codes allows, in half pels: 16 x 2^(f - 1) - 1.
int32_t FCodeLimit(int32_t f) { return 16 * (1 << (f - 1)) - 1; }

TEST(MacroblockAnalysisTest, FCodeOfTheLargestVector) {
    struct Case {
        int32_t maxPlusOne;
        bool mpeg2;
        int32_t fcode;
    };
    const Case cases[] = {{0, true, 1},   {1, true, 1},  {15, false, 1},      {16, true, 2},
                          {41, false, 3}, {64, true, 4}, {1 << 20, false, 7}, {1 << 20, true, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxPlusOne);
        EXPECT_EQ(FCodeForRange(c.maxPlusOne, c.mpeg2), c.fcode);
    }
}

TEST(MacroblockAnalysisTest, IntraFactors) {
    struct Case {
        const char* name;
        bool interlaced;
        uint8_t mode;
        int32_t rate;
        uint8_t type;
        double a, b;
    };
    // 96 x 64 at 25 frames/s: 153,600 samples/s; x 0.3 / rate.
    const Case cases[] = {
        {"progressive", false, 0, 1000, 1, 1, 1},
        {"interlaced P, rich rate", true, 0, 10000000, 1, 1.5, 1.5},
        {"interlaced B, rich rate", true, 0, 10000000, 2, 2.5, 2.0},
        {"interlaced P, k = 4.608", true, 0, 10000, 1, 1.5 * 4.608, 1.5 * 4.608},
        {"interlaced B, quality mode", true, 4, 10000, 2, 2.5, 2.0},
        {"interlaced B, no rate", true, 2, 0, 2, 2.5, 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TIntraFactors f = GetIntraFactors(Config(c.interlaced), c.mode, c.rate, c.type);
        EXPECT_NEAR(f.A, c.a, 1e-9);
        EXPECT_NEAR(f.B, c.b, 1e-9);
    }
}

TEST(MacroblockAnalysisTest, IPictureIsAllIntraWithUnusedFCodes) {
    TTexture tex(kW + 64, kH + 64, 3);
    for (bool mpeg2 : {true, false}) {
        SCOPED_TRACE(mpeg2);
        TPictureSet set(kW, kH);
        TMPEGVideoFrameInfo& i = Textured(set, tex, 0, 0);
        TBatch batch({&i});
        TMacroblockAnalysisConfig config = Config(false, mpeg2);
        config.FixedMaximumFCode = true;
        TMacroblockAnalyser analyser(config, set.Table(), nullptr);
        analyser.AnalyseBatch(batch.list);
        float errorMax = 0;
        for (int m = 0; m < i.MBCount(); ++m) {
            const TMPEGVideoMBInfo& mb = i.MBInfo[m];
            EXPECT_EQ(mb.Flags, mb_flag::kIntra) << m;
            EXPECT_EQ(mb.ErrorMax, mb.SourceMax);
            EXPECT_GE(mb.SourceMin, 1.0f);
            EXPECT_LE(mb.SourceMin, mb.SourceMax);
            errorMax += mb.ErrorMax;
        }
        EXPECT_FLOAT_EQ(i.ErrorMaxSum, errorMax);
        const int32_t expected = mpeg2 ? 15 : 7;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(i.FCodes[k], expected);
    }
}

// A still scene: the P picture equals its reference, so every macroblock predicts forward with
// zero motion and no error; small f_codes; no residual when tiny residuals are skipped.
TEST(MacroblockAnalysisTest, StaticScenePredictsForwardWithoutMotion) {
    TTexture tex(kW + 64, kH + 64, 5);
    for (bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        TPictureSet set(kW, kH, interlaced);
        TMPEGVideoFrameInfo& i = Textured(set, tex, 0, 0);
        TMPEGVideoFrameInfo& p = Textured(set, tex, 0, 1);
        p.SetForwardReference(&i, 1);
        TBatch batch({&i, &p});
        TMacroblockAnalysisConfig config = Config(interlaced);
        config.SkipTinyResiduals = true;
        TMacroblockAnalyser analyser(config, set.Table(), nullptr);
        analyser.AnalyseBatch(batch.list);
        for (int m = 0; m < p.MBCount(); ++m) {
            SCOPED_TRACE(m);
            const TMPEGVideoMBInfo& mb = p.MBInfo[m];
            EXPECT_EQ(mb.Flags & (mb_flag::kIntra | mb_flag::kForward | mb_flag::kBackward),
                      mb_flag::kForward);
            EXPECT_NE(mb.Flags & mb_flag::kNoResidual, 0);
            EXPECT_EQ(mb.MotionType, 2);
            ASSERT_NE(mb.ChosenVectors[0], nullptr);
            EXPECT_EQ(mb.ChosenVectors[0]->VectorX, 0);
            EXPECT_EQ(mb.ChosenVectors[0]->VectorY, 0);
            EXPECT_EQ(mb.ErrorTotal, 0);
            EXPECT_EQ(mb.Flags & mb_flag::kLargeMotion, 0);
            // Every macroblock of the I picture is used by the one at its place.
            EXPECT_NE(i.MBInfo[m].Flags & mb_flag::kReferenced, 0);
        }
        EXPECT_EQ(p.FCodes[0], 1);
        EXPECT_EQ(p.FCodes[1], 1);
        EXPECT_EQ(p.FCodes[2], 15);
        EXPECT_EQ(p.FCodes[3], 15);
    }
}

// An object that is not in the reference (a hard-edged checkerboard over the middle macroblock)
// is coded intra; the textured rest follows the pan with vectors the f_codes cover.
TEST(MacroblockAnalysisTest, NewObjectIsIntraAndFCodesCoverThePan) {
    TTexture tex(kW + 64, kH + 64, 9);
    for (bool mpeg2 : {true, false}) {
        SCOPED_TRACE(mpeg2);
        TPictureSet set(kW, kH);
        TMPEGVideoFrameInfo& i = Textured(set, tex, 0, 0);
        TMPEGVideoFrameInfo& p = set.AddPicture(
            [&](int32_t x, int32_t y) -> uint8_t {
                if (x >= 32 && x < 48 && y >= 16 && y < 32) {
                    return ((x / 2 + y / 2) & 1) != 0 ? 250 : 5;
                }
                return tex.At(x + 32 + 5, y + 32);  // panned by 5 pixels
            },
            1);
        p.MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
        p.SetForwardReference(&i, 1);
        TBatch batch({&i, &p});
        TMacroblockAnalyser analyser(Config(false, mpeg2), set.Table(), nullptr);
        analyser.AnalyseBatch(batch.list);

        const int objectMB = 1 * (kW / 16) + 2;
        EXPECT_EQ(p.MBInfo[objectMB].Flags & mb_flag::kIntra, mb_flag::kIntra);
        int predicted = 0;
        for (int m = 0; m < p.MBCount(); ++m) {
            const TMPEGVideoMBInfo& mb = p.MBInfo[m];
            if ((mb.Flags & mb_flag::kIntra) != 0) continue;
            ++predicted;
            const TMotionSearchResult* v = mb.ChosenVectors[0];
            ASSERT_NE(v, nullptr);
            EXPECT_LE(std::abs(v->VectorX), FCodeLimit(p.FCodes[0])) << m;
            EXPECT_LE(std::abs(v->VectorY), FCodeLimit(p.FCodes[1])) << m;
            // Away from the right edge (where the pan brings in what the reference never showed)
            // the vector is the pan: 10 half pels, a large motion.
            if (m % (kW / 16) < kW / 16 - 1) {
                EXPECT_EQ(v->VectorX, 10) << m;
                EXPECT_NE(mb.Flags & mb_flag::kLargeMotion, 0) << m;
            }
        }
        EXPECT_GE(predicted, p.MBCount() - 4);
        EXPECT_GE(p.FCodes[0], 1);
        if (!mpeg2) {
            EXPECT_EQ(p.FCodes[1], p.FCodes[0]);
        }
    }
}

// Interlaced coding, the two fields moving in opposite directions: no frame vector fits both,
// each field finds its own, so the analysis picks field prediction wherever the search looked at
// the fields (it skips them where the frame match is already cheap). The same fields moving
// together keep frame prediction.
TEST(MacroblockAnalysisTest, OpposedFieldMotionPicksFieldPrediction) {
    TTexture tex(kW + 64, kH + 64, 11, 1);
    for (bool opposed : {true, false}) {
        SCOPED_TRACE(opposed);
        TPictureSet set(kW, kH, true);
        TMPEGVideoFrameInfo& i = Textured(set, tex, 0, 0);
        TMPEGVideoFrameInfo& p = set.AddPicture(
            [&](int32_t x, int32_t y) -> uint8_t {
                const int32_t shift = (y & 1) == 0 || !opposed ? 5 : -5;
                return tex.At(x + 32 + shift, y + 32);
            },
            1);
        p.MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
        p.SetForwardReference(&i, 1);
        TBatch batch({&i, &p});
        TMacroblockAnalyser analyser(Config(true), set.Table(), nullptr);
        analyser.AnalyseBatch(batch.list);
        int fieldPredicted = 0, frameOnTarget = 0, inner = 0;
        for (int32_t row = 1; row + 1 < kH / 16; ++row) {
            for (int32_t col = 1; col + 1 < kW / 16; ++col) {
                SCOPED_TRACE(col);
                const TMPEGVideoMBInfo& mb = p.MBInfo[row * (kW / 16) + col];
                ++inner;
                if (mb.MotionType == 1) {
                    ASSERT_NE(mb.Flags & mb_flag::kForward, 0);
                    ASSERT_NE(mb.ChosenVectors[0], nullptr);
                    ASSERT_NE(mb.ChosenVectors[1], nullptr);
                    EXPECT_EQ(mb.ChosenVectors[0]->VectorX, 10);
                    EXPECT_EQ(mb.ChosenVectors[1]->VectorX, opposed ? -10 : 10);
                    EXPECT_NE(mb.Flags & mb_flag::kLargeMotion, 0);
                    ++fieldPredicted;
                } else if ((mb.Flags & mb_flag::kIntra) == 0) {
                    ASSERT_NE(mb.ChosenVectors[0], nullptr);
                    if (mb.ChosenVectors[0]->VectorX == 10) ++frameOnTarget;
                }
                // Where the fields were searched and match exactly, field prediction wins.
                if (opposed && mb.FwdTop.Cost == 0 && mb.FwdBottom.Cost == 0) {
                    EXPECT_EQ(mb.MotionType, 1);
                }
            }
        }
        if (opposed) {
            EXPECT_GE(4 * fieldPredicted, 3 * inner);
        } else {
            EXPECT_EQ(fieldPredicted, 0);
            EXPECT_EQ(frameOnTarget, inner);
        }
    }
}

TEST(MacroblockAnalysisTest, CopyPictureCodesNothing) {
    TTexture tex(kW + 64, kH + 64, 13);
    TPictureSet set(kW, kH);
    TMPEGVideoFrameInfo& i = Textured(set, tex, 0, 0);
    TMPEGVideoFrameInfo& p = Textured(set, tex, 3, 1);
    p.CopyPicture = 1;
    p.SetForwardReference(&i, 1);
    TBatch batch({&i, &p});
    TMacroblockAnalyser analyser(Config(false), set.Table(), nullptr);
    analyser.AnalysePicture(p, batch.list);
    for (int m = 0; m < p.MBCount(); ++m) {
        EXPECT_EQ(p.MBInfo[m].Flags, 0x808);
        EXPECT_EQ(p.MBInfo[m].ChosenVectors[0], &p.MBInfo[m].FwdFrame);
        EXPECT_EQ(p.MBInfo[m].FwdFrame.VectorX, 0);
    }
    EXPECT_EQ(p.FCodes[0], 1);
}

// The refresh pass on hand-made records: an I, a P and a B picture (display I B P).
class ReferenceRefreshTest : public ::testing::Test {
  protected:
    ReferenceRefreshTest() : set_(kW, kH) {
        auto flat = [](int32_t, int32_t) { return uint8_t{100}; };
        i_ = &set_.AddPicture(flat, 0);
        b_ = &set_.AddPicture(flat, 2);
        p_ = &set_.AddPicture(flat, 1);
        p_->SetForwardReference(i_, 1);
        b_->SetForwardReference(i_, 1);
        b_->SetBackwardReference(p_);
        for (TMPEGVideoFrameInfo* f : {i_, b_, p_}) {
            for (int m = 0; m < f->MBCount(); ++m) {
                TMPEGVideoMBInfo& mb = f->MBInfo[m];
                mb = TMPEGVideoMBInfo{};
                mb.Flags = f == i_ ? mb_flag::kIntra : mb_flag::kNoResidual;
                mb.SourceMax = 50;
                mb.SourceMin = 5;
                mb.SourceMean = 20;
                mb.ErrorMax = mb.ErrorMin = mb.ErrorMean = 1;
            }
            f->ErrorMaxSum = f->ErrorMinSum = f->ErrorMeanSum = static_cast<float>(f->MBCount());
        }
        list_.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
        for (TMPEGVideoFrameInfo* f : {i_, b_, p_}) list_.Add(f);
    }
    // Macroblock M of F predicts in Direction (0 forward, 1 backward) from (PosX, PosY).
    void Predict(TMPEGVideoFrameInfo* f, int m, int direction, int32_t posX, int32_t posY,
                 int32_t errorTotal) {
        TMPEGVideoMBInfo& mb = f->MBInfo[m];
        TMotionSearchResult& r = direction == 0 ? mb.FwdFrame : mb.BwdFrame;
        r = TMotionSearchResult{0, 0, 0, posX, posY, 0};
        mb.Flags = direction == 0 ? mb_flag::kForward : mb_flag::kBackward;
        mb.ChosenVectors[2 * direction] = &r;
        mb.ErrorTotal = errorTotal;
        mb.ErrorMax = 30;
        mb.ErrorMin = 3;
        mb.ErrorMean = 10;
    }
    TPictureSet set_;
    TMPEGVideoFrameInfo *i_, *b_, *p_;
    TMPEGVideoFrameInfoList list_;
};

TEST_F(ReferenceRefreshTest, CodedOrderPutsAnchorsFirst) {
    EXPECT_EQ(CodedOrder(list_), (std::vector<TMPEGVideoFrameInfo*>{i_, p_, b_}));
}

TEST_F(ReferenceRefreshTest, UsersMarkWhatTheyOverlapAndBadlyPredictedReferencesTurnIntra) {
    const int cols = kW / 16;
    // The B picture predicts backward from the P picture at (20, 8): columns 1..2, rows 0..1.
    Predict(b_, 0, 1, 20, 8, 5000);
    // P macroblock (row 0, column 1) predicts forward badly; its user predicts it well.
    Predict(p_, 1, 0, 16, 0, 40000);
    // P macroblock (row 1, column 2): bad, but its user's error is not small enough.
    Predict(p_, cols + 2, 0, 32, 16, 20000);
    Predict(b_, 1, 1, 32, 16, 12000);
    TMacroblockAnalyser analyser(Config(false), set_.Table(), nullptr);
    const float maxSumBefore = p_->ErrorMaxSum;
    analyser.RefreshReferences(list_);

    // Marked: the four macroblocks the B's first area overlaps, with its error.
    for (int m : {1, 2, cols + 1, cols + 2}) {
        EXPECT_NE(p_->MBInfo[m].Flags & mb_flag::kReferenced, 0) << m;
    }
    EXPECT_EQ(p_->MBInfo[0].Flags & mb_flag::kReferenced, 0);
    EXPECT_EQ(p_->MBInfo[cols + 1].LargestUserError, 5000);
    EXPECT_EQ(p_->MBInfo[cols + 2].LargestUserError, 12000);

    // 40,000 > 16,384 and 0 < 5,000 < 16,384 with 2 x 5,000 < 40,000: intra, measures replaced.
    const TMPEGVideoMBInfo& refreshed = p_->MBInfo[1];
    EXPECT_EQ(refreshed.Flags, 0x201);
    EXPECT_EQ(refreshed.ErrorMax, 50);
    EXPECT_EQ(refreshed.ErrorMin, 5);
    EXPECT_EQ(refreshed.ErrorMean, 20);
    // 2 x 12,000 >= 20,000: stays predicted.
    EXPECT_EQ(p_->MBInfo[cols + 2].Flags & mb_flag::kIntra, 0);
    // Sums: the first refreshed macroblock's 30 becomes 50; the second picture predicted
    // macroblock keeps its 30.
    EXPECT_FLOAT_EQ(p_->ErrorMaxSum, maxSumBefore + 20);
    // The refreshed macroblock is intra and marks nothing in the I picture; the other P one
    // does.
    EXPECT_EQ(i_->MBInfo[1].Flags & mb_flag::kReferenced, 0);
    EXPECT_NE(i_->MBInfo[cols + 2].Flags & mb_flag::kReferenced, 0);
    EXPECT_EQ(i_->MBInfo[cols + 2].LargestUserError, 20000);
}

TEST_F(ReferenceRefreshTest, InterlacedCodingAndPreviousBatchReferencesDoNotRefresh) {
    Predict(b_, 0, 1, 16, 0, 5000);
    Predict(p_, 1, 0, 16, 0, 40000);
    p_->ForwardRefInBatch = 0;  // predicts from the previous batch's picture
    TMacroblockAnalyser interlaced(Config(true), set_.Table(), nullptr);
    interlaced.RefreshReferences(list_);
    EXPECT_EQ(p_->MBInfo[1].Flags & mb_flag::kIntra, 0);
    EXPECT_NE(p_->MBInfo[1].Flags & mb_flag::kReferenced, 0);
    EXPECT_EQ(i_->MBInfo[1].Flags & mb_flag::kReferenced, 0);
}

TEST(MacroblockAnalysisTest, BatchAnalysisReportsProgressAndAllocatesWeights) {
    TTexture tex(kW + 64, kH + 64, 17);
    TPictureSet set(kW, kH);
    TMPEGVideoFrameInfo& i = Textured(set, tex, 0, 0);
    TMPEGVideoFrameInfo& b = Textured(set, tex, 1, 2);
    TMPEGVideoFrameInfo& p = Textured(set, tex, 2, 1);
    p.SetForwardReference(&i, 1);
    b.SetForwardReference(&i, 1);
    b.SetBackwardReference(&p);
    TBatch batch({&i, &b, &p});
    TRateControlInit init;
    init.Width = kW;
    init.Height = kH;
    init.MBColumns = kW / 16;
    init.MBRows = kH / 16;
    init.MBCount = init.MBColumns * init.MBRows;
    init.FrameRate = 25;
    TMPEGVideoEncoder_RateController_type1 rc(init);
    TMacroblockAnalyser analyser(Config(false), set.Table(), &rc);
    int progress = 0;
    analyser.AnalyseBatch(batch.list, [&] { ++progress; });
    EXPECT_EQ(progress, 3);
    for (TMPEGVideoFrameInfo* f : {&i, &b, &p}) EXPECT_GT(f->WeightSum, 0);
    // The B picture half way along the pan matches its forward reference exactly one pixel
    // away, so the backward search is not even needed.
    for (int m = 0; m < b.MBCount(); ++m) {
        SCOPED_TRACE(m);
        const TMPEGVideoMBInfo& mb = b.MBInfo[m];
        EXPECT_EQ(mb.Flags & mb_flag::kIntra, 0);
        if (m % (kW / 16) == kW / 16 - 1) continue;  // the edge the pan uncovers
        EXPECT_EQ(mb.Flags & (mb_flag::kForward | mb_flag::kBackward), mb_flag::kForward);
        ASSERT_NE(mb.ChosenVectors[0], nullptr);
        EXPECT_EQ(mb.ChosenVectors[0]->VectorX, 2);
        EXPECT_EQ(mb.BwdFrame.Cost, -1);
    }
    EXPECT_GE(b.FCodes[0], 1);
    EXPECT_LT(b.FCodes[2], 15);  // B pictures carry real backward f_codes
}

}  // namespace
