// The cut engine over in-memory elementary streams: the format check and its marks, the video
// rewriting (cut points, time codes, broken_link, vbv_delay, user data), the audio cut at frame
// boundaries with its own frame tables, and silence where a file's audio is short or missing.
#include <gtest/gtest.h>

#include <cmath>

#include "Library/base/Exceptions.h"
#include "Library/core/FrameRate.h"
#include "tests/Library/mpegtool/CutTestUtil.h"

using namespace cut_test;

namespace {

Clip Mpeg2(int gops, int firstNumber = 0) {
    Clip c;
    c.gops = gops;
    c.firstNumber = firstNumber;
    return c;
}

}  // namespace

TEST(CutCheckTest, DifferentBitRatesMakeTheJoinVariableAtTheLargerRateOrTheMPEG1Marker) {
    struct Case {
        bool mpeg2;
        uint32_t expectedBitRateValue;
    };
    for (const Case c : {Case{true, 15000}, Case{false, 0x3FFFF}}) {
        SCOPED_TRACE(c.mpeg2 ? "MPEG-2" : "MPEG-1");
        Clip a = Mpeg2(2), b = Mpeg2(2, 100);
        a.mpeg2 = b.mpeg2 = c.mpeg2;
        a.bitRate = 10000;  // 4,000,000 bit/s
        b.bitRate = 15000;  // 6,000,000 bit/s
        Harness h;
        h.AddFile("a.mpg", MakeVideo(a), {});
        h.AddFile("b.mpg", MakeVideo(b), {});
        h.engine.Check(false);
        EXPECT_TRUE(h.engine.VideoInfo.VariableBitRate);
        EXPECT_FALSE(h.engine.VideoInfo.ConstrainedParameters);
        h.engine.BuildVideoStream();
        const Joined j = h.JoinedVideo();
        ASSERT_EQ(j.sequences.size(), 4u);
        for (const auto& s : j.sequences) EXPECT_EQ(s.bitRateValue, c.expectedBitRateValue);
        for (uint32_t delay : j.vbvDelays) EXPECT_EQ(delay, 0xFFFFu);
    }
}

TEST(CutCheckTest, AMismatchNamesTheFileOrIsMarkedInAutomaticCorrection) {
    Clip wide = Mpeg2(1), narrow = Mpeg2(1);
    narrow.width = 704;
    {
        Harness h;
        h.AddFile("wide.mpg", MakeVideo(wide), {});
        h.AddFile("narrow.mpg", MakeVideo(narrow), {});
        try {
            h.engine.Check(false);
            FAIL() << "no error";
        } catch (const EMPEGCutError& e) {
            EXPECT_STREQ(e.what(), "File narrow.mpg is not compatible with other MPEG file.");
        }
        EXPECT_FALSE(h.engine.VideoList.GetItem(0).Rejected);
        EXPECT_TRUE(h.engine.VideoList.GetItem(1).Rejected);
    }
    {
        // The first file has no video: only it is rejected and the second is the reference.
        Harness h;
        h.AddFile("audio-only.mpg", {}, LayerIIFrames(10));
        h.AddFile("narrow.mpg", MakeVideo(narrow), LayerIIFrames(10));
        h.AddFile("wide.mpg", MakeVideo(wide), LayerIIFrames(10));
        h.engine.Check(true);
        EXPECT_TRUE(h.engine.VideoList.GetItem(0).Rejected);
        EXPECT_FALSE(h.engine.VideoList.GetItem(1).Rejected);
        EXPECT_TRUE(h.engine.VideoList.GetItem(2).Rejected);
        EXPECT_EQ(h.engine.VideoInfo.HorizontalSize, 704);
    }
    {
        Harness h;
        h.AddFile("none.mpg", {}, LayerIIFrames(10));
        h.AddFile("wide.mpg", MakeVideo(wide), {});
        EXPECT_THROW(
            {
                try {
                    h.engine.Check(false);
                } catch (const EMPEGCutError& e) {
                    EXPECT_STREQ(e.what(), "File none.mpg does not have any video stream.");
                    throw;
                }
            },
            EMPEGCutError);
    }
}

