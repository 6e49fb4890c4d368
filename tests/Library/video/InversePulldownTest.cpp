#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "AnalysisTestUtil.h"
#include "Library/core/EncoderTypes.h"
#include "Library/video/InversePulldown.h"
#include "Library/video/SceneChange.h"

using analysis_test::Format;
using analysis_test::MakeImage;
using analysis_test::PlainTable;

namespace {

constexpr int32_t kIvtcSize = 64;

using analysis_test::TImages;

TImages Film(int count, uint32_t seed = 1) { return analysis_test::Film(kIvtcSize, count, seed); }
using analysis_test::Telecine;

bool SamePixels(const TMPEGVideo_YUVImage& a, const TMPEGVideo_YUVImage& b) {
    return std::memcmp(a.Memory(), b.Memory(), static_cast<size_t>(a.Size())) == 0;
}

struct TOutput {
    std::unique_ptr<TMPEGVideo_YUVImage> Picture;
    TPictureFieldFlags Flags;
    TMPEGVideoEncoder_Image Record;
    size_t Call;  // the call that returned it, counted from 0
};

class InversePulldownRun {
  public:
    explicit InversePulldownRun(bool topFieldFirst)
        : pulldown_(
              [this] {
                  ++imagesMade_;
                  return std::make_unique<TMPEGVideo_YUVImage>(Format(kIvtcSize, kIvtcSize));
              },
              topFieldFirst ? 1 : 0) {}

    void Feed(const TMPEGVideo_YUVImage* image, const TMPEGVideoEncoder_Image& record = {}) {
        TOutput out;
        out.Flags = {9, 9, 9};
        out.Picture = pulldown_.Process(record, image, PlainTable(), out.Flags, out.Record);
        out.Call = calls_++;
        if (out.Picture) {
            outputs_.push_back(std::move(out));
        } else {
            EXPECT_EQ(out.Flags.ProgressiveFrame, 9);  // not written
        }
    }
    void FeedAll(const TImages& images) {
        for (const auto& image : images) Feed(image.get());
    }
    // Calls without an image until none comes back; the number of pictures it gave.
    int Flush() {
        const size_t before = outputs_.size();
        for (int i = 0; i < 4; ++i) {
            const size_t count = outputs_.size();
            Feed(nullptr);
            if (outputs_.size() == count) return static_cast<int>(outputs_.size() - before);
        }
        ADD_FAILURE() << "the flush does not end";
        return -1;
    }

    TMPEGVideoEncoder_InversePulldown_32Pulldown& Pulldown() { return pulldown_; }
    std::vector<TOutput>& Outputs() { return outputs_; }

