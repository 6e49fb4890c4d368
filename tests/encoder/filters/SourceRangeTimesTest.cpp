/*
 * Checks the conversion between the times a job stores and the frame numbers and milliseconds the
 * source range dialog edits, without a form or media files. LoadSourceRangeEdits turns stored
 * seconds into edits; StoreSourceRangeEdits compares the edited values with the loaded ones and
 * writes back what changed, so untouched times are not rounded again. Cut lists are stored as
 * sub-ranges in seconds and must come back as the same frames through CutListFromSubRanges. The
 * remaining tests cover the sample ranges derived from a cut list and the check for a changed
 * source file.
 */
#include "encoder/filters/SourceRangeTimes.h"

#include <gtest/gtest.h>

namespace {

// The last frame is included, so 300 frames give the range 0 to 299.
TJobVideoFormat Video(long double rate, int64_t frames) {
    TJobVideoFormat f;
    f.Valid = true;
    f.FrameRate = rate;
    f.FirstFrame = 0;
    f.LastFrame = frames - 1;
    return f;
}

// Gathers what the dialog hands over on OK. When changed is false, cuts is not written to the job,
// even if it differs from what is stored there.
TSourceRangeOK OK(TSourceRangeEdits loaded, TSourceRangeEdits edited, long double rate,
                  bool videoOpen, bool changed, TVideoReader_SourceRangeList cuts) {
    TSourceRangeOK ok;
    ok.Loaded = loaded;
    ok.Edited = edited;
    ok.FrameRate = rate;
    ok.VideoOpen = videoOpen;
    ok.CutListChanged = changed;
    ok.CutList = std::move(cuts);
    return ok;
}

}  // namespace