TEST(CutCheckTest, SingleChannelAudioAfterStereoIsIncompatibleNotTheOtherWayRound) {
    struct Case {
        bool firstMono, secondMono, rejected;
    };
    for (const Case c :
         {Case{false, true, true}, Case{true, false, false}, Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.firstMono) + std::to_string(c.secondMono));
        Harness h;
        h.AddFile("a.mp2", {}, LayerIIFrames(10, c.firstMono));
        h.AddFile("b.mp2", {}, LayerIIFrames(10, c.secondMono));
        h.engine.Check(true);
        EXPECT_EQ(h.engine.AudioList.GetItem(1).Rejected, c.rejected);
    }
}

TEST(CutVideoTest, AWholeFileKeepsEveryPictureAndHeaderWithOneSequenceEnd) {
    Clip c = Mpeg2(4);
    c.displayExtension = true;
    Harness h;
    h.AddFile("a.mpg", MakeVideo(c), {});
    RecordingProgress progress;
    h.engine.ProgressWindow = &progress;
    h.engine.Check(false);
    h.engine.BuildVideoStream();
    const Joined j = h.JoinedVideo();
    ASSERT_EQ(j.pictures.size(), 60u);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(j.pictures[static_cast<size_t>(i)], i);
    EXPECT_EQ(j.sequences.size(), 4u);
    ASSERT_EQ(j.groups.size(), 4u);
    for (size_t g = 0; g < 4; ++g) {
        const uint32_t frames = static_cast<uint32_t>(g * 15);
        EXPECT_EQ(j.groups[g].seconds * 25 + j.groups[g].pictures, frames);
    }
    EXPECT_EQ(j.sequenceEnds, 1);
    EXPECT_TRUE(j.endsWithSequenceEnd);
    EXPECT_NEAR(static_cast<double>(h.engine.VideoTime), 2.4, 1e-9);
    ASSERT_EQ(progress.steps.size(), 1u);
    EXPECT_EQ(progress.steps[0], "Producing video stream...");
    EXPECT_EQ(progress.lastText, "Producing video stream...Total 2.40 sec");
}

TEST(CutVideoTest, AStreamWithoutSequenceEndIsReferencedToItsLastByte) {
    Bytes video = MakeVideo(Mpeg2(2));
    video.resize(video.size() - 4);  // no sequence end code; the last slice runs to the end
    for (size_t cut : {size_t{0}, size_t{1}, size_t{2}, size_t{3}}) {
        SCOPED_TRACE(cut);
        Bytes source(video.begin(), video.end() - static_cast<std::ptrdiff_t>(cut));
        Harness h;
        h.AddFile("a.mpg", source, {});
        h.engine.Check(false);
        h.engine.BuildVideoStream();
        const Bytes joined = ReadAll(*h.engine.VideoCutStream);
        ASSERT_GE(joined.size(), 8u);
        EXPECT_EQ(h.JoinedVideo().pictures.size(), 30u);
        // The source's last bytes, then the one sequence end code.
        EXPECT_TRUE(std::equal(source.end() - 4, source.end(), joined.end() - 8));
        EXPECT_EQ(Bytes(joined.end() - 4, joined.end()), (Bytes{0, 0, 1, 0xB7}));
    }
}