  private:
    int imagesMade_ = 0;
    size_t calls_ = 0;
    std::vector<TOutput> outputs_;
    TMPEGVideoEncoder_InversePulldown_32Pulldown pulldown_;
};

TEST(TMPEGVideoEncoder_InversePulldownTest, NothingFedGivesNothing) {
    InversePulldownRun run(true);
    EXPECT_EQ(run.Flush(), 0);
}

// Interlaced video (every field from its own moment): no field is dropped; the pictures come out
// unchanged, picture k from call k + 2 and the last two from the flush.
TEST(TMPEGVideoEncoder_InversePulldownTest, VideoWithoutRepeatedFieldsPassesThrough) {
    for (bool tff : {true, false}) {
        SCOPED_TRACE(tff);
        const TImages fields = Film(24);
        const TImages video = Telecine(fields, {1}, tff);  // 12 pictures, 24 moments
        InversePulldownRun run(tff);
        run.FeedAll(video);
        EXPECT_EQ(run.Pulldown().FieldCount(), 2);
        EXPECT_EQ(run.Flush(), 2);
        ASSERT_EQ(run.Outputs().size(), video.size());
        for (size_t k = 0; k < video.size(); ++k) {
            SCOPED_TRACE(k);
            const TOutput& out = run.Outputs()[k];
            EXPECT_TRUE(SamePixels(*out.Picture, *video[k]));
            EXPECT_EQ(out.Call, k + 2);
            EXPECT_EQ(out.Flags.TopFieldFirst, tff ? 1 : 0);
            EXPECT_EQ(out.Flags.RepeatFirstField, 0);
            EXPECT_EQ(out.Flags.ProgressiveFrame, 0);
        }
    }
}

// Film with 3:2 pull-down: four pictures for five, each a whole film picture; a picture followed
// by a dropped field has repeat_first_field 1 (and so progressive_frame 1, as an interlaced
// sequence requires), and the field order flips after it.
TEST(TMPEGVideoEncoder_InversePulldownTest, RecoversFilmFromThreeTwoPulldown) {
    for (bool tff : {true, false}) {
        SCOPED_TRACE(tff);
        const TImages film = Film(40);
        const TImages video = Telecine(film, {2, 3, 2, 3}, tff);
        ASSERT_EQ(video.size(), 50u);
        InversePulldownRun run(tff);
        int maxRun = 0;
        for (const auto& picture : video) {
            run.Feed(picture.get());
            maxRun = std::max(maxRun, run.Pulldown().RunLength());
        }
        run.Flush();
        EXPECT_GE(maxRun, 4);  // the cadence locked
        // The last film picture's third field has no successor to be judged against, so the
        // end of the pass hands out the completed picture and then the last input whole.
        ASSERT_EQ(run.Outputs().size(), film.size() + 1);
        uint8_t order = tff ? 1 : 0;
        for (size_t k = 0; k < film.size(); ++k) {
            SCOPED_TRACE(k);
            const TOutput& out = run.Outputs()[k];
            EXPECT_TRUE(SamePixels(*out.Picture, *film[k]));
            const uint8_t repeat = (k % 2 == 1 && k + 1 < film.size()) ? 1 : 0;
            EXPECT_EQ(out.Flags.TopFieldFirst, order);
            EXPECT_EQ(out.Flags.RepeatFirstField, repeat);
            EXPECT_EQ(out.Flags.ProgressiveFrame, repeat);
            // In an interlaced sequence a repeated first field needs a progressive frame.
            EXPECT_TRUE(out.Flags.RepeatFirstField == 0 || out.Flags.ProgressiveFrame == 1);
            order ^= repeat;
        }
        EXPECT_TRUE(SamePixels(*run.Outputs().back().Picture, *video.back()));
        // Four coded pictures from every five source pictures while the cadence runs.
        std::vector<int> returned(video.size(), 0);
        for (const TOutput& out : run.Outputs()) {
            if (out.Call < video.size()) returned[out.Call] = 1;
        }
        for (size_t first = 5; first + 5 <= video.size(); ++first) {
            SCOPED_TRACE(first);
            EXPECT_EQ(std::accumulate(returned.begin() + first, returned.begin() + first + 5, 0),
                      4);
        }
    }
}

// Every input picture combed (fields from two scenes) and repeated unchanged: every field
// repeats, but a combed picture is never taken apart.
TEST(TMPEGVideoEncoder_InversePulldownTest, CombedPicturesAreNeverSplit) {
    const auto format = Format(kIvtcSize, kIvtcSize);
    auto combed = std::make_unique<TMPEGVideo_YUVImage>(format);
    const TImages scene = Film(1, 1);
    auto other = MakeImage(format, [](int32_t plane, int32_t x, int32_t y) {
        return static_cast<uint8_t>(255 - analysis_test::Scene(4, plane, x, y, 30));
    });
    picture_measure::CopyField(*combed, *scene[0], 0);
    picture_measure::CopyField(*combed, *other, 1);
    const int64_t p = kIvtcSize * kIvtcSize;
    ASSERT_GE(picture_measure::CombMeasure(*combed, *combed, PlainTable()), p);
    InversePulldownRun run(true);
    for (int i = 0; i < 12; ++i) run.Feed(combed.get());
    run.Flush();
    ASSERT_EQ(run.Outputs().size(), 12u);
    for (const TOutput& out : run.Outputs()) {
        EXPECT_EQ(out.Flags.RepeatFirstField, 0);
        EXPECT_TRUE(SamePixels(*out.Picture, *combed));
    }
}

// The end of the pass for each fill state of the picture being assembled.
TEST(TMPEGVideoEncoder_InversePulldownTest, EndOfPassHandsOutEveryField) {
    const TImages film = Film(12);
    const TImages video = Telecine(film, {2, 3, 2, 3}, true);  // 15 pictures
    bool seen[3] = {};
    for (size_t length = 2; length <= video.size(); ++length) {
        SCOPED_TRACE(length);
        InversePulldownRun run(true);
        for (size_t i = 0; i < length; ++i) run.Feed(video[i].get());
        const int32_t count = run.Pulldown().FieldCount();
        const uint8_t phase = run.Pulldown().Phase();
        seen[count] = true;
        const size_t before = run.Outputs().size();
        const int flushed = run.Flush();
        EXPECT_EQ(flushed, count == 0 ? 1 : 2);
        // The input picture fed last always comes out whole at the very end.
        EXPECT_TRUE(SamePixels(*run.Outputs().back().Picture, *video[length - 1]));
        EXPECT_EQ(run.Outputs().back().Flags.RepeatFirstField, 0);
        if (count == 1) {
            // Completed by field Phase of the last input picture: that field is shown twice.
            const auto& completed = *run.Outputs()[before].Picture;
            auto expected = analysis_test::Copy(completed);
            picture_measure::CopyField(*expected, *video[length - 1], phase);
            EXPECT_TRUE(SamePixels(completed, *expected));
        }
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST(TMPEGVideoEncoder_InversePulldownTest, MergeRecordCollectsSettings) {
    using Pulldown = TMPEGVideoEncoder_InversePulldown_32Pulldown;
    TMPEGVideoEncoder_Image out;
    TMPEGVideoEncoder_Image first;
    first.HasForcedType = 1;
    first.ForcedType = MPEGVideoEncoder_PictType_P;
    first.CopyPicture = 1;
    first.QualityWeight = 2.0;
    first.UserData = {1};
    first.NewChromaMatrices = 1;
    first.ChromaIntraMatrix[0] = 5;
    Pulldown::MergeRecord(out, first);
    TMPEGVideoEncoder_Image second;
    second.HasForcedType = 1;
    second.ForcedType = MPEGVideoEncoder_PictType_B;  // the first forced type stays
    second.QualityWeight = 1.5;
    second.UserData = {2};
    second.NewMatrices = 1;
    second.IntraMatrix[3] = 7;
    second.NewGOP = 1;
    second.WeightOverride = 1;
    second.WeightLevel = 3;
    second.RateChange = 1;
    second.RateChangeBitRate = 4e6;
    Pulldown::MergeRecord(out, second);
    EXPECT_EQ(out.ForcedType, MPEGVideoEncoder_PictType_P);
    EXPECT_EQ(out.CopyPicture, 1);
    EXPECT_EQ(out.QualityWeight, 2.0);
    EXPECT_EQ(out.UserData, std::vector<uint8_t>{1});
    EXPECT_EQ(out.NewChromaMatrices, 0);  // never carried
    EXPECT_EQ(out.NewMatrices, 1);
    EXPECT_EQ(out.IntraMatrix[3], 7);
    EXPECT_EQ(out.NewGOP, 1);
    EXPECT_EQ(out.WeightLevel, 3);
    EXPECT_EQ(out.RateChangeBitRate, 4e6);
    TMPEGVideoEncoder_Image third;
    third.HasForcedType = 1;
    third.ForcedType = MPEGVideoEncoder_PictType_I;  // a forced I always wins
    Pulldown::MergeRecord(out, third);
    EXPECT_EQ(out.ForcedType, MPEGVideoEncoder_PictType_I);
    EXPECT_EQ(out.CopyPicture, 0);
    EXPECT_EQ(out.NewGOP, 1);
}

// A request on a source picture reaches the output picture made of its fields.
TEST(TMPEGVideoEncoder_InversePulldownTest, RecordsFollowTheirFields) {
    const TImages film = Film(8);
    const TImages video = Telecine(film, {2, 3, 2, 3}, true);
    InversePulldownRun run(true);
    for (size_t i = 0; i < video.size(); ++i) {
        TMPEGVideoEncoder_Image record;
        record.UserData = {static_cast<uint8_t>(i)};
        record.HasForcedType = i == 3;  // holds the fields of film pictures 2 and 3
        record.ForcedType = MPEGVideoEncoder_PictType_I;
        run.Feed(video[i].get(), record);
    }
    run.Flush();
    ASSERT_GE(run.Outputs().size(), 8u);
    // The first source picture whose record was merged: the picture whose field was dropped
    // (4) hands its settings on to the picture after the drop.
    const uint8_t firstSource[] = {0, 1, 2, 3, 4, 6, 7, 8};
    for (size_t k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(run.Outputs()[k].Record.UserData, std::vector<uint8_t>{firstSource[k]});
        EXPECT_EQ(run.Outputs()[k].Record.HasForcedType, k == 2 || k == 3);
    }
}

// Decisions drop, keep, drop (two alternations) and then drop again: the second drop in a row
// is taken for a misreading and the field is kept.
TEST(TMPEGVideoEncoder_InversePulldownTest, SecondDropAfterTwoAlternationsIsKept) {
    const TImages film = Film(10);
    const TImages video = Telecine(film, {3, 2, 3, 3, 2, 2, 2, 2, 2, 2}, true);
    InversePulldownRun run(true);
    for (const auto& picture : video) run.Feed(picture.get());
    run.Flush();
    ASSERT_GE(run.Outputs().size(), 5u);
    const uint8_t repeats[] = {1, 0, 1, 0};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(SamePixels(*run.Outputs()[k].Picture, *film[k]));
        EXPECT_EQ(run.Outputs()[k].Flags.RepeatFirstField, repeats[k]);
    }
    // The kept repeat (a top field) of film picture 3 is woven with the first field (bottom) of
    // film picture 4; the field order has flipped twice.
    auto woven = analysis_test::Copy(*film[3]);
    picture_measure::CopyField(*woven, *film[4], 1);
    EXPECT_TRUE(SamePixels(*run.Outputs()[4].Picture, *woven));
    EXPECT_EQ(run.Outputs()[4].Flags.TopFieldFirst, 1);
}

}  // namespace
