// Video encoders made from the settings model's encode record, checked by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "Library/config/MPEGConfig.h"
#include "Library/encoders/EncoderFactory.h"
#include "Library/stream/LargeMemoryStream.h"
#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/CodingTestUtil.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

namespace {

constexpr int32_t kFrames = 30;

// ffprobe prints its entries in its own field order, not in the order asked for, which is why the
// expected strings put r_frame_rate last. Its error output is merged in by 2>&1, so a probe that
// fails breaks the comparison instead of passing unnoticed.
std::string Probe(const std::string& file, const std::string& entries) {
    return coding_test::RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=" +
                                   entries + " -of default=noprint_wrappers=1 '" + file +
                                   "' 2>&1");
}

// Takes the settings through the same steps as a real encode: record, factory, pictures, then a
// file on disk. The caller owns that file and removes it. The stream is declared ahead of the
// encoder that writes to it, and its bytes are read only after the encoder is destroyed.
std::string EncodeThroughFactory(const TMPEGConfig& settings, const std::string& name) {
    TMPEGVideoEncoder_EncodeConfig config;
    settings.GetVideoEncodeConfig(config);
    TLargeMemoryStream stream;
    {
        std::unique_ptr<TMPEGVideoEncoder> encoder = CreateVideoEncoder(&stream, config);
        encoder->Start();
        for (int32_t n = 0; n < kFrames; ++n) {
            // These pixels last for one turn of the loop, so nothing may rely on the pointer after
            // EncodeImage returns.
            const std::vector<uint8_t> pixels =
                encoder_test::MakePicture(config.Width, config.Height, n);
            encoder->EncodeImage(encoder_test::PlanarImage(config, pixels.data()));
        }
        encoder->Finish();
        EXPECT_EQ(encoder->GetEncodedFrameCount(), kFrames);
    }
    AnsiString ext;
    settings.Video().GetFileExtension(ext);
    const std::string file = coding_test::TempPath(name) + "." + ext;
    coding_test::WriteFile(file, coding_test::StreamBytes(stream));
    return file;
}

}  // namespace

// Changes no setting, so the expected text also pins the defaults. The sample aspect is the
// inverse of the pel aspect: 1 / 1.0950 = 200/219.
TEST(MPEGConfigVideoInteropTest, FreshSettingsMakeAnMPEG1Stream) {
    TMPEGConfig settings;
    const std::string file = EncodeThroughFactory(settings, "fresh");
    EXPECT_EQ(Probe(file, "codec_name,width,height,r_frame_rate,sample_aspect_ratio"),
              // Pel aspect code 12: 1.0950, the 525-line CCIR 601 pixel (4:3 display).
              "codec_name=mpeg1video\nwidth=352\nheight=240\nsample_aspect_ratio=200:219\n"
              "r_frame_rate=30000/1001\n");
    // With -count_frames ffprobe decodes the stream to count its pictures, so this must match
    // kFrames.
    EXPECT_EQ(coding_test::RunCommand("ffprobe -v error -count_frames -select_streams v:0 "
                                      "-show_entries stream=nb_read_frames -of csv=p=0 '" +
                                      file + "' 2>&1"),
              "30\n");
    std::string errors;
    EXPECT_FALSE(coding_test::DecodeWithFFmpeg(file, false, &errors).empty());
    EXPECT_EQ(errors, "");
    std::remove(file.c_str());
}

TEST(MPEGConfigVideoInteropTest, MPEG2MainProfileSettingsMakeAnMPEG2Stream) {
    TMPEGConfig settings;
    TMPEGVideoConfig& v = settings.Video();
    v.StreamType = MPEGVideoEncoder_StreamType_MPEG2;
    v.Width = 720;
    v.Height = 480;
    v.AspectRatio = 3;  // 16:9
    // Profile 4 with level 8 is Main Profile at Main Level, reported below as profile=Main and
    // level=8.
    v.Profile = 4;
    v.Level = 8;
    v.CBR_BitRate = 6000000;
    settings.System().StreamType = MPEGSystemEncoder_StreamType_MPEG2_Program;
    const std::string file = EncodeThroughFactory(settings, "mp_ml");
    EXPECT_EQ(Probe(file, "codec_name,profile,width,height,r_frame_rate,display_aspect_ratio,level"),
              "codec_name=mpeg2video\nprofile=Main\nwidth=720\nheight=480\n"
              "display_aspect_ratio=16:9\nlevel=8\nr_frame_rate=30000/1001\n");
    std::string errors;
    const std::vector<uint8_t> decoded = coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    // A 4:2:0 picture takes one and a half bytes per pixel: 720 x 480 x 3 / 2 = 518400 bytes, so
    // 30 frames make 15552000. A lost or extra frame changes the total.
    EXPECT_EQ(decoded.size(), static_cast<size_t>(kFrames) * 720 * 480 * 3 / 2);
    std::remove(file.c_str());
}