TEST(CutVideoTest, TimeCodesRunOnFromFileToFileAtTheNominalRate) {
    struct Case {
        int frameRateCode;
        int gops;                    // of 15 pictures per file
        uint32_t seconds, pictures;  // time code of the second file's first group
    };
    // 25 fps: 10 s; 29.97 counts as 30 and 23.976 as 24 (drop_frame_flag stays 0).
    for (const Case c : {Case{3, 17, 10, 5}, Case{4, 20, 10, 0}, Case{1, 8, 5, 0}}) {
        SCOPED_TRACE(c.frameRateCode);
        Clip a = Mpeg2(c.gops), b = Mpeg2(2, 500);
        a.frameRate = b.frameRate = c.frameRateCode;
        Harness h;
        h.AddFile("a.mpg", MakeVideo(a), {});
        h.AddFile("b.mpg", MakeVideo(b), {});
        h.engine.Check(false);
        h.engine.BuildVideoStream();
        const Joined j = h.JoinedVideo();
        ASSERT_EQ(j.groups.size(), static_cast<size_t>(c.gops + 2));
        const Joined::Group& g = j.groups[static_cast<size_t>(c.gops)];
        EXPECT_EQ(j.pictures[static_cast<size_t>(g.index)], 500);
        EXPECT_EQ(g.hours, 0u);
        EXPECT_EQ(g.minutes, 0u);
        EXPECT_EQ(g.seconds, c.seconds);
        EXPECT_EQ(g.pictures, c.pictures);
        EXPECT_NEAR(static_cast<double>(h.engine.VideoList.GetItem(1).OutputStartTime),
                    c.gops * 15 / static_cast<double>(GetFrameRate(c.frameRateCode)), 1e-9);
    }
}

TEST(CutVideoTest, CutsFallOnGroupsInStreamOrder) {
    struct Case {
        long double start, end;
        int firstPicture, pictureCount;
        double realStart, realEnd;
    };
    // Groups of 15 at 25 fps start every 0.6 s: start 5 s lands on 5.4 s; an end inside a group
    // keeps that group; end -1 runs to the end (10 groups = 6 s... of 20 groups here).
    for (const Case c : {Case{5, -1, 135, 165, 5.4, 12.0}, Case{0, 5, 0, 135, 0, 5.4},
                         Case{1.2, 2.4, 30, 30, 1.2, 2.4}, Case{4.8, 5.1, 120, 15, 4.8, 5.4}}) {
        SCOPED_TRACE(static_cast<double>(c.start));
        Harness h;
        h.AddFile("a.mpg", MakeVideo(Mpeg2(20)), LayerIIFrames(500), c.start, c.end);
        h.engine.Check(false);
        h.engine.BuildVideoStream();
        const Joined j = h.JoinedVideo();
        ASSERT_EQ(j.pictures.size(), static_cast<size_t>(c.pictureCount));
        EXPECT_EQ(j.pictures.front(), c.firstPicture);
        const TMPEGTool_CutItem& item = h.engine.VideoList.GetItem(0);
        EXPECT_NEAR(static_cast<double>(item.StartTime), c.realStart, 1e-9);
        EXPECT_NEAR(static_cast<double>(item.EndTime), c.realEnd, 1e-9);
        // The audio is cut at the times the video really took.
        EXPECT_EQ(h.engine.AudioList.GetItem(0).StartTime, item.StartTime);
        EXPECT_EQ(h.engine.AudioList.GetItem(0).EndTime, item.EndTime);
        // Every group is preceded by a sequence header, and the first group is at 0.
        EXPECT_EQ(j.sequences.size(), j.groups.size());
        EXPECT_EQ(j.groups.front().seconds * 25 + j.groups.front().pictures, 0u);
        EXPECT_EQ(j.sequenceEnds, 1);
    }
}

TEST(CutVideoTest, AnOpenGroupAtTheStartOfAPartIsMarkedBroken) {
    struct Case {
        bool closed, brokenInSource;
        long double start;
        bool firstBroken;
    };
    for (const Case c : {Case{false, false, 0, true}, Case{false, false, 1.2, true},
                         Case{true, false, 1.2, false}, Case{true, true, 0, true}}) {
        SCOPED_TRACE(std::to_string(c.closed) + " " + std::to_string(static_cast<double>(c.start)));
        Clip clip = Mpeg2(4);
        clip.closed = c.closed;
        clip.brokenLink = c.brokenInSource;
        Harness h;
        h.AddFile("a.mpg", MakeVideo(clip), {}, c.start);
        h.engine.Check(false);
        h.engine.BuildVideoStream();
        const Joined j = h.JoinedVideo();
        ASSERT_GE(j.groups.size(), 2u);
        EXPECT_EQ(j.groups[0].broken, c.firstBroken);
        EXPECT_EQ(j.groups[0].closed, c.closed);
        // Later groups keep the source's flags.
        EXPECT_EQ(j.groups[1].broken, c.brokenInSource);
        EXPECT_EQ(j.groups[1].closed, c.closed);
    }
}

