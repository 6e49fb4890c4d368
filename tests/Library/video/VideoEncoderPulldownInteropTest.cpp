// Pull-down through the whole encoder, checked by ffprobe: 3:2 pull-down flags on film coded at
// the video rate, and inverse pull-down of a source telecined by ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Library/video/VideoEncoder.h"
#include "tests/Library/video/CodingTestUtil.h"
#include "tests/Library/video/VideoEncoderTestUtil.h"

using namespace encoder_test;

namespace {

constexpr int32_t kWidth = 176;
constexpr int32_t kHeight = 144;

// Encodes the planar 4:2:0 frames (final pass only) and returns the stream.
std::vector<uint8_t> EncodeFrames(const TMPEGVideoEncoder_EncodeConfig& config,
                                  const std::vector<std::vector<uint8_t>>& frames) {
    TLargeMemoryStream stream;
    {
        TMPEGVideoEncoder encoder(&stream, config);
        encoder.Start();
        for (const std::vector<uint8_t>& pixels : frames) {
            TMPEGVideoEncoder_Image image = PlanarImage(config, pixels.data());
            encoder.EncodeImage(image);
        }
        encoder.Finish();
    }
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

// ffprobe's per-frame field: one value per decoded frame.
std::vector<std::string> ProbeFrames(const std::string& file, const std::string& entry) {
    const std::string out = coding_test::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries frame=" + entry + " -of csv=p=0 '" +
        file + "' 2>/dev/null");
    std::vector<std::string> values;
    std::string line;
    for (char ch : out) {
        if (ch == '\n') {
            if (!line.empty()) values.push_back(line);
            line.clear();
        } else if (ch != '\r' && ch != ',') {
            line.push_back(ch);
        }
    }
    if (!line.empty()) values.push_back(line);
    return values;
}

int PictureCount(const std::vector<uint8_t>& stream) {
    int count = 0;
    for (uint8_t code : StartCodes(stream)) count += code == 0x00;
    return count;
}

TEST(VideoEncoderPulldownInteropTest, FilmCodedAtVideoRateAlternatesRepeatFlags) {
    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, kWidth, kHeight);
    config.FrameRate = 1;  // 23.976 film
    config.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Progressive_32Pulldown;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < 48; ++n) frames.push_back(MakePicture(kWidth, kHeight, n));
    const std::vector<uint8_t> stream = EncodeFrames(config, frames);
    const std::string file = coding_test::TempPath("film") + ".m2v";
    coding_test::WriteFile(file, stream);

    std::string errors;
    coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    const std::vector<std::string> repeats = ProbeFrames(file, "repeat_pict");
    ASSERT_EQ(repeats.size(), frames.size());
    // Every other film picture shows its first field a third time: 5 fields per 2 pictures.
    for (size_t i = 1; i < repeats.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(repeats[i], repeats[i - 1]);
    }
    // The sequence header announces 29.97 frames/s (frame_rate_code 4).
    ASSERT_GE(stream.size(), 8u);
    ASSERT_EQ(stream[3], 0xB3);
    EXPECT_EQ(stream[7] & 0x0F, 4);
    std::remove(file.c_str());
}

TEST(VideoEncoderPulldownInteropTest, InversePulldownCodesFourPicturesOfFive) {
    const std::string raw = coding_test::TempPath("telecine") + ".yuv";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=" +
                            std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                            ":rate=24000/1001:duration=4 -vf scroll=h=0.03,telecine "
                            "-pix_fmt yuv420p -f rawvideo '" + raw + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::vector<uint8_t> bytes = coding_test::ReadFile(raw);
    std::remove(raw.c_str());
    const size_t frameSize = kWidth * kHeight * 3 / 2;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + frameSize <= bytes.size(); at += frameSize)
        frames.emplace_back(bytes.begin() + at, bytes.begin() + at + frameSize);
    ASSERT_GE(frames.size(), 100u);

    TMPEGVideoEncoder_EncodeConfig config = SmallConfig(true, kWidth, kHeight);
    config.FrameRate = 4;  // 29.97 video
    config.VideoEncodeMode = MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown;
    config.TopFieldFirst = true;
    const std::vector<uint8_t> stream = EncodeFrames(config, frames);
    const std::string file = coding_test::TempPath("inverse") + ".m2v";
    coding_test::WriteFile(file, stream);

    std::string errors;
    coding_test::DecodeWithFFmpeg(file, false, &errors);
    EXPECT_EQ(errors, "");
    // 4 coded pictures per 5 input frames; the last film picture's third field may come out as
    // one more picture at the end of the pass.
    const int pictures = PictureCount(stream);
    const int expected = static_cast<int>(frames.size()) * 4 / 5;
    EXPECT_GE(pictures, expected);
    EXPECT_LE(pictures, expected + 1);
    // Repeated first fields only on progressive frames, as an interlaced sequence requires.
    const std::vector<std::string> repeats = ProbeFrames(file, "repeat_pict");
    const std::vector<std::string> interlaced = ProbeFrames(file, "interlaced_frame");
    ASSERT_EQ(repeats.size(), interlaced.size());
    int repeated = 0;
    for (size_t i = 0; i < repeats.size(); ++i) {
        if (repeats[i] != "0") {
            ++repeated;
            EXPECT_EQ(interlaced[i], "0") << i;
        }
    }
    EXPECT_GE(repeated, pictures / 2 - 2);
    std::remove(file.c_str());
}

}  // namespace
