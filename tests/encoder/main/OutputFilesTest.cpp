// Output names of the MPEG driver, the same-file refusal, and the still-image writers' bytes.
#include <gtest/gtest.h>

#include <filesystem>

#include "encoder/main/ImageWriters.h"
#include "encoder/main/OutputNames.h"
#include "platform/vcl/SysUtils.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Separate streams each get their own extension in place of .mpg, while a multiplexed output
// returns the same name twice, meaning one file. Single-stream types leave the other name empty,
// although the job has both stream types set.
TEST(OutputNames, ElementaryVideoAudioWritesTwoFilesOthersOne) {
    const struct {
        TMPEGConfig_OutputStreamType type;
        const char* video;
        const char* audio;
    } cases[] = {
        {MPEG_OutputStreamType_VideoAudio, "/out/clip.m2v", "/out/clip.mp2"},
        {MPEG_OutputStreamType_System_VideoAudio, "/out/clip.mpg", "/out/clip.mpg"},
        {MPEG_OutputStreamType_VideoOnly, "/out/clip.mpg", ""},
        {MPEG_OutputStreamType_AudioOnly, "", "/out/clip.mpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        TMPEGEncodeJob job;
        // The .m2v and .mp2 endings in the first case are the ones expected for these two stream
        // types.
        job.MPEG().Video().StreamType = MPEGVideoEncoder_StreamType_MPEG2;
        job.MPEG().Audio().StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
        job.MPEG().OutputStreamType = c.type;
        job.OutputFileName = "/out/clip.mpg";
        const TOutputNames names = GetMPEGOutputNames(job);
        EXPECT_EQ(names.Video, c.video);
        EXPECT_EQ(names.Audio, c.audio);
    }
}

TEST(OutputNames, RefusesAnOutputThatIsASourceThroughAnyLink) {
    TempFolder dir;
    const std::string source = dir.File("source.avi");
    WriteWholeFile(source, "source bytes");
    std::filesystem::create_symlink(source, dir.File("link.avi"));
    TMPEGEncodeJob job;
    job.SourceList[0].Video.SourceFileName = "mux://" + source;
    for (const std::string& output : {source, dir.File("link.avi")}) {
        SCOPED_TRACE(output);
        try {
            // The clashing name stands second, so a check that looked at the first output alone
            // would fail here.
            CheckOutputsAgainstSources(job, {dir.File("other.mpg"), output});
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            // The output is quoted as the caller gave it: for the link the message shows the
            // link's path, not its target.
            EXPECT_EQ(std::string(e.what()), output + " is the same file as the input " + source);
        }
    }
    // An empty name is what GetMPEGOutputNames gives for an absent stream, so it must pass, as
    // must a file that does not exist yet.
    EXPECT_NO_THROW(CheckOutputsAgainstSources(job, {dir.File("new.mpg"), ""}));
    // The check must not open an output for writing, since that could empty the source through the
    // link.
    EXPECT_EQ(ReadWholeFile(source), "source bytes");
    // A bare file name without a folder part is refused, while the same name behind ./ is
    // accepted.
    EXPECT_THROW(CheckOutputFolder("clip.mpg"), Exception);
    EXPECT_NO_THROW(CheckOutputFolder("./clip.mpg"));
}

// A 2 x 2 picture: top row red, green; bottom row blue, white.
void FillTwoByTwo(TDIB& picture) {
    // Each pixel is three bytes in blue, green, red order, so 0, 0, 255 is red. Row 0 is the top
    // one.
    picture.SetSize(2, 2, 24);
    const uint8_t top[6] = {0, 0, 255, 0, 255, 0};
    const uint8_t bottom[6] = {255, 0, 0, 255, 255, 255};
    std::copy(top, top + 6, picture.ScanLine(0));
    std::copy(bottom, bottom + 6, picture.ScanLine(1));
}

// The second argument picks the kind of output: 1 is AVI, 2 is WAVE and 3 an image sequence.
// Without it the job's OutputFileType decides.
TEST(OutputNames, FormatTextOfEachOutputKind) {
    TMPEGEncodeJob job;
    job.MPEG().Video().Width = 352;
    job.MPEG().Video().Height = 240;
    job.OutputConfig_Graphic.OutputType = MPEGEncodeJob_OutputGraphicConfig_OutputType_JPEG;
    job.OutputConfig_Graphic.JPEGCompressionQuality = 75;
    EXPECT_EQ(GetOutputFormatText(job, 3), "Sequence JPEG file,  352x240 24bit Quality 75%");
    job.OutputConfig_Graphic.OutputType = MPEGEncodeJob_OutputGraphicConfig_OutputType_TGA;
    // The quality of 75 is still set on the job, but only the JPEG text mentions it.
    EXPECT_EQ(GetOutputFormatText(job, 3), "Sequence TGA file,  352x240 24bit");
    // Without a stored format the PCM of the MPEG audio settings is described.
    EXPECT_EQ(GetOutputFormatText(job, 2).rfind("WAVE file,  PCM", 0), 0u) << GetOutputFormatText(job, 2);
    struct TAVICase {
        bool video, audio;
        const char* prefix;
    };
    for (const TAVICase c : {TAVICase{false, false, "AVI file"},
                             TAVICase{true, false, "AVI file,  No compression, 352x240 24bit"},
                             TAVICase{false, true, "AVI file,  PCM"},
                             TAVICase{true, true, "AVI file,  No compression, 352x240 24bit, PCM"}}) {
        SCOPED_TRACE(c.prefix);
        job.OutputConfig_AVI.EnableVideo = c.video;
        job.OutputConfig_AVI.EnableAudio = c.audio;
        const std::string text = GetOutputFormatText(job, 1);
        // Searching backwards from position 0 gives 0 only when the text starts with the prefix,
        // which leaves the PCM details after it open. Without audio nothing may follow, hence the
        // full comparison.
        EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
        if (!c.audio) {
            EXPECT_EQ(text, c.prefix);
        }
    }
    AnsiString summary;
    job.MPEG().GetConfigSummary(summary);
    job.OutputFileType = MPEGEncodeJob_OutputFileType_MPEG;
    EXPECT_EQ(GetOutputFormatText(job), std::string(summary));

    // The codec choice goes to the information record and back whole.
    job.OutputConfig_AVI.VideoCodecHandler = 0x31564646;  // "FFV1"
    job.OutputConfig_AVI.VideoKeyFrameRate = 12;
    job.OutputConfig_AVI.VideoQuality = 7500;
    job.OutputConfig_AVI.VideoCodecConfig = {'l', '=', '3'};
    TVFWVideoEncoder_CodecInfo info;
    GetAVICodecInfo(job.OutputConfig_AVI, info);
    EXPECT_EQ(info.Handler, 0x31564646u);
    EXPECT_EQ(info.State, "l=3");
    // A fresh record, so the values checked below can only have come through info, with the State
    // text turned back into bytes.
    TMPEGEncodeJob_OutputConfig_AVI back;
    SetAVICodecInfo(back, info);
    EXPECT_EQ(back.VideoCodecHandler, 0x31564646u);
    EXPECT_EQ(back.VideoKeyFrameRate, 12);
    EXPECT_EQ(back.VideoQuality, 7500);
    EXPECT_EQ(back.VideoCodecConfig, job.OutputConfig_AVI.VideoCodecConfig);
}

TEST(ImageWriters, PPMAndTGAHoldTheirHeadersAndRowsInTheirOrder) {
    TempFolder dir;
    TDIB one;
    one.SetSize(2, 1, 24);
    const uint8_t row[6] = {1, 2, 3, 4, 5, 6};  // blue-green-red pairs
    std::copy(row, row + 6, one.ScanLine(0));
    WritePPMImage(one, dir.File("one.ppm"));
    // The length is 11 header bytes plus 6 pixel bytes. PPM wants red first, so 1, 2, 3 is written
    // as 3, 2, 1.
    EXPECT_EQ(ReadWholeFile(dir.File("one.ppm")), std::string("P6\n2 1\n255\n\x03\x02\x01\x06\x05\x04", 17));

    TDIB picture;
    FillTwoByTwo(picture);
    WritePPMImage(picture, dir.File("p.ppm"));
    // The header is again 11 bytes long. The explicit length 12 is needed because the pixels
    // contain zero bytes, where a plain C string would end.
    EXPECT_EQ(ReadWholeFile(dir.File("p.ppm")).substr(11),
              std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00\xFF\xFF\xFF\xFF", 12));
    WriteTGAImage(picture, dir.File("p.tga"));
    const std::string tga = ReadWholeFile(dir.File("p.tga"));
    // Four pixels of three bytes follow the 18-byte header, with no padding between rows.
    ASSERT_EQ(tga.size(), 18u + 12u);
    // Byte 2 marks uncompressed true colour, bytes 12 and 14 start the little-endian width and
    // height, and 0x18 is 24 bits per pixel. The final zero puts the origin at the bottom left,
    // which fixes the row order checked next.
    EXPECT_EQ(tga.substr(0, 18), std::string("\0\0\x02\0\0\0\0\0\0\0\0\0\x02\0\x02\0\x18\0", 18));
    // Bottom row first, blue-green-red.
    EXPECT_EQ(tga.substr(18), std::string("\xFF\x00\x00\xFF\xFF\xFF\x00\x00\xFF\x00\xFF\x00", 12));
}

}  // namespace