TEST(CutVideoTest, VbvDelayIsRecomputedForTheJoinedConstantRateStream) {
    Clip a = Mpeg2(2), b = Mpeg2(2, 100);
    Harness h;
    h.AddFile("a.mpg", MakeVideo(a), {});
    h.AddFile("b.mpg", MakeVideo(b), {});
    h.engine.Check(false);
    h.engine.BuildVideoStream();
    const Joined j = h.JoinedVideo();
    ASSERT_EQ(j.vbvDelays.size(), 60u);
    const long double bitRate = 10000.0L * 400;
    long double clock = 112.0L * 16384 * 0.875L / bitRate * 90000;
    for (size_t k = 0; k < j.vbvDelays.size(); ++k) {
        if (k > 0) clock += 90000.0L / 25;
        const long double expected = std::clamp<long double>(
            std::trunc(clock - j.pictureBitPositions[k] / bitRate * 90000), 0, 0xFFFF);
        EXPECT_EQ(j.vbvDelays[k], static_cast<uint32_t>(expected)) << k;
    }
    // A source that marks its pictures $FFFF keeps them so.
    Clip variable = Mpeg2(1);
    variable.vbvDelay = 0xFFFF;
    Harness v;
    v.AddFile("v.mpg", MakeVideo(variable), {});
    v.engine.Check(false);
    v.engine.BuildVideoStream();
    for (uint32_t delay : v.JoinedVideo().vbvDelays) EXPECT_EQ(delay, 0xFFFFu);
}

TEST(CutVideoTest, UserDataAfterAPictureIsDroppedAfterAGroupKept) {
    Clip c = Mpeg2(2);
    c.userDataAfterGOP = true;
    c.userDataAfterPicture = true;
    Harness h;
    h.AddFile("a.mpg", MakeVideo(c), {});
    h.engine.Check(false);
    h.engine.BuildVideoStream();
    const Joined j = h.JoinedVideo();
    EXPECT_EQ(j.userData, (std::vector<std::string>{"GOP ", "GOP "}));
    EXPECT_EQ(j.pictures.size(), 30u);
}

TEST(CutVideoTest, RepeatFirstFieldAddsHalfAPictureToTheTimes) {
    Clip c = Mpeg2(2);
    c.repeatFirstField = true;
    Harness h;
    h.AddFile("a.mpg", MakeVideo(c), {});
    h.AddFile("b.mpg", MakeVideo(Mpeg2(1, 100)), {});
    h.engine.Check(false);
    h.engine.BuildVideoStream();
    const Joined j = h.JoinedVideo();
    EXPECT_EQ(j.repeatFirstFields, 30);
    // 30 pictures of 1.5 frames: 45 frames, so the second file's group is at 1 s 20 pictures.
    EXPECT_NEAR(static_cast<double>(h.engine.VideoList.GetItem(1).OutputStartTime), 1.8, 1e-9);
    ASSERT_EQ(j.groups.size(), 3u);
    EXPECT_EQ(j.groups[2].seconds, 1u);
    EXPECT_EQ(j.groups[2].pictures, 20u);
}

