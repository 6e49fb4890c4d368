// Sources as phones and the web make them: pictures turned by a display matrix come out as they
// are shown (against ffmpeg's own turned pictures), and each Matroska stream has its own length
// although the format keeps none per stream in its header.
// First: the lazy renames must be in force before any of the decoders' declarations.
#include "platform/avlazy/AVLazyNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dshow/MediaDecoder.h"
#include "tests/platform/win32/TempFolder.h"
#include "tests/support/CommandOutput.h"

namespace {

using dshow::TDecodedUnit;
using dshow::TMediaDecoder;
using dshow::TOutputKind;

int Shell(const std::string& command) { return std::system(command.c_str()); }

std::unique_ptr<TMediaDecoder> OpenKind(const std::string& path, bool video) {
    for (const auto& s : TMediaDecoder::Streams(path, nullptr))
        if (s.Video == video) return TMediaDecoder::Open(path, s.Index, nullptr);
    return nullptr;
}

class MediaDecoderShape : public ::testing::Test {
  protected:
    void SetUp() override {
        if (Shell("ffmpeg -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffmpeg";
    }
    TempFolder temp_;
};

TEST_F(MediaDecoderShape, TurnedPicturesComeAsFFmpegShowsThem) {
    // testsrc2 has no symmetry: any other turn or a mirror differs everywhere. 4:4:4 and
    // lossless, so that the two conversions to RGB differ by rounding alone.
    const std::string coded = temp_.File("coded.mp4");
    ASSERT_EQ(Shell("ffmpeg -v error -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 2 -c:v libx264 -qp 0 "
                    "-pix_fmt yuv444p '" + coded + "'"),
              0);
    for (const int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE("rotation " + std::to_string(rotation));
        const std::string path = temp_.File("turned-" + std::to_string(rotation) + ".mp4");
        ASSERT_EQ(Shell("ffmpeg -v error -i '" + coded + "' -c copy -metadata:s:v:0 rotate=" +
                        std::to_string(rotation) + " '" + path + "'"),
                  0);
        // ffmpeg turns the picture by the matrix on its own; its rows come top-down.
        const std::string shown = CommandOutput("ffmpeg -v error -i '" + path +
                                               "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -sws_flags "
                                               "bicubic+accurate_rnd+full_chroma_int -");
        const bool across = rotation == 90 || rotation == 270;
        const int width = across ? 64 : 96, height = across ? 96 : 64;
        ASSERT_EQ(shown.size(), size_t(width) * height * 3);
        auto decoder = OpenKind(path, true);
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->Width(), width);
        EXPECT_EQ(decoder->Height(), height);
        for (const TOutputKind kind : {TOutputKind::RGB24, TOutputKind::RGB32}) {
            const int bpp = kind == TOutputKind::RGB24 ? 3 : 4;
            TDecodedUnit unit;
            ASSERT_TRUE(decoder->Seek(0));
            ASSERT_TRUE(decoder->Next(unit, kind));
            const size_t stride = size_t(width * bpp + 3) / 4 * 4;
            ASSERT_EQ(unit.Bytes.size(), stride * height);
            int64_t difference = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < 3; ++c)
                        difference += std::abs(int(unit.Bytes[stride * (height - 1 - y) + x * bpp + c]) -
                                               int(uint8_t(shown[(size_t(y) * width + x) * 3 + c])));
            EXPECT_LT(double(difference) / (width * height * 3), 2.0);
        }
    }
}

// Written live (as streaming and recording software writes Matroska), a file states no length
// at all, neither in its segment nor in track tags: each stream is then as long as its packets
// reach, the same lengths as the tags of the same file written whole give.
TEST_F(MediaDecoderShape, MatroskaStreamsHaveTheLengthsTheirTracksAreTagged) {
    // 2 s of video and 2.5 s or 1.5 s of sound; the container states the longer.
    for (const bool live : {false, true})
        for (const double audioSeconds : {2.5, 1.5}) {
            SCOPED_TRACE(std::to_string(audioSeconds) + (live ? " live" : ""));
            const std::string path = temp_.File("clip.mkv");
            ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25:duration=2 "
                            "-f lavfi -i "
                            "sine=sample_rate=48000:duration=" +
                            std::to_string(audioSeconds) + " -c:v mpeg4 -c:a pcm_s16le " +
                            (live ? "-live 1 " : "") + "'" + path + "'"),
                      0);
            // No track tags; the segment's length ffprobe shows is its demultiplexer's guess from
            // the sound's bit rate (2.66 s for 2.5 s of sound), which is no length.
            if (live) {
                ASSERT_EQ(CommandOutput("ffprobe -v error -show_entries stream_tags -of flat '" +
                                        path + "' | grep -c DURATION"),
                          "0\n");
            }
            auto video = OpenKind(path, true);
            auto audio = OpenKind(path, false);
            ASSERT_TRUE(video && audio);
            EXPECT_NEAR(video->DurationSeconds(), 2.0, 0.05);
            EXPECT_NEAR(audio->DurationSeconds(), audioSeconds, 0.05);
        }
}