TEST(SourceRangeTimesTest, EditsShowTheStoredTimesRoundedHalfAwayFromZero) {
    // In the second case 0.5 s at 25 fps is 12.5 frames and becomes 13, and the audio starting 0.1
    // s earlier gives -100 ms. At 2 fps, 0.25 and 1.25 s are 0.5 and 2.5 frames and become 1 and
    // 3. In the last case the starts are equal, so the offset comes from the first sub-ranges, 2.5
    // - 2.0 s.
    const struct {
        const char* name;
        long double start, end, audioStart;
        std::vector<TMPEGEncodeJob_Source_SubRange> videoSubs, audioSubs;
        long double rate;
        TSourceRangeEdits expected;
    } cases[] = {
        {"plain", 1.0L, 2.0L, 1.25L, {}, {}, 30, {30, 60, 250}},
        {"open end", 0.5L, -1, 0.4L, {}, {}, 25, {13, -1, -100}},
        {"half frames round away", 0.25L, 1.25L, 0.25L, {}, {}, 2, {1, 3, 0}},
        {"offset between the first sub-ranges", 0, -1, 0, {{2.0L, 1.0L}}, {{2.5L, 1.0L}}, 30,
         {0, -1, 500}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob_Source s;
        s.Video.SourceRange.StartTime = c.start;
        s.Video.SourceRange.EndTime = c.end;
        s.Video.SourceRange.SubRangeList = c.videoSubs;
        s.Audio.SourceRange.StartTime = c.audioStart;
        s.Audio.SourceRange.SubRangeList = c.audioSubs;
        EXPECT_EQ(LoadSourceRangeEdits(s, c.rate), c.expected);
    }
}

TEST(SourceRangeTimesTest, CutRangesReadBackUnchanged) {
    // The lists include single frames, the last frame of the source, 299, and ranges out of source
    // order, which must keep their order. At 30000/1001 fps frame times are not round numbers, so
    // reading back has to find the same frame again.
    const TVideoReader_SourceRangeList cuts[] = {
        {{0, 0}}, {{10, 19}, {40, 40}}, {{250, 299}, {0, 99}}, {{1, 1}, {3, 3}, {5, 298}}};
    for (long double rate : {30000.0L / 1001, 25.0L, 24.0L, 60.0L}) {
        for (const auto& list : cuts) {
            SCOPED_TRACE(testing::Message() << double(rate) << " fps, " << list.size() << " ranges");
            TMPEGEncodeJob_Source s;
            s.Video.SourceFileName = "/v.avi";
            StoreSourceRangeEdits(s, OK({}, {}, rate, true, true, list));
            EXPECT_EQ(s.Video.SourceRange.LastSourceFileName, "/v.avi");
            EXPECT_EQ(CutListFromSubRanges(s.Video.SourceRange, Video(rate, 300)), list);
        }
    }
}

TEST(SourceRangeTimesTest, OKWritesTheEditedRanges) {
    TMPEGEncodeJob_Source s;
    s.Video.SourceFileName = "/v.avi";
    StoreSourceRangeEdits(s, OK({0, -1, 0}, {30, 90, 0}, 30, true, false, {}));
    EXPECT_DOUBLE_EQ(double(s.Video.SourceRange.StartTime), 1.0);
    EXPECT_DOUBLE_EQ(double(s.Video.SourceRange.EndTime), 3.0);
    EXPECT_DOUBLE_EQ(double(s.Audio.SourceRange.StartTime), 1.0);
    // The end frame is included, so the audio runs on for 0.999 of a frame past the start of frame
    // 90.
    EXPECT_DOUBLE_EQ(double(s.Audio.SourceRange.EndTime), 3.0 + 0.999 / 30);

    // Without cuts the offset moves the audio range itself.
    StoreSourceRangeEdits(s, OK({30, 90, 0}, {30, 90, -250}, 30, true, false, {}));
    // The offset shifts both ends by -0.25 s: 1.0 becomes 0.75, and the end moves by the same
    // amount.
    EXPECT_DOUBLE_EQ(double(s.Audio.SourceRange.StartTime), 0.75);
    EXPECT_DOUBLE_EQ(double(s.Audio.SourceRange.EndTime), 2.75 + 0.999 / 30);
    EXPECT_TRUE(s.Audio.SourceRange.SubRangeList.empty());

    // An open end stays -1 and the audio end below the audio start, whatever the offset.
    for (int32_t offset : {-1000000, 0, 500, 1000000}) {
        SCOPED_TRACE(offset);
        // The loaded values differ from the edited ones on each pass, so the range is written
        // every time. An offset of 1000000 ms moves the audio start by 1000 s; an end computed as
        // -1 plus the offset would no longer read as open if it reached the start.
        StoreSourceRangeEdits(s, OK({30, 90, -250}, {0, -1, offset}, 30, true, false, {}));
        EXPECT_EQ(s.Video.SourceRange.EndTime, -1.0L);
        EXPECT_LT(s.Audio.SourceRange.EndTime, s.Audio.SourceRange.StartTime);
    }
}

TEST(SourceRangeTimesTest, AnAudioOffsetWithCutsShiftsOnlyTheAudioSubRanges) {
    TMPEGEncodeJob_Source s;
    s.Video.SourceFileName = "/v.avi";
    // At 25 fps the cuts start at 1 s and 4 s and last 1 s each, so the audio sub-ranges start at
    // 1.5 s and 4.5 s with the same lengths.
    StoreSourceRangeEdits(s, OK({0, -1, 0}, {0, -1, 500}, 25, true, true, {{25, 49}, {100, 124}}));
    const auto& v = s.Video.SourceRange;
    const auto& a = s.Audio.SourceRange;
    EXPECT_EQ(a.StartTime, v.StartTime);
    ASSERT_EQ(a.SubRangeList.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(double(a.SubRangeList[i].StartTime - v.SubRangeList[i].StartTime), 0.5);
        EXPECT_EQ(a.SubRangeList[i].Length, v.SubRangeList[i].Length);
    }
    // Reopened at the same rate, the dialog shows the same offset.
    EXPECT_EQ(LoadSourceRangeEdits(s, 25).AudioOffsetMs, 500);
}

TEST(SourceRangeTimesTest, OKKeepsWhatWasNotEdited) {
    // Stored at 29.97 fps; without a video the dialog counts 30 fps. Nothing edited: nothing moves.
    TMPEGEncodeJob_Source s;
    s.Video.SourceFileName = "/gone.avi";
    auto& v = s.Video.SourceRange;
    auto& a = s.Audio.SourceRange;
    v.StartTime = 100 / (30000.0L / 1001);
    v.EndTime = 200 / (30000.0L / 1001);
    v.SubRangeList = {{1.001L, 0.5L}};
    v.LastSourceFileName = "/old.avi";
    a.StartTime = v.StartTime;
    a.EndTime = v.EndTime + 0.999L / (30000.0L / 1001);
    a.SubRangeList = {{1.101L, 0.5L}};
    const TMPEGEncodeJob_Source before = s;
    // Loading at 30 fps rounds 100.1 frames to 100, so storing the loaded numbers again would
    // shift the times.
    const TSourceRangeEdits loaded = LoadSourceRangeEdits(s, 30);
    StoreSourceRangeEdits(s, OK(loaded, loaded, 30, false, false, {}));
    EXPECT_EQ(v, before.Video.SourceRange);
    EXPECT_EQ(a, before.Audio.SourceRange);

    // With the video open, an unchanged cut list is not re-quantised either.
    StoreSourceRangeEdits(s, OK(loaded, loaded, 30, true, false, {{30, 44}}));
    // The list passed in starts at 30 / 30 = 1.0 s, not at the stored 1.001 s, so the comparison
    // shows it was left out. The file name is still updated, because the video is open.
    EXPECT_EQ(v.SubRangeList, before.Video.SourceRange.SubRangeList);
    EXPECT_EQ(a.SubRangeList, before.Audio.SourceRange.SubRangeList);
    EXPECT_EQ(v.LastSourceFileName, "/gone.avi");

    // Only the end edited: the start and the stored offset stay.
    TSourceRangeEdits edited = loaded;
    edited.EndFrame = 300;
    StoreSourceRangeEdits(s, OK(loaded, edited, 30, false, false, {}));
    EXPECT_EQ(v.StartTime, before.Video.SourceRange.StartTime);
    // 300 frames at the dialog's 30 fps are 10 s.
    EXPECT_DOUBLE_EQ(double(v.EndTime), 10.0);
    EXPECT_EQ(a.SubRangeList, before.Audio.SourceRange.SubRangeList);
}

TEST(SourceRangeTimesTest, AudioRangesFollowTheCutList) {
    // A range runs from the first sample of its first frame to the sample before the frame after
    // its last one. Frame 1 at 30000/1001 fps and 48000 Hz starts at sample 1601.6, cut to 1601;
    // frame 2 starts at 3203.2, cut to 3203, so the range ends at 3202.
    const struct {
        TVideoReader_SourceRangeList cuts;
        long double rate;
        uint32_t sampleRate;
        TAudioReader_SourceRangeList expected;
    } cases[] = {
        {{{0, 29}}, 30, 48000, {{0, 47999}}},
        {{{30, 59}, {0, 0}}, 30, 44100, {{44100, 88199}, {0, 1469}}},
        {{{1, 1}}, 30000.0L / 1001, 48000, {{1601, 3202}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << double(c.rate) << " " << c.sampleRate);
        EXPECT_EQ(AudioRangesOfCutList(c.cuts, c.rate, c.sampleRate), c.expected);
    }
}

TEST(SourceRangeTimesTest, ChangedSourceFileNamesAreComparedExactly) {
    // A difference in letter case already counts as another file. Without cuts the answer is false
    // even for different names, as there is nothing that could have been made for the old file.
    const struct {
        const char* file;
        const char* last;
        bool cuts, changed;
    } cases[] = {{"/a.avi", "/a.avi", true, false},
                 {"/a.avi", "/A.avi", true, true},
                 {"/a.avi", "", true, true},
                 {"/a.avi", "/b.avi", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << " " << c.last << " " << c.cuts);
        TMPEGEncodeJob_Source_Video v;
        v.SourceFileName = c.file;
        v.SourceRange.LastSourceFileName = c.last;
        TVideoReader_SourceRangeList cuts;
        if (c.cuts) cuts = {{0, 9}};
        EXPECT_EQ(SourceFileChangedSinceCuts(cuts, v), c.changed);
    }
}