TEST(CutVideoTest, AnythingButZerosBeforeTheFirstSequenceHeaderFails) {
    Harness h;
    h.AddFile("a.mpg", MakeVideo(Mpeg2(2)), {});
    h.engine.Check(false);
    // The stream was opened over a good start; what the engine reads later begins with a group.
    uint8_t* bytes = h.sources[0]->Memory();
    const uint8_t group[4] = {0, 0, 1, 0xB8};
    std::copy(group, group + 4, bytes);
    try {
        h.engine.BuildVideoStream();
        FAIL() << "no error";
    } catch (const EMPEGSystemEncoderError& e) {
        EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalVideoStream);
    }
}

TEST(CutAudioTest, FramesAreTakenFromTheFirstAtOrAfterTheStart) {
    struct Case {
        long double start, end;
        int first, count;
    };
    // 24 ms frames: frame 417 starts at 10.008 s; end -1 runs to the end of the stream.
    for (const Case c : {Case{10, -1, 417, 83}, Case{0, -1, 0, 500}, Case{1, 2, 42, 42}}) {
        SCOPED_TRACE(static_cast<double>(c.start));
        Harness h;
        h.AddFile("a.mp2", {}, LayerIIFrames(500), c.start, c.end);
        h.engine.Check(false);
        h.engine.BuildAudioStream();
        const Bytes out = ReadAll(*h.engine.AudioCutStream);
        ASSERT_EQ(out.size(), static_cast<size_t>(c.count) * 576);
        EXPECT_EQ(out[4] << 8 | out[5], c.first);
        EXPECT_EQ(out[out.size() - 576 + 4] << 8 | out[out.size() - 576 + 5],
                  c.first + c.count - 1);
        EXPECT_NEAR(static_cast<double>(h.engine.AudioTime), c.count * 0.024, 1e-9);
    }
}

TEST(CutAudioTest, LowerSamplingFrequencyFramesAreTimedWithTheirOwnTables) {
    // ID bit 0, layer II, 24 kHz, 64 kbit/s: 384-byte frames of 48 ms.
    const Bytes frames = MakeAudio(0xF5, 0x84, 0x04, 384, 100);
    TMPEGAudioFrameTiming timing{};
    ASSERT_TRUE(MPEGAudioFrameTimingOf(0xFFF58404u, timing));
    EXPECT_EQ(timing.Length, 384);
    EXPECT_EQ(timing.SamplingFrequency, 24000);
    EXPECT_EQ(timing.SamplesPerFrame, 1152);
    Harness h;
    h.AddFile("low.mp2", {}, frames, 1.0L, 3.0L);
    h.engine.Check(false);
    h.engine.BuildAudioStream();
    const Bytes out = ReadAll(*h.engine.AudioCutStream);
    // Frames 21 (1.008 s) to 62 (ends at 3.024 s), every one of them.
    ASSERT_EQ(out.size(), 42u * 384);
    for (int k = 0; k < 42; ++k) {
        const size_t at = static_cast<size_t>(k) * 384;
        EXPECT_EQ(out[at], 0xFF);
        EXPECT_EQ(out[at + 4] << 8 | out[at + 5], 21 + k);
    }
}

