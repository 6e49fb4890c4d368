/*
 * Checks what an encode job works out from its settings: frame counts and rates, the frame or
 * sample ranges to read, output file names, and who deletes a temporary audio file. Video and
 * Audio build source formats from a rate and a length, so no media is opened. Expected values are
 * worked out by hand in tables or beside each step, and only the ownership test touches the disk.
 */
#include "Library/job/EncodeJob.h"

#include <gtest/gtest.h>

#include "tests/platform/win32/TempFolder.h"

namespace {

// Frame rate codes as MPEG sequence headers number them.
constexpr uint32_t kCode25 = 3, kCode2997 = 4;

// LastFrame is inclusive, so 250 frames are stored as 249.
TJobVideoFormat Video(long double rate, int64_t frames) {
    TJobVideoFormat f;
    f.Valid = true;
    f.FrameRate = rate;
    f.LastFrame = frames - 1;
    return f;
}

// Describes 16-bit stereo PCM; LastSample is inclusive, as LastFrame is.
TJobAudioFormat Audio(uint32_t rate, int64_t samples) {
    TJobAudioFormat f;
    f.Valid = true;
    SetPCMWaveFormat(f.WaveFormat, rate, 16, 2);
    f.LastSample = samples - 1;
    return f;
}

TEST(EncodeJob, EncodeInfoTable) {
    struct Case {
        const char* name;
        uint32_t mpegCode;
        TJobVideoFormat video;
        TJobAudioFormat audio;
        bool noConvert;
        bool telecine;
        int64_t sourceFrames, videoFrames, outputFrames;
    };
    // Lengths are measured at the output rate. 240000 samples at 48000 Hz last 5 s, or 149.85
    // frames at 29.97, counted as 150 although the video has only 100. 250 frames at 25 last 10 s
    // and give 300, unless the frame count is kept. Without any source there is still one frame to
    // put out.
    const Case cases[] = {
        {"audio longer than video", kCode2997, Video(29.97L, 100), Audio(48000, 240000), false,
         false, 150, 100, 150},
        {"25 fps into 29.97", kCode2997, Video(25, 250), {}, false, false, 250, 250, 300},
        {"kept frame count", kCode2997, Video(25, 250), {}, true, false, 250, 250, 250},
        {"no source at all", kCode25, {}, {}, false, false, 1, 0, 1},
        {"inverse telecine list counts", kCode2997, Video(29.97L, 500), {}, false, true, 4, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMPEGEncodeJob job;
        job.MPEG().Video().FrameRate = static_cast<int32_t>(c.mpegCode);
        job.SourceList[0].Video.NoConvertFrameRate = c.noConvert;
        if (c.telecine) {
            auto& ivtc = job.SourceList[0].Video.DeinterlaceEx;
            ivtc.Enabled = true;
            // Four entries stand for four source frames, whatever the clip's 500. At four fifths
            // of 29.97 they last as long as five output frames.
            for (int i = 0; i < 4; ++i) ivtc.Add({i * 2, VideoFilter_Deinterlace_None, 0});
        }
        TJobEncodeInfo info;
        job.GetEncodeInfo(c.video, c.audio, info);
        EXPECT_EQ(info.SourceFrameCount, c.sourceFrames);
        EXPECT_EQ(info.VideoFrameCount, c.videoFrames);
        EXPECT_EQ(info.OutputFrameCount, c.outputFrames);
        if (c.telecine) {
            EXPECT_NEAR(static_cast<double>(info.SourceFrameRate), 29.97 * 4 / 5, 1e-9);
        }
        // Packed fields are read by value.
        const uint32_t sourceRate = info.SourceWaveFormat.nSamplesPerSec;
        const uint32_t inputRate = c.audio.WaveFormat.nSamplesPerSec;
        const uint32_t outputRate = info.OutputWaveFormat.nSamplesPerSec;
        // Without an audio source the source format takes the output's sampling rate, so nothing
        // needs resampling.
        const uint32_t expectedRate = c.audio.Valid ? inputRate : outputRate;
        EXPECT_EQ(sourceRate, expectedRate);
    }
}

TEST(EncodeJob, SourceRanges) {
    const TJobVideoFormat video = Video(10, 300);  // 30 s at 10 frames/s
    TMPEGEncodeJob_Source_Range range;
    EXPECT_EQ(BuildVideoSourceRangeList(range, video), (TJobSourceRangeList{{0, 299}}));
    range.Enabled = true;
    range.StartTime = 2.04L;  // rounds to frame 20
    EXPECT_EQ(BuildVideoSourceRangeList(range, video), (TJobSourceRangeList{{20, 299}}));
    range.StartTime = 0;
    // Each pair is a start and a duration in seconds. At 10 frames/s the first covers frames 10 to
    // 29 and the third 100 to 149, while the second would start at frame 500 of 300 and is
    // dropped.
    range.SubRangeList = {{1.0L, 2.0L}, {50.0L, 3.0L}, {10.0L, 5.0L}};  // the second is past the end
    EXPECT_EQ(BuildVideoSourceRangeList(range, video),
              (TJobSourceRangeList{{10, 29}, {100, 149}}));
    // Start and end count along the joined sub-ranges: positions 0 to 19 are frames 10 to 29, and
    // 20 onwards begin at frame 100. So 15 is frame 25 and 30, which is included, is frame 110.
    range.StartTime = 1.5L;  // output positions 15..30 span the end of one sub-range and the next
    range.EndTime = 3.0L;
    EXPECT_EQ(BuildVideoSourceRangeList(range, video),
              (TJobSourceRangeList{{25, 29}, {100, 110}}));

    // Audio lengths are whole video frames.
    const TJobAudioFormat audio = Audio(48000, 48000 * 30);
    TMPEGEncodeJob_Source_Range a;
    a.Enabled = true;
    a.SubRangeList = {{1.0L, 0.123L}};  // 1.23 frames at 10 fps: one frame, 4800 samples
    EXPECT_EQ(BuildAudioSourceRangeList(a, audio, 10), (TJobSourceRangeList{{48000, 52799}}));
}

TEST(EncodeJob, OutputNames) {
    TMPEGEncodeJob job;
    struct Case {
        const char* name;
        TMPEGEncodeJob_OutputConfig_Graphic_OutputType type;
        int64_t index;
        const char* expected;
    };
    // The number is padded to seven digits and goes before the extension. A dot in a folder name
    // does not count as one, and a name without an extension gets none.
    const Case cases[] = {
        {"/v/movie.bmp", MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP, 12, "/v/movie-0000012.bmp"},
        {"/v/movie", MPEGEncodeJob_OutputGraphicConfig_OutputType_BMP, 0, "/v/movie-0000000"},
        {"/v.d/movie", MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG, 3, "/v.d/movie-0000003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job.OutputConfig_Graphic.OutputFileName = c.name;
        job.OutputConfig_Graphic.OutputType = c.type;
        EXPECT_EQ(job.OutputConfig_Graphic.GetFileName(c.index), c.expected);
    }
    job.OutputFileName = "a.mpg";
    job.OutputConfig_AVI.OutputFileName = "b.avi";
    job.OutputConfig_Wave.OutputFileName = "c.wav";
    job.OutputConfig_Graphic.OutputFileName = "d.tga";
    EXPECT_EQ(job.GetOutputFileName(0), "a.mpg");
    EXPECT_EQ(job.GetOutputFileName(1), "b.avi");
    EXPECT_EQ(job.GetOutputFileName(2), "c.wav");
    // The caption of a picture sequence shows its first file's name and a trailing dash.
    EXPECT_EQ(job.GetOutputFileCaption(3), "d-0000000.tga -");
    EXPECT_EQ(job.GetOutputFileName(4), "");
    job.OutputConfig_Graphic.OutputType = MPEGEncodeJob_OutputGraphicConfig_OutputType_PPM;
    // The extension follows the output type, even though the file name still ends in .tga.
    EXPECT_EQ(job.OutputConfig_Graphic.GetFileExtension(), ".ppm");
}

TEST(EncodeJob, OnlyTheOwnerDeletesTheTemporaryAudio) {
    TempFolder folder;
    const std::string audio = folder.File("temp.wav");
    WriteWholeFile(audio, "RIFF");
    {
        TMPEGEncodeJob owner;
        owner.SourceList[0].Audio.SourceFileName = audio;
        owner.DeleteAudioSourceFile = true;
        owner.OutputFileName = "x.mpg";
        {
            TMPEGEncodeJob copy;
            // Assign copies the settings but not the duty to delete, so the copy's destruction at
            // the end of this block must leave the file for the owner.
            copy.Assign(owner);
            EXPECT_FALSE(copy.DeleteAudioSourceFile);
            EXPECT_EQ(copy.OutputFileName, "x.mpg");
            EXPECT_EQ(copy.SourceList[0].Audio.SourceFileName, audio);
        }
        EXPECT_TRUE(FileExists(audio));
        owner.Reset();
        EXPECT_EQ(owner.SourceList.size(), 1u);
        EXPECT_TRUE(owner.DeleteAudioSourceFile);
        // Reset keeps the deletion flag but starts the source afresh, so the name is set again for
        // the owner's destructor to act on.
        owner.SourceList[0].Audio.SourceFileName = audio;
    }
    EXPECT_FALSE(FileExists(audio));
}

}  // namespace
