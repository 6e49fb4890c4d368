/*
 * Pins the exact user-visible texts built for stream properties: profile and level names, audio
 * channel modes, stream descriptions with their file extensions and dialog filters, and the name
 * tables indexed by encoder enumerations. Every expectation compares whole strings, so a change in
 * spacing or punctuation fails a test. Values with no text are expected to give an empty string,
 * except unknown profile and level numbers, which are printed as numbers.
 */
#include "Library/mpegtool/StreamTexts.h"

#include <gtest/gtest.h>

#include "Library/core/EncoderTypes.h"

namespace {

TEST(GetProfileLevelName, NamesAndAbbreviations) {
    struct Case {
        int32_t profile, level;
        const char* name;
    };
    // The short form in parentheses belongs to particular pairs: Main, High and 4:2:2 have one
    // here, while Simple, Spatial and SNR end after the level name. Profile and level fall back
    // separately to "#" and the number, so 7 and 9 give "#7 Profile & #9 Level".
    const Case cases[] = {
        {4, 8, "Main Profile & Main Level (MP@ML)"},
        {5, 8, "Simple Profile & Main Level"},
        {7, 9, "#7 Profile & #9 Level"},
        {1, 4, "High Profile & High Level (HP@HL)"},
        {4, 10, "Main Profile & Low Level (MP@LL)"},
        {133, 8, "4:2:2 Profile & Main Level (422P@ML)"},
        {2, 6, "Spatial Profile & High-1440 Level"},
        {3, 4, "SNR Profile & High Level"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetProfileLevelName(c.profile, c.level), c.name);
    }
}

TEST(GetAudioChannelModeName, FourModesAndNothingElse) {
    EXPECT_EQ(GetAudioChannelModeName(0), "Stereo");
    EXPECT_EQ(GetAudioChannelModeName(1), "Joint-stereo");
    EXPECT_EQ(GetAudioChannelModeName(2), "Dual channel");
    EXPECT_EQ(GetAudioChannelModeName(3), "Mono");
    // One past the last mode must yield an empty string rather than read beyond the names.
    EXPECT_EQ(GetAudioChannelModeName(4), "");
}

// The fields start as "stale" so that a kind which leaves one unwritten shows up as a mismatch
// instead of passing as empty.
TMPEGElementaryStreamInfoText TextOf(const TMPEGElementaryStreamInfo& info) {
    TMPEGElementaryStreamInfoText text{"stale", "stale", "stale"};
    GetElementaryStreamInfoText(info, text);
    return text;
}

TEST(GetElementaryStreamInfoText, DescribesEveryKind) {
    TMPEGElementaryStreamInfo video{};
    video.Kind = stream_kind::kMPEGVideo;
    video.Video.MPEG2 = 1;
    video.Video.HorizontalSize = 720;
    video.Video.VerticalSize = 480;
    video.Video.FrameRate = 4;
    // The rate is in units of 400 bit/s: 15000 * 400 = 6,000,000 bit/s, shown as 6000 kbps.
    video.Video.BitRate = 15000;
    TMPEGElementaryStreamInfoText t = TextOf(video);
    EXPECT_EQ(t.Description, "MPEG-2 Video 720x480 29.97 fps 6000 kbps");
    EXPECT_EQ(t.Extension, "m2v");
    EXPECT_EQ(t.Filter, "MPEG-2 Video stream (*.m2v)|*.m2v");
    // A variable rate replaces the figure with "VBR" although BitRate still holds 15000. The flag
    // stays set for the MPEG-1 case below.
    video.Video.VariableBitRate = 1;
    EXPECT_EQ(TextOf(video).Description, "MPEG-2 Video 720x480 29.97fps VBR");
    video.Video.MPEG2 = 0;
    video.Video.FrameRate = 1;
    t = TextOf(video);
    EXPECT_EQ(t.Description, "MPEG-1 Video 720x480 23.976fps VBR");
    EXPECT_EQ(t.Extension, "m1v");
    EXPECT_EQ(t.Filter, "MPEG-1 Video stream(*.m1v)|*.m1v");

    TMPEGElementaryStreamInfo audio{};
    audio.Kind = stream_kind::kMPEGAudio;
    // Here the rate is in plain bit/s, so 224000 shows as 224 kbps.
    audio.Audio = {44100, 2, 224000, 1, 2, 0};
    t = TextOf(audio);
    EXPECT_EQ(t.Description, "MPEG-1 Audio Layer-2 44100 Hz 224 kbps");
    EXPECT_EQ(t.Extension, "mp2");
    EXPECT_EQ(t.Filter, "MPEG Audio stream(*.mp2)|*.mp2");
    // Layer holds a code that counts down, so the printed layer is 4 minus it: 2 gives Layer-2 and
    // 1 gives Layer-3.
    audio.Audio = {22050, 1, 32000, 0, 1, 3};
    t = TextOf(audio);
    EXPECT_EQ(t.Description, "MPEG-2 Audio Layer-3 22050 Hz 32 kbps");
    EXPECT_EQ(t.Extension, "mp3");
    // Code 3 is layer I, with extension "mpa"; code 0 names no layer and gets no extension.
    audio.Audio.Layer = 3;
    EXPECT_EQ(TextOf(audio).Extension, "mpa");
    audio.Audio.Layer = 0;
    EXPECT_EQ(TextOf(audio).Extension, "");

    TMPEGElementaryStreamInfo ac3{};
    ac3.Kind = stream_kind::kDolbyAC3;
    ac3.DolbyAC3 = {48000, 192000, 6, 7, 1};
    t = TextOf(ac3);
    EXPECT_EQ(t.Description, "Dolby Digital 48000 Hz 192 kbps");
    EXPECT_EQ(t.Extension, "ac3");
    EXPECT_EQ(t.Filter, "Dolby Digital stream(*.ac3)|*.ac3");

    TMPEGElementaryStreamInfo pcm{};
    pcm.Kind = stream_kind::kLinearPCM;
    // The rate is the product 96000 * 2 * 24 = 4,608,000 bit/s, shown as 4608 kbps.
    pcm.LinearPCM = {96000, 2, 96000 * 2 * 24, 24};
    t = TextOf(pcm);
    EXPECT_EQ(t.Description, "Linear PCM 96000 Hz 2 ch 4608 kbps");
    EXPECT_EQ(t.Extension, "wav");
    EXPECT_EQ(t.Filter, "Linear PCM stream(*.wav)|*.wav");

    TMPEGElementaryStreamInfo sub{};
    sub.Kind = stream_kind::kSubPicture;
    t = TextOf(sub);
    EXPECT_EQ(t.Description, "DVD Sub-picture");
    EXPECT_EQ(t.Extension, "tds");
    EXPECT_EQ(t.Filter, "DVD Sub-picture stream(*.tds)|*.tds");

    // A kind without a description must clear all three fields, overwriting the "stale" text.
    sub.Kind = 5;
    t = TextOf(sub);
    EXPECT_EQ(t.Description, "");
    EXPECT_EQ(t.Extension, "");
    EXPECT_EQ(t.Filter, "");
}

// Indexing by enumerator ties each table's order to its enumeration: inserting or moving a value
// on one side alone shifts the texts.
TEST(StreamTexts, TablesFollowTheirEnumerations) {
    EXPECT_EQ(SystemStreamTypeName()[MPEGSystemEncoder_StreamType_MPEG1_VideoCD_Illegal],
              "MPEG-1 Video-CD (non-standard)");
    EXPECT_EQ(SystemStreamTypeName()[MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB], "");
    EXPECT_EQ(SystemStreamExtension()[MPEGSystemEncoder_StreamType_ElementaryStream], "");
    EXPECT_EQ(SystemStreamFilter()[MPEGSystemEncoder_StreamType_MPEG1_VideoCD_StillPicture],
              "MPEG-1 System stream(*.mpg;*.mpeg)|*.mpg;*.mpeg");
    // This type has an empty name in the table above, yet still needs a usable file filter.
    EXPECT_EQ(SystemStreamFilter()[MPEGSystemEncoder_StreamType_MPEG2_DVD_VOB],
              "MPEG-2 Program stream(*.mpg;*.mpeg;*.m2p)|*.mpg;*.mpeg;*.m2p");
    EXPECT_EQ(AudioStreamTypeName()[MPEGAudioEncoder_StreamType_MPEG1_Layer3],
              "MPEG-1 Audio Layer III");
    EXPECT_EQ(AudioStreamFilter()[MPEGAudioEncoder_StreamType_MPEG1_Layer1],
              "MPEG Audio stream(*.mpa)|*.mpa");
    EXPECT_EQ(AudioInputExtension()[4], "abs");
    EXPECT_EQ(VideoEncodeModeName()[MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown],
              "3:2 pulldown when playback");
    EXPECT_EQ(RateControlModeName()[MPEGVideoEncoder_RateControlMode_VBR_2PASS], "2-pass VBR(VBR)");
    EXPECT_EQ(RateControlModeName()[MPEGVideoEncoder_RateControlMode_Realtime_CQ], "");
    EXPECT_EQ(MotionSearchSpeedName()[MPEGVideoEncoder_MotionSearchSpeed_Normal], "Normal");
    EXPECT_EQ(MotionSearchSpeedLongName()[MPEGVideoEncoder_MotionSearchSpeed_Normal],
              "Normal quality");
    EXPECT_EQ(MotionSearchSpeedName()[MPEGVideoEncoder_MotionSearchSpeed_Fast],
              "lowest quality (very fast)");
    EXPECT_EQ(VBRRelativeQualityName()[MPEGVideoEncoder_VBRRelativeQuality_AboveNormal],
              "More than normal");
    EXPECT_EQ(MPEGToolFilter(TMPEGToolFilter::MPEGStream),
              "MPEG stream(*.mpg;*.mpeg;*.m2p)|*.mpg;*.mpeg;*.m2p");
    // The extension list appears twice, before the bar as the visible label and after it as the
    // pattern that selects files, so both halves must change together.
    EXPECT_EQ(MPEGToolFilter(TMPEGToolFilter::AnyAudio),
              "Audio stream(*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav;*.mpg;*.mpeg;*.m2p)|"
              "*.mp1;*.mp2;*.mp3;*.mpa;*.abs;*.ac3;*.wav;*.mpg;*.mpeg;*.m2p");
}

}  // namespace
