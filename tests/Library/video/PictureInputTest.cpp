/*
 * Drives the picture input stage with small, mostly flat pictures and checks the batches it hands
 * out: picture types, coded order, references, field flags, rate records and reconstruction
 * images. Each test builds a TInputHarness, whose setup callback adjusts the configuration, then
 * feeds pictures, which the stage holds until a batch is complete and passes to the harness's
 * handler. Finish flushes the pictures still held, so a test that leaves it out sees only the
 * batches that were complete by then. The harness keeps the batches alive, and the tests read the
 * picture records out of them either as compact strings in display or coded order or as plain
 * pointers.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AnalysisTestUtil.h"
#include "Library/base/Exceptions.h"
#include "Library/core/EncoderTypes.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoPools.h"
#include "Library/video/PictureInput.h"

using analysis_test::Format;
using analysis_test::PlainTable;

namespace {

// Both the configuration and the fed pictures use this size, so they must change together. 32
// gives two by two macroblocks of 16 samples.
constexpr int32_t kInputSize = 32;

// Types 0, 1 and 2 index the literal as I, P and B. A type of 3 would give the terminating zero,
// and anything higher reads past the literal.
char TypeChar(uint8_t type) { return "IPB"[type]; }

// One input stage on small pictures, with the batches it hands on.
class TInputHarness {
  public:
    // The defaults 1/5/2 give six references (one I, five P), each with two B pictures: an
    // 18-picture period, which many expected strings below rely on. Setup runs before
    // CheckVideoEncodeConfig, so derived values such as GOPLength already reflect its changes.
    explicit TInputHarness(const std::function<void(TMPEGVideoEncoder_EncodeConfig&)>& setup = {}) {
        TMPEGVideoEncoder_EncodeConfig c;
        c.Width = kInputSize;
        c.Height = kInputSize;
        c.GOP_I_FrameCount = 1;
        c.GOP_P_FrameCount = 5;
        c.GOP_B_FrameCount = 2;
        if (setup) setup(c);
        derived_ = CheckVideoEncodeConfig(c);
        TPictureInputEnvironment env;
        env.NewImage = [] {
            return std::make_unique<TMPEGVideo_YUVImage>(Format(kInputSize, kInputSize));
        };
        // The environment holds plain pointers to the member pools, so the pools have to outlive
        // input_.
        env.Primitives = &PlainTable();
        env.MBInfoPool = &mbPool_;
        env.SearchBufferPool = &bufferPool_;
        input_ = std::make_unique<TMPEGVideoPictureInput>(derived_, env);
        // The handler captures this, so the harness must stay at one address. The declared
        // destructor and the unique_ptr members already rule out moving and copying it.
        handler_ = [this](std::unique_ptr<TMPEGVideoFrameInfoList> batch) {
            batches_.push_back(std::move(batch));
        };
    }
    // Batches are released first, then the input stage, and the pools last, since members are
    // destroyed only after this body has run.
    ~TInputHarness() {
        batches_.clear();
        input_.reset();
    }

    // Feeds a flat picture of Luma, or the picture given.
    void Feed(uint8_t luma = 128, TMPEGVideoEncoder_Image request = {}) {
        // Chroma stays at 128, so pictures differ in luma alone. The picture is gone when Feed
        // returns, yet tests read samples from the records later, so those records cannot depend
        // on this object.
        auto image = analysis_test::MakeImage(
            Format(kInputSize, kInputSize),
            [luma](int32_t p, int32_t, int32_t) { return p == 0 ? luma : uint8_t{128}; });
        FeedImage(*image, std::move(request));
    }
    void FeedImage(const TMPEGVideo_YUVImage& image, TMPEGVideoEncoder_Image request = {}) {
        // The request is a by-value copy, so filling in the format and data leaves the caller's
        // request as it was.
        request.Format = image_format::kYUVImageObject;
        request.Data = const_cast<TMPEGVideo_YUVImage*>(&image);
        input_->FeedImage(request, false, handler_);
    }
    // An empty picture with the flush flag set: nothing new is added, and the pictures still held
    // come out through the handler.
    void Finish() { input_->FeedImage(TMPEGVideoEncoder_Image{}, true, handler_); }

    // Types of every picture handed on, in display order.
    std::string DisplayTypes() const {
        // Batches list pictures in coded order; the map sorts them by display number, so "I0 P3 B1
        // B2" reads "IBBP". A gap in the numbers is not visible in the result, and a repeated
        // number shows up only as a shorter string.
        std::map<int64_t, char> types;
        for (const auto& batch : batches_) {
            for (int32_t i = 0; i < batch->Count(); ++i) {
                types[batch->Items(i)->DisplayNumber] = TypeChar(batch->Items(i)->PictType);
            }
        }
        std::string s;
        for (const auto& [number, type] : types) s += type;
        return s;
    }
    // The display number of each batch's first picture in display order.
    std::vector<int64_t> BatchStarts() const {
        // The first coded picture would be the wrong one to take: a batch coded as "I18 B16 B17
        // P19" starts at display 16, not 18. Every batch must hold at least one picture.
        std::vector<int64_t> starts;
        for (const auto& batch : batches_)
            starts.push_back(batch->SortedByBatchIndex()[0]->DisplayNumber);
        return starts;
    }
    // "I0 P3 B1 B2 ..." for one batch in coded order.
    std::string CodedOrder(size_t batch) const {
        std::string s;
        // at() throws on a missing batch rather than reading past the vector.
        const auto& b = *batches_.at(batch);
        for (int32_t i = 0; i < b.Count(); ++i) {
            if (i) s += ' ';
            s += TypeChar(b.Items(i)->PictType) + std::to_string(b.Items(i)->DisplayNumber);
        }
        return s;
    }

    TMPEGVideoPictureInput& Input() { return *input_; }
    const TMPEGVideoEncoder_DerivedConfig& Derived() const { return derived_; }
    std::vector<std::unique_ptr<TMPEGVideoFrameInfoList>>& Batches() { return batches_; }

  private:
    TMPEGVideoEncoder_DerivedConfig derived_;
    // The pools are declared ahead of input_ and batches_, so they are also destroyed after them.
    TMBInfoListPool mbPool_{4, 0};
    TMotionSearchBufferPool bufferPool_{0};
    std::unique_ptr<TMPEGVideoPictureInput> input_;
    TBatchHandler handler_;
    std::vector<std::unique_ptr<TMPEGVideoFrameInfoList>> batches_;
};

// The last period may be cut short: 40 pictures of an 18-picture period are two whole periods and
// "IBBP". The period must not be empty, or the loop would not end.
std::string Repeat(const std::string& period, size_t length) {
    std::string s;
    while (s.size() < length) s += period;
    return s.substr(0, length);
}

// A B picture is coded after the later reference it needs. One at the end of a batch in display
// order would need a reference from the next batch, so the stage has to avoid it.
void ExpectNoBatchEndsWithB(TInputHarness& h) {
    for (size_t i = 0; i < h.Batches().size(); ++i) {
        const auto sorted = h.Batches()[i]->SortedByBatchIndex();
        EXPECT_NE(sorted.back()->PictType, MPEGVideoEncoder_PictType_B) << "batch " << i;
    }
}

TEST(TMPEGVideoPictureInputTest, PictureTypesFollowTheGOPShape) {
    struct Case {
        const char* name;
        int32_t i, p, b, maxFrames;
        bool closed;
        int frames;
        std::string types;
        std::vector<int64_t> starts;
    };
    // In the open 1/5/2 case the first batch ends with P15. B16 and B17 are coded after I18 and so
    // join the second batch, which starts at 16; the next starts 18 later, at 34. A closed GOP has
    // no such leading B pictures, so its period is 16. With at most 12 frames the period is (1 +
    // 3) * 3 = 12, and the first batch ends at P9, giving starts 0, 10 and 22. Without B pictures,
    // two periods of four are gathered into one batch of eight.
    const Case cases[] = {
        {"open 1/5/2", 1, 5, 2, 0, false, 40, Repeat("IBBPBBPBBPBBPBBPBB", 40), {0, 16, 34}},
        // The flush turns the trailing B of display 39 into P.
        {"closed 1/5/2", 1, 5, 2, 0, true, 40, Repeat("IBBPBBPBBPBBPBBP", 39) + "P", {0, 16, 32}},
        // L is at least 7, so a batch holds at least 11 fields: GOP periods are gathered.
        {"intra only", 1, 0, 0, 0, false, 10, std::string(10, 'I'), {0, 6}},
        {"two I periods", 2, 2, 1, 0, false, 30, Repeat("IBPBPBIBPBPB", 29) + "P", {0, 11, 23}},
        // P is lowered to 3 so that a GOP (with its leading B pictures) holds 12 pictures.
        {"max 12 frames", 1, 10, 2, 12, false, 30, Repeat("IBBPBBPBBPBB", 29) + "P", {0, 10, 22}},
        {"no B", 1, 3, 0, 0, true, 12, Repeat("IPPP", 12), {0, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInputHarness h([&](TMPEGVideoEncoder_EncodeConfig& config) {
            config.GOP_I_FrameCount = c.i;
            config.GOP_P_FrameCount = c.p;
            config.GOP_B_FrameCount = c.b;
            config.GOP_MaxFrameCount = c.maxFrames;
            config.GOP_BitStreamForEdit = c.closed;
        });
        for (int f = 0; f < c.frames; ++f) h.Feed();
        h.Finish();
        EXPECT_EQ(h.DisplayTypes(), c.types);
        EXPECT_EQ(h.BatchStarts(), c.starts);
        ExpectNoBatchEndsWithB(h);
        // The flag belongs to the batch that the flush hands out; the ones before it must leave it
        // at 0.
        EXPECT_EQ(h.Batches().back()->Final, 1);
        for (size_t i = 0; i + 1 < h.Batches().size(); ++i) EXPECT_EQ(h.Batches()[i]->Final, 0);
    }
}

TEST(TMPEGVideoPictureInputTest, FirstBatchIsEmittedWhenTheIPeriodEnds) {
    TInputHarness h;
    // P pictures fall on displays 3, 6, 9, 12 and 15. Displays 0 to 14 therefore contain four of
    // the five, and the period is still open.
    for (int f = 0; f < 15; ++f) h.Feed();
    EXPECT_TRUE(h.Batches().empty());
    h.Feed();  // display 15, the fifth P picture
    ASSERT_EQ(h.Batches().size(), 1u);
    EXPECT_EQ(h.Batches()[0]->Count(), 16);
    // Two fields for each of the 16 pictures, as none repeats a field.
    EXPECT_EQ(h.Batches()[0]->FieldCount(), 32);
    // Each P comes ahead of the two B pictures displayed before it, because they predict from it.
    EXPECT_EQ(h.CodedOrder(0), "I0 P3 B1 B2 P6 B4 B5 P9 B7 B8 P12 B10 B11 P15 B13 B14");
    EXPECT_EQ(h.Batches()[0]->BatchNumber, 0);
    EXPECT_EQ(h.Batches()[0]->EndOfPeriod, 1);
}

TEST(TMPEGVideoPictureInputTest, CodedOrderCarriesReferencesAcrossBatches) {
    TInputHarness h;
    // Displays 0 to 15 form the first batch; 16 to 19 are left for the second, part of which needs
    // P15 from the first.
    for (int f = 0; f < 20; ++f) h.Feed();
    h.Finish();
    ASSERT_EQ(h.Batches().size(), 2u);
    auto& first = *h.Batches()[0];
    auto& second = *h.Batches()[1];
    EXPECT_EQ(first.LastReference(), nullptr);
    // Coded position 13: I0, then four groups of one P and two B pictures take positions 0 to 12.
    TMPEGVideoFrameInfo* p15 = first.Items(13);
    ASSERT_EQ(p15->DisplayNumber, 15);
    // P15 is marked as kept because the next batch still predicts from it.
    EXPECT_EQ(p15->Kept, 1);
    EXPECT_EQ(second.LastReference(), p15);
    EXPECT_EQ(second.BatchNumber, 1);
    // Display 16, 17 are B pictures between P15 and I18; 19 (the last, flushed) becomes P.
    EXPECT_EQ(h.CodedOrder(1), "I18 B16 B17 P19");
    TMPEGVideoFrameInfo* i18 = second.Items(0);
    TMPEGVideoFrameInfo* b16 = second.Items(1);
    EXPECT_EQ(b16->ForwardRef, p15);
    // The flag tells a reference in the same batch from one carried over: 0 here for P15, 1 below
    // for P19 predicting from I18.
    EXPECT_EQ(b16->ForwardRefInBatch, 0);
    EXPECT_EQ(b16->BackwardRef, i18);
    EXPECT_EQ(second.Items(3)->ForwardRef, i18);
    EXPECT_EQ(second.Items(3)->ForwardRefInBatch, 1);
    EXPECT_EQ(i18->ForwardRef, nullptr);
    // PrevFrame follows display order and crosses the batch boundary, unlike the coded order,
    // where I18 comes just before B16.
    EXPECT_EQ(b16->PrevFrame, p15);
    // BatchIndex is the display position within the batch: B16, B17, I18 and P19 have 0 to 3,
    // although I18 is coded first.
    EXPECT_EQ(b16->BatchIndex, 0);
    EXPECT_EQ(i18->BatchIndex, 2);
    EXPECT_EQ(i18->Referenced, 1);
    EXPECT_EQ(b16->Referenced, 0);
    // References get their own reconstruction images; B pictures share the scratch image.
    EXPECT_EQ(b16->Reconstruct, 0);
    EXPECT_EQ(i18->Reconstruct, 1);
    EXPECT_NE(i18->Reconstruction, nullptr);
    EXPECT_NE(i18->Reconstruction, p15->Reconstruction);
    EXPECT_EQ(b16->Reconstruction, second.Items(2)->Reconstruction);
    EXPECT_NE(b16->Reconstruction, i18->Reconstruction);
    // Closed first batch: I0 uses no earlier picture.
    EXPECT_EQ(first.Items(0)->PrevFrame, nullptr);
}

TEST(TMPEGVideoPictureInputTest, ForcedIRestartsTheCounters) {
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed);
        TInputHarness h([&](auto& c) { c.GOP_BitStreamForEdit = closed; });
        for (int f = 0; f < 30; ++f) {
            TMPEGVideoEncoder_Image request;
            if (f == 8) {
                request.HasForcedType = 1;
                request.ForcedType = MPEGVideoEncoder_PictType_I;
                request.CopyPicture = 1;  // not kept for an I picture
            }
            h.Feed(128, request);
        }
        h.Finish();
        // Display 7 (a B) becomes P; after the I at 8 the P and B counts start over and the
        // I period ends with its fifth P picture.
        const std::string expected =
            closed ? "IBBPBBPPIBBPBBPBBPBBPBBPIBBPBP" : "IBBPBBPPIBBPBBPBBPBBPBBPBBIBBP";
        EXPECT_EQ(h.DisplayTypes(), expected);
        ExpectNoBatchEndsWithB(h);
        for (const auto& batch : h.Batches()) {
            for (int32_t i = 0; i < batch->Count(); ++i) {
                if (batch->Items(i)->DisplayNumber == 8) {
                    EXPECT_EQ(batch->Items(i)->Forced, 1);
                    EXPECT_EQ(batch->Items(i)->CopyPicture, 0);
                }
            }
        }
    }
}

TEST(TMPEGVideoPictureInputTest, ForcedPictureTypesAndCopyPictures) {
    TInputHarness h;
    auto forced = [](uint8_t type, uint8_t copy) {
        TMPEGVideoEncoder_Image r;
        r.HasForcedType = 1;
        r.ForcedType = type;
        r.CopyPicture = copy;
        return r;
    };
    h.Feed(128, forced(MPEGVideoEncoder_PictType_B, 1));  // display 0 is always I, never a copy
    h.Feed(128, forced(MPEGVideoEncoder_PictType_P, 1));
    h.Feed();
    h.Finish();
    // Display 2 would be the first B after the forced P, but as the last picture it is turned into
    // P by the flush.
    EXPECT_EQ(h.DisplayTypes(), "IPP");
    const auto sorted = h.Batches()[0]->SortedByBatchIndex();
    EXPECT_EQ(sorted[0]->CopyPicture, 0);
    EXPECT_EQ(sorted[1]->CopyPicture, 1);
    EXPECT_EQ(sorted[1]->Forced, 1);
}

TEST(TMPEGVideoPictureInputTest, RealtimeModesIgnoreForcedTypesAndEmitAtEveryReference) {
    TInputHarness h(
        [](auto& c) { c.RateControlMode = MPEGVideoEncoder_RateControlMode_Realtime_CBR; });
    for (int f = 0; f < 12; ++f) {
        TMPEGVideoEncoder_Image request;
        request.HasForcedType = f == 4;
        request.ForcedType = MPEGVideoEncoder_PictType_I;
        h.Feed(128, request);
    }
    // Twelve pictures go in and ten come out: displays 10 and 11 are B pictures waiting for their
    // later reference, and no flush is made.
    EXPECT_EQ(h.DisplayTypes(), "IBBPBBPBBP");
    // I0 is a batch of its own; after it each batch is two B pictures and the P they need, for
    // example displays 1 to 3.
    EXPECT_EQ(h.BatchStarts(), (std::vector<int64_t>{0, 1, 4, 7}));
    for (const auto& batch : h.Batches()) EXPECT_EQ(batch->EndOfPeriod, 0);
}

TEST(TMPEGVideoPictureInputTest, SceneChangeForcesAnIAndOptionallyANewGOP) {
    for (bool newGOP : {false, true}) {
        SCOPED_TRACE(newGOP);
        TInputHarness h([&](auto& c) {
            c.SceneChangeDetection = true;
            c.SceneChangeNewGOP = newGOP;
        });
        // Luma jumps from 30 to 220 at display 8 and is constant on both sides, so there is
        // exactly one cut to find.
        for (int f = 0; f < 24; ++f) h.Feed(f < 8 ? 30 : 220);
        h.Finish();
        // The types are the same with both settings, including display 7 going from B to P; the
        // new-GOP option shows only in how the pictures are divided into batches.
        EXPECT_EQ(h.DisplayTypes(), "IBBPBBPPIBBPBBPBBPBBPBBP");
        // With a new GOP the batch is cut before the cut picture; otherwise the forced I only
        // restarts the period, which ends with display 23.
        EXPECT_EQ(h.BatchStarts(),
                  newGOP ? (std::vector<int64_t>{0, 8}) : (std::vector<int64_t>{0}));
    }
}

// All pictures handed on, in display order.
std::vector<TMPEGVideoFrameInfo*> AllPictures(TInputHarness& h) {
    // Batches arrive in display order and none overlaps the next, so joining their sorted lists
    // keeps that order. The pointers belong to the batches and are valid only while the harness
    // holds them.
    std::vector<TMPEGVideoFrameInfo*> all;
    for (const auto& batch : h.Batches()) {
        for (TMPEGVideoFrameInfo* frame : batch->SortedByBatchIndex()) all.push_back(frame);
    }
    return all;
}

TEST(TMPEGVideoPictureInputTest, FieldFlagsByEncodeMode) {
    struct Case {
        const char* name;
        TMPEGVideoEncoder_VideoEncodeMode mode;
        bool topFieldFirst;
        int32_t frameRate;
        // progressive_frame, top_field_first, repeat_first_field of pictures 0..4
        std::vector<std::array<uint8_t, 3>> flags;
        std::vector<int64_t> fieldsBefore;
    };
    // In the 3:2 case pictures alternate between two and three fields, so the counts before them
    // run 0, 2, 5, 7, 10. A three-field picture starts and ends on the same parity, so the next
    // one starts on the other: picture 1 is top first with a repeat, and picture 2 is bottom
    // first. The progressive case asks for top field first, yet the flag must come out as 0.
    const Case cases[] = {
        {"progressive",
         MPEGVideoEncoder_VideoEncodeMode_Progressive,
         true,
         4,
         {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}},
         {0, 2, 4, 6, 8}},
        {"interlace tff",
         MPEGVideoEncoder_VideoEncodeMode_Interlace,
         true,
         4,
         {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}},
         {0, 2, 4, 6, 8}},
        {"interlace bff",
         MPEGVideoEncoder_VideoEncodeMode_Interlace,
         false,
         4,
         {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         {0, 2, 4, 6, 8}},
        {"3:2",
         MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown,
         false,
         1,
         {{1, 1, 0}, {1, 1, 1}, {1, 0, 0}, {1, 0, 1}, {1, 1, 0}},
         {0, 2, 5, 7, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInputHarness h([&](auto& config) {
            config.VideoEncodeMode = c.mode;
            config.TopFieldFirst = c.topFieldFirst;
            config.FrameRate = c.frameRate;
        });
        for (int f = 0; f < 5; ++f) h.Feed();
        h.Finish();
        const auto all = AllPictures(h);
        ASSERT_EQ(all.size(), 5u);
        for (size_t k = 0; k < all.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(all[k]->ProgressiveFrame, c.flags[k][0]);
            EXPECT_EQ(all[k]->TopFieldFirst, c.flags[k][1]);
            EXPECT_EQ(all[k]->RepeatFirstField, c.flags[k][2]);
            EXPECT_EQ(all[k]->FieldsBefore, c.fieldsBefore[k]);
            // Time is counted in fields, not pictures: picture 2 of the 3:2 case has 5 fields
            // before it and is shown after 2.5 frame periods.
            EXPECT_DOUBLE_EQ(
                static_cast<double>(all[k]->DisplayTime),
                static_cast<double>(c.fieldsBefore[k] / (2 * h.Derived().CodedFrameRate)));
        }
    }
}

TEST(TMPEGVideoPictureInputTest, PictureFieldFlagsOverrideTheModeOutsidePulldown) {
    TInputHarness h(
        [](auto& c) { c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Interlace; });
    TMPEGVideoEncoder_Image request;
    request.HasFieldFlags = 1;
    request.ProgressiveFrame = 1;
    request.TopFieldFirst = 1;
    request.RepeatFirstField = 1;
    h.Feed(128, request);
    h.Feed();
    h.Finish();
    const auto all = AllPictures(h);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->RepeatFirstField, 1);
    EXPECT_EQ(all[0]->ProgressiveFrame, 1);
    // The repeated field makes the first picture three fields long. The second request carries no
    // field flags, so that picture goes back to the interlaced mode's values: the flags last for
    // one picture.
    EXPECT_EQ(all[1]->FieldsBefore, 3);
    EXPECT_EQ(all[1]->ProgressiveFrame, 0);
}

// A source at half the coded rate is fed twice per picture; one at twice the rate loses every
// other picture. One-shot requests go with the first coded copy only.
TEST(TMPEGVideoPictureInputTest, SourceRateRepeatsOrDropsPictures) {
    TInputHarness half;
    const long double rate = half.Derived().InputFrameRate;
    for (int f = 0; f < 4; ++f) {
        TMPEGVideoEncoder_Image request;
        // At half the rate each source picture fills two coded ones: four pictures become eight,
        // or 16 fields.
        request.SourceRate = rate / 2;
        if (f == 1) {
            request.HasForcedType = 1;
            request.ForcedType = MPEGVideoEncoder_PictType_P;
            request.NewMatrices = 1;
            request.IntraMatrix[0] = 99;
            request.UserData = {1, 2, 3};
        }
        half.Feed(static_cast<uint8_t>(40 + 40 * f), request);
    }
    EXPECT_EQ(half.Input().FedFields(), 16);
    half.Finish();
    auto all = AllPictures(half);
    ASSERT_EQ(all.size(), 8u);
    for (size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(k);
        // Integer division pairs the copies: pictures 0 and 1 have luma 40, pictures 2 and 3 have
        // 80, up to 160 for the last pair.
        EXPECT_EQ(all[k]->Image().Y()[0], 40 + 40 * (k / 2));
    }
    // Source picture 1 becomes coded pictures 2 and 3. The forced type and the matrices must
    // appear on 2 alone, or the request would be carried out twice.
    EXPECT_EQ(all[2]->Forced, 1);
    EXPECT_EQ(all[2]->PictType, MPEGVideoEncoder_PictType_P);
    EXPECT_EQ(all[2]->NewMatrices, 1);
    EXPECT_EQ(all[2]->IntraMatrix[0], 99);
    EXPECT_EQ(all[3]->Forced, 0);
    EXPECT_EQ(all[3]->NewMatrices, 0);
    EXPECT_EQ(all[3]->UserData, (std::vector<uint8_t>{1, 2, 3}));  // user data is per picture

    TInputHarness twice;
    for (int f = 0; f < 6; ++f) {
        TMPEGVideoEncoder_Image request;
        request.SourceRate = rate * 2;
        twice.Feed(static_cast<uint8_t>(30 * f), request);
    }
    twice.Finish();
    all = AllPictures(twice);
    ASSERT_EQ(all.size(), 3u);
    // Sources 0, 2 and 4 survive, so coded picture k has the luma of source 2k, which is 30 * 2k =
    // 60k.
    for (size_t k = 0; k < all.size(); ++k) EXPECT_EQ(all[k]->Image().Y()[0], 60 * k);
}

TEST(TMPEGVideoPictureInputTest, OverridesStayInForceAndWeightsDefault) {
    TInputHarness h;
    TMPEGVideoEncoder_Image first;
    // Zero stands for "not given" and has to come out as a weight of 1.0.
    first.QualityWeight = 0;
    h.Feed(128, first);
    TMPEGVideoEncoder_Image second;
    second.MotionSearchOverride = 1;
    second.MotionSearchSpeed = 4;
    second.WeightOverride = 1;
    second.WeightLevel = 3;
    second.QualityWeight = 1.5;
    h.Feed(128, second);
    h.Feed();
    h.Finish();
    const auto all = AllPictures(h);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0]->QualityWeight, 1.0);
    EXPECT_EQ(all[0]->WeightLevel, 2);
    EXPECT_EQ(all[0]->MotionSearchSpeed, h.Derived().Config.MotionSearchSpeed);
    EXPECT_EQ(all[1]->QualityWeight, 1.5);
    // Picture 1 sets the overrides and picture 2 asks for nothing, yet both must show them;
    // picture 0, fed earlier, keeps the configured search speed.
    for (size_t k : {1u, 2u}) {
        EXPECT_EQ(all[k]->MotionSearchSpeed, 4);
        EXPECT_EQ(all[k]->WeightLevel, 3);
    }
}

TEST(TMPEGVideoPictureInputTest, ManualRateChangeStartsAGOPWithANewRateRecord) {
    TInputHarness h([](auto& c) {
        c.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
        c.MinBitRate = 2000000;
        c.MaxBitRate = 8000000;
        c.AvgBitRate = 5000000;
    });
    for (int f = 0; f < 5; ++f) h.Feed();
    TMPEGVideoEncoder_Image change;
    change.RateChange = 1;
    change.RateChangeMode = 0;
    // The fraction is chosen so that truncating and rounding differ: 6500000.75 must become
    // 6500000, not 6500001.
    change.RateChangeBitRate = 6.5e6 + 0.75;  // whole bits
    change.RateChangeHasMinimum = 1;
    change.RateChangeMinimum = 100;  // clamped to MinBitRate
    h.Feed(128, change);
    for (int f = 0; f < 3; ++f) h.Feed();
    TMPEGVideoEncoder_Image quality;
    quality.RateChange = 1;
    quality.RateChangeMode = 4;
    // Above the upper end of the quality range; the record must hold 100.
    quality.RateChangeQuality = 140;
    h.Feed(128, quality);
    h.Finish();
    ASSERT_EQ(h.Batches().size(), 3u);
    EXPECT_EQ(h.BatchStarts(), (std::vector<int64_t>{0, 5, 9}));
    // Each change cuts the batch at the picture that carries it, displays 5 and 9, and makes that
    // picture an I. Display 4 would be a B by the GOP shape but becomes P as the last picture of
    // its batch; display 8 is a P anyway.
    EXPECT_EQ(h.DisplayTypes(), "IBBPPIBBPI");
    EXPECT_EQ(h.Batches()[0]->RateParams.TargetRate, h.Derived().Config.AvgBitRate);
    EXPECT_EQ(h.Batches()[0]->RateParams.Mode, MPEGVideoEncoder_RateControlMode_VBR_Manual);
    const auto& second = h.Batches()[1]->RateParams;
    EXPECT_EQ(second.Mode, MPEGVideoEncoder_RateControlMode_VBR_Manual);
    EXPECT_EQ(second.TargetRate, 6500000);
    EXPECT_EQ(second.MaxRate, 8000000);
    EXPECT_EQ(second.MinRate, 2000000);
    const auto& third = h.Batches()[2]->RateParams;
    EXPECT_EQ(third.Mode, MPEGVideoEncoder_RateControlMode_CQ);
    EXPECT_EQ(third.Quality, 100.0);
    EXPECT_EQ(third.PFactor, h.Derived().Config.QualityFactorP);
}

TEST(TMPEGVideoPictureInputTest, BatchLengthIsLimitedUnlessAsked) {
    for (bool noLimit : {false, true}) {
        SCOPED_TRACE(noLimit);
        TInputHarness h([&](auto& c) { c.NoBatchLimit = noLimit; });
        const int64_t length = h.Derived().GOPLength;  // 18
        // Forced P pictures keep the GOP period open.
        for (int f = 0; f < 100; ++f) {
            TMPEGVideoEncoder_Image request;
            request.HasForcedType = f > 0;
            request.ForcedType = MPEGVideoEncoder_PictType_P;
            h.Feed(128, request);
        }
        h.Finish();
        if (noLimit) {
            EXPECT_EQ(h.Batches().size(), 1u);
        } else {
            // The limit is 4 * 18 + 2 = 74 fields, or 37 two-field pictures, so batches start at
            // 0, 37 and 74, and the last holds the remaining 26.
            EXPECT_EQ(h.BatchStarts(), (std::vector<int64_t>{0, 37, 74}));
            for (const auto& batch : h.Batches()) EXPECT_LE(batch->FieldCount(), 4 * length + 2);
        }
        EXPECT_EQ(h.DisplayTypes(), "I" + std::string(99, 'P'));
    }
}

// A forced I near the end of a long batch starts the next batch with it.
TEST(TMPEGVideoPictureInputTest, BatchLimitCutsBeforeALateIPicture) {
    TInputHarness h;
    for (int f = 0; f < 40; ++f) {
        TMPEGVideoEncoder_Image request;
        request.HasForcedType = f > 0;
        request.ForcedType = f == 33 ? MPEGVideoEncoder_PictType_I : MPEGVideoEncoder_PictType_P;
        h.Feed(128, request);
    }
    h.Finish();
    EXPECT_EQ(h.BatchStarts(), (std::vector<int64_t>{0, 33}));
}

TEST(TMPEGVideoPictureInputTest, ImageObjectWithoutImageIsAnIllegalPicture) {
    TInputHarness h;
    TMPEGVideoEncoder_Image request;
    request.Format = image_format::kYUVImageObject;
    try {
        // Calls the stage directly, because the harness's FeedImage would fill in the image this
        // test has to leave out.
        h.Input().FeedImage(request, false, [](auto) {});
        FAIL() << "no exception";
    } catch (const EMPEGVideoEncoderYUVError& e) {
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalPicture);
    }
}

TEST(TMPEGVideoPictureInputTest, LoadsPlanarPicturesIntoPoolImages) {
    TInputHarness h;
    // 1024 luma bytes followed by two chroma planes of 256 each, all at 128.
    std::vector<uint8_t> planes(kInputSize * kInputSize * 3 / 2, 128);
    // The ramp wraps every 256 samples, which is eight rows of 32, so neighbouring rows differ and
    // a shifted or misplaced row would be noticed.
    for (int32_t i = 0; i < kInputSize * kInputSize; ++i) planes[i] = static_cast<uint8_t>(i);
    TMPEGVideoEncoder_Image request;
    request.Format = image_format::kYUV420;
    request.Width = kInputSize;
    request.Height = kInputSize;
    request.Data = planes.data();
    // The handler throws batches away, as one picture must not complete a batch; if it did, the
    // count checked after the flush would be wrong.
    h.Input().FeedImage(request, false, [](auto) {});
    // Declared after h, so the batches are destroyed before the harness and its pools, the same
    // order as in the harness's destructor.
    std::vector<std::unique_ptr<TMPEGVideoFrameInfoList>> batches;
    h.Input().FeedImage({}, true, [&](auto batch) { batches.push_back(std::move(batch)); });
    ASSERT_EQ(batches.size(), 1u);
    const TMPEGVideo_YUVImage& image = batches[0]->Items(0)->Image();
    EXPECT_EQ(std::memcmp(image.Y(), planes.data(), kInputSize * kInputSize), 0);
}

// Inverse pull-down inside the input stage: four coded pictures for five source pictures, with
// field flags an interlaced sequence may carry, typed by the GOP rules.
TEST(TMPEGVideoPictureInputTest, InversePulldownFeedsTheGOPRules) {
    TInputHarness h([](auto& c) {
        c.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
        c.TopFieldFirst = true;
    });
    const auto film = analysis_test::Film(kInputSize, 40);
    // The pattern spreads four film pictures over 2 + 3 + 2 + 3 = 10 fields, or five video
    // pictures. The 40 film pictures thus become 50 video pictures and 100 fields.
    const auto video = analysis_test::Telecine(film, {2, 3, 2, 3}, true);
    for (const auto& picture : video) h.FeedImage(*picture);
    EXPECT_EQ(h.Input().FedFields(), 100);
    h.Finish();
    const auto all = AllPictures(h);
    ASSERT_EQ(all.size(), 41u);  // the last source picture's held field comes out at the end
    int64_t fields = 0;
    uint8_t order = 1;
    for (size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(all[k]->DisplayNumber, static_cast<int64_t>(k));
        EXPECT_EQ(all[k]->FieldsBefore, fields);
        // Odd film pictures have three fields and get the repeat flag. Picture 39 is the
        // exception: its third field is still held when the input ends and comes out as picture
        // 40, so both count two fields.
        const uint8_t repeat = (k % 2 == 1 && k < 39) ? 1 : 0;
        EXPECT_EQ(all[k]->RepeatFirstField, repeat);
        // MPEG-2 allows repeat_first_field in an interlaced sequence only together with
        // progressive_frame, so the two flags go together here.
        EXPECT_EQ(all[k]->ProgressiveFrame, repeat);
        EXPECT_EQ(all[k]->TopFieldFirst, order);
        // An odd number of fields flips the starting parity for the next picture: after the repeat
        // at picture 1, pictures 2 and 3 are bottom first, and picture 4 is top first again.
        order ^= repeat;
        fields += 2 + all[k]->RepeatFirstField;
        // Picture 40 is built from the held field and has no film picture to compare with.
        if (k < film.size()) {
            EXPECT_EQ(std::memcmp(all[k]->Image().Memory(), film[k]->Memory(),
                                  static_cast<size_t>(film[k]->Size())),
                      0);
        }
    }
    // Display 40 is the fifth picture of its period, which started at 36, and so would be a B; the
    // flush makes it P.
    EXPECT_EQ(h.DisplayTypes(), Repeat("IBBPBBPBBPBBPBBPBB", 40) + "P");
    ExpectNoBatchEndsWithB(h);
}

// Which pictures are reconstructed, and into which images.
TEST(TMPEGVideoPictureInputTest, ReconstructionFollowsPreviewAndPass) {
    struct Case {
        const char* name;
        int32_t previewFrequency;
        bool reconstructAll;
        bool bReconstructed, bPreviewed;
    };
    const Case cases[] = {
        {"plain", 0, false, false, false},
        {"preview every picture", 1, false, true, true},
        {"two-pass analysis", 0, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInputHarness h;
        h.Input().ResetPass(c.reconstructAll);
        h.Input().SetPreviewSettings(c.previewFrequency, 1);
        // Sixteen pictures complete the first period, so one batch comes out without a flush.
        for (int f = 0; f < 16; ++f) h.Feed();
        ASSERT_EQ(h.Batches().size(), 1u);
        const auto& batch = *h.Batches()[0];
        EXPECT_EQ(batch.PreviewSetting1, c.previewFrequency);
        EXPECT_EQ(batch.PreviewSetting2, 1);
        TMPEGVideo_YUVImage* previous = nullptr;
        for (int32_t i = 0; i < batch.Count(); ++i) {
            const TMPEGVideoFrameInfo& frame = *batch.Items(i);
            SCOPED_TRACE(frame.DisplayNumber);
            // Holds even for a B picture that is not reconstructed: it still has an image
            // assigned.
            ASSERT_NE(frame.Reconstruction, nullptr);
            if (frame.PictType == MPEGVideoEncoder_PictType_B) {
                EXPECT_EQ(frame.Reconstruct, c.bReconstructed);
                EXPECT_EQ(frame.Preview, c.bPreviewed);
            } else {
                EXPECT_EQ(frame.Reconstruct, 1);
                // Successive references alternate between two images.
                EXPECT_NE(frame.Reconstruction, previous);
                // The loop runs in coded order, so this is the reference coded just before, with
                // any B pictures between them passed over.
                previous = frame.Reconstruction;
            }
        }
    }
}

TEST(TMPEGVideoPictureInputTest, NoSceneChangeDetectionInRealtimeModes) {
    TInputHarness h([](auto& c) {
        c.SceneChangeDetection = true;
        c.SceneChangeNewGOP = true;
        c.RateControlMode = MPEGVideoEncoder_RateControlMode_Realtime_CQ;
    });
    for (int f = 0; f < 8; ++f) h.Feed(f < 5 ? 30 : 220);
    h.Finish();
    EXPECT_EQ(h.DisplayTypes(), "IBBPBBPP");
}

}  // namespace