// A live WebM's sound ends where its last Opus frame's padding begins, which the file notes:
// 1.51 s of sound is 75 and a half frames of 20 ms. Counted from the file's start (the coder's
// delay puts it 7 ms before the sound's).
TEST_F(MediaDecoderShape, LiveWebMSoundEndsBeforeItsLastFramesPadding) {
    const std::string path = temp_.File("live.webm");
    ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000:duration=1.51 -c:a "
                    "libopus -live 1 '" +
                    path + "'"),
              0);
    const double start = std::stod(CommandOutput(
        "ffprobe -v error -show_entries format=start_time -of csv=p=0 '" + path + "'"));
    auto audio = OpenKind(path, false);
    ASSERT_TRUE(audio);
    EXPECT_NEAR(audio->DurationSeconds(), 1.51 - start, 0.002);
}

// Past ten seconds only the file's tail is read, through a seek; a file cut short cannot seek
// there and is read whole. Either way the latest end of any stream is found against the length
// the container states.
TEST_F(MediaDecoderShape, ReachFindsTheLongestStreamsEndAndACutFilesShortfall) {
    for (const double seconds : {3.0, 14.0}) {
        SCOPED_TRACE(seconds);
        const std::string path = temp_.File("long.mkv");
        // Sound 0.5 s longer than the pictures; the tags renamed, as a muxer that writes none.
        ASSERT_EQ(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16:rate=25:duration=" +
                        std::to_string(seconds - 0.5) + " -f lavfi -i sine=sample_rate=8000:duration=" +
                        std::to_string(seconds) + " -c:v mpeg4 -c:a pcm_s16le '" + path +
                        "' && perl -pi -e 's/DURATION/DURATIOX/g' '" + path + "'"),
                  0);
        const dshow::TFileReach whole = TMediaDecoder::Reach(path, nullptr);
        EXPECT_NEAR(whole.StatedSeconds, seconds, 0.05);
        EXPECT_NEAR(whole.LastEndSeconds, seconds, 0.05);
        // Each stream's own end: the pictures' 0.5 s before the sound's.
        ASSERT_EQ(whole.StreamEndSeconds.size(), 2u);
        EXPECT_NEAR(whole.StreamEndSeconds[0], seconds - 0.5, 0.05);
        EXPECT_NEAR(whole.StreamEndSeconds[1], seconds, 0.05);
        const std::string half = temp_.File("half.mkv");
        ASSERT_EQ(Shell("head -c $(( $(stat -c %s '" + path + "') / 2 )) '" + path + "' > '" + half + "'"), 0);
        const dshow::TFileReach cut = TMediaDecoder::Reach(half, nullptr);
        EXPECT_NEAR(cut.StatedSeconds, seconds, 0.05);
        EXPECT_GT(cut.LastEndSeconds, seconds * 0.3);
        EXPECT_LT(cut.LastEndSeconds, seconds * 0.7);
    }
}

}  // namespace