TEST(CutAudioTest, FrameTimingTable) {
    struct Case {
        uint32_t header;
        bool valid;
        int length, samples, frequency;
    };
    for (const Case c : {
             Case{0xFFFDA404u, true, 576, 1152, 48000},  // MPEG-1 layer II 192k 48 kHz
             Case{0xFFFDA604u, true, 577, 1152, 48000},  // padded
             Case{0xFFFF9004u, true, 312, 384, 44100},   // layer I 288k 44.1 kHz: 78 slots
             Case{0xFFFB9004u, true, 417, 1152, 44100},  // layer III 128k 44.1 kHz
             Case{0xFFF39804u, true, 360, 576, 16000},   // ID 0 layer III 80k 16 kHz
             Case{0xFFFDF404u, false, 0, 0, 0},          // bit-rate index 15
             Case{0xFFFD0404u, false, 0, 0, 0},          // free format
             Case{0xFFFDAC04u, false, 0, 0, 0},          // sampling index 3
             Case{0xFFF9A404u, false, 0, 0, 0},          // layer code 0
             Case{0xFFEDA404u, false, 0, 0, 0},          // bit 20 clear
         }) {
        SCOPED_TRACE(std::to_string(c.header));
        TMPEGAudioFrameTiming t{};
        ASSERT_EQ(MPEGAudioFrameTimingOf(c.header, t), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(t.Length, c.length);
        EXPECT_EQ(t.SamplesPerFrame, c.samples);
        EXPECT_EQ(t.SamplingFrequency, c.frequency);
    }
}

TEST(CutAudioTest, DamagedHeadersAndMissingSyncFail) {
    {
        Bytes frames = LayerIIFrames(20);
        frames[576 * 10 + 2] = 0xF4;  // bit-rate index 15 in frame 10
        Harness h;
        h.AddFile("bad.mp2", {}, frames);
        h.engine.Check(false);
        try {
            h.engine.BuildAudioStream();
            FAIL() << "no error";
        } catch (const EMPEGCutError& e) {
            EXPECT_STREQ(e.what(), "Illegal MPEG audiostream");
        }
    }
    {
        Harness h;
        h.AddFile("nosync.mp2", {}, LayerIIFrames(20));
        h.engine.Check(false);
        std::fill(h.sources[0]->Memory(), h.sources[0]->Memory() + 2048, uint8_t{0x11});
        try {
            h.engine.BuildAudioStream();
            FAIL() << "no error";
        } catch (const EMPEGSystemEncoderError& e) {
            EXPECT_EQ(e.ErrorCode(), mpeg_error::kIllegalAudioStream);
        }
    }
}

TEST(CutAudioTest, SilenceFillsShortAndMissingAudio) {
    // File a: 4.8 s of video (8 groups), audio ending 2 s early (116 frames = 2.784 s).
    // File b: 2.4 s of video and no audio. File c: video with audio as long as it.
    Harness h;
    h.AddFile("a.mpg", MakeVideo(Mpeg2(8)), LayerIIFrames(116));
    h.AddFile("b.mpg", MakeVideo(Mpeg2(4, 200)), {});
    h.AddFile("c.mpg", MakeVideo(Mpeg2(4, 300)), LayerIIFrames(100, false, 1000));
    RecordingProgress progress;
    h.engine.ProgressWindow = &progress;
    h.engine.Check(false);
    h.engine.Run();
    EXPECT_EQ(progress.steps,
              (std::vector<AnsiString>{"Producing video stream...", "Producing audio stream..."}));
    EXPECT_NEAR(static_cast<double>(h.engine.VideoTime), 9.6, 1e-9);
    // Each file's audio starts where its video does: within one frame of silence padding.
    EXPECT_NEAR(static_cast<double>(h.engine.AudioTime), 9.6, 0.024 / 2);
    // Walk the joined audio: valid frames throughout; file c's first frame starts at 7.2 s.
    const Bytes out = ReadAll(*h.engine.AudioCutStream);
    size_t at = 0;
    int frames = 0;
    long double t = 0, cStart = -1;
    while (at + 4 <= out.size()) {
        const uint32_t header = uint32_t{out[at]} << 24 | uint32_t{out[at + 1]} << 16 |
                                uint32_t{out[at + 2]} << 8 | out[at + 3];
        TMPEGAudioFrameTiming timing{};
        ASSERT_TRUE(MPEGAudioFrameTimingOf(header, timing)) << "frame " << frames;
        if (cStart < 0 && out[at + 4] == (1000 >> 8) && out[at + 5] == (1000 & 0xFF) &&
            out[at + 6] == 0x55)
            cStart = t;
        t += 0.024L;
        at += static_cast<size_t>(timing.Length);
        ++frames;
    }
    EXPECT_EQ(at, out.size());
    EXPECT_NEAR(static_cast<double>(cStart), 7.2, 0.024 / 2);
    EXPECT_NEAR(static_cast<double>(t), 9.6, 0.024 / 2);
}
