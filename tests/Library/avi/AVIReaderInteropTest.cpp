// AVI files made by ffmpeg read through both AVI reader plug-ins: every picture must equal
// ffmpeg's own decode converted with the readers' scaler flags, in order and after jumps, and
// the sound ffmpeg's 16-bit samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Library/avi/AVIReaders.h"
#include "tests/Library/avi/AVITestUtil.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

struct TCase {
    // Also the source of the test's name, so two cases must still differ once every character
    // other than a letter or digit has become an underscore.
    const char* name;
    const char* video;   // ffmpeg input and video arguments
    const char* audio;   // audio arguments, or null
    bool exactSeeks;     // sound positions are exact after a jump (block-coded sound)
};

// At 25 frames per second 0.96 seconds are 24 frames. The two larger sources are for the DV cases,
// as DV has fixed picture sizes and rates.
const char kSmall[] = "-f lavfi -i testsrc2=size=176x144:rate=25 -t 0.96 ";
const char kNtsc[] = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -t 0.4 ";
const char kPal[] = "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.4 ";

const TCase kCases[] = {
    {"raw bgr24 and PCM", "-c:v rawvideo -pix_fmt bgr24", "-c:a pcm_s16le", true},
    {"MJPEG and MS ADPCM", "-c:v mjpeg -q:v 4", "-c:a adpcm_ms", true},
    {"FFV1 and IMA ADPCM", "-c:v ffv1 -g 6", "-c:a adpcm_ima_wav", true},
    {"HuffYUV and MP3", "-c:v huffyuv", "-c:a libmp3lame -b:a 128k", false},
    {"MPEG-4 with B frames and AC-3", "-c:v mpeg4 -vtag XVID -bf 2 -g 8", "-c:a ac3", false},
    {"H.264 with B frames", "-c:v libx264 -bf 3 -g 10 -pix_fmt yuv420p", nullptr, false},
    {"DV NTSC 4:1:1", "-c:v dvvideo -pix_fmt yuv411p", nullptr, false},
    {"DV PAL", "-c:v dvvideo -pix_fmt yuv420p", nullptr, false},
};

// SetUp makes the clip and ffmpeg's reference data anew for each test, and CheckReader compares
// one plug-in with them. An empty sound_ marks a case without sound.
class AVIReaderInterop : public testing::TestWithParam<TCase> {
  protected:
    void SetUp() override {
        // A skip or a failed ASSERT in SetUp also keeps the test body from running, so CheckReader
        // never sees half-made references.
        if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
        const TCase& c = GetParam();
        path_ = dir_.File("a.avi");
        // The source follows from the codec arguments: dvvideo with 411 takes the NTSC clip,
        // dvvideo without it the PAL clip, all others the small one.
        std::string input = std::strstr(c.video, "dvvideo")
                                ? (std::strstr(c.video, "411") ? kNtsc : kPal)
                                : kSmall;
        std::string args = input;
        // ffmpeg applies options to the next file named. With sound, the -t at the end of kSmall
        // therefore limits the sine input, and the -t added here limits the output. Without sound,
        // kSmall's own -t limits the output.
        if (c.audio) args += "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 0.96 ";
        args += std::string(c.video) + " ";
        if (c.audio) args += std::string(c.audio) + " -ac 2 ";
        ASSERT_TRUE(Ffmpeg(args + "'" + path_ + "'"));
        // With passthrough ffmpeg neither repeats nor drops pictures, so the n-th picture in
        // ref.bgr belongs to the n-th entry of pts_.
        ASSERT_TRUE(Ffmpeg("-i '" + path_ +
                           "' -sws_flags bicubic+accurate_rnd+full_chroma_int -pix_fmt bgr24 "
                           "-fps_mode passthrough -f rawvideo '" + dir_.File("ref.bgr") + "'"));
        pictures_ = Bytes(dir_.File("ref.bgr"));
        // Which picture each frame number shows: an empty chunk (a dropped frame) repeats the
        // picture before it, which ffmpeg leaves out; its time stamps tell.
        const std::string md5 = Output("ffmpeg -v error -i '" + path_ +
                                       "' -map 0:v -fps_mode passthrough -f framemd5 -");
        size_t at = 0;
        while ((at = md5.find("\n0,", at)) != std::string::npos) {
            // This skips the line break, the stream number, its comma and one blank; stoll passes
            // over further padding. Header lines start with # and so do not match.
            at += 4;
            pts_.push_back(std::stoll(md5.substr(at, md5.find(',', at) - at)));
        }
        // Codecs with B frames start their time stamps at the reorder delay.
        if (!pts_.empty()) {
            const int64_t first = pts_.front();
            for (int64_t& p : pts_) p -= first;
        }
        if (c.audio) {
            ASSERT_TRUE(Ffmpeg("-i '" + path_ + "' -f s16le '" + dir_.File("ref.pcm") + "'"));
            sound_ = Bytes(dir_.File("ref.pcm"));
        }
    }

    void CheckReader(const TFsrv_PluginClass& cls) {
        SCOPED_TRACE(cls.Name);
        TPluginFile file(cls, path_);
        ASSERT_TRUE(file.Open());
        const TFsrv_VideoStreamInfo v = file.Video();
        const size_t frameBytes = size_t(v.Width) * v.Height * 3;
        // Video() gives a zeroed record to the plug-in, so a failed query shows up here, before
        // the division by frameBytes.
        ASSERT_GT(frameBytes, 0u);
        const int64_t pictures = int64_t(pictures_.size() / frameBytes);
        ASSERT_EQ(int64_t(pts_.size()), pictures);
        // Frames are counted by time stamp, not by picture: stamps 0, 1, 3 mean four frames but
        // three pictures.
        const int64_t frames = pts_.back() + 1;
        EXPECT_EQ(v.FrameCount, frames);
        std::vector<uint8_t> got;
        // An ASSERT inside the lambda leaves only the lambda, so the frames after a failed one are
        // still checked.
        auto check = [&](int64_t n) {
            SCOPED_TRACE("frame " + std::to_string(n));
            // Finds the last picture whose stamp is not after n. With stamps 0, 1, 3, frame 2
            // gives 2 - 1 = 1, the picture of frame 1 shown again, and frame 3 gives 3 - 1 = 2.
            const int64_t k = std::upper_bound(pts_.begin(), pts_.end(), n) - pts_.begin() - 1;
            ASSERT_GE(k, 0);
            ASSERT_TRUE(file.Frame(n, got, v.Width, v.Height));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), pictures_.begin() + k * frameBytes));
        };
        for (int64_t n = 0; n < frames; ++n) check(n);
        for (int64_t n : {frames - 1, int64_t(3), frames / 2, int64_t(0), frames / 2 + 1})
            check(n);
        EXPECT_FALSE(file.Frame(frames, got, v.Width, v.Height));
        if (sound_.empty()) return;
        ASSERT_TRUE(file.Mask() & FSRV_STREAM_AUDIO);
        const TFsrv_AudioStreamInfo a = file.Audio();
        ASSERT_EQ(a.Channels, 2);
        ASSERT_EQ(a.BitsPerSample, 16);
        const int64_t refFrames = int64_t(sound_.size() / 4);
        // Coded sound may differ in length at its end, so only the common part is compared, but it
        // must exceed nine tenths of the reference.
        const int64_t common = std::min<int64_t>(refFrames, a.SampleCount);
        EXPECT_GT(common, refFrames * 9 / 10);
        std::vector<uint8_t> all, piece;
        for (int64_t at = 0; at < common;) {
            const int32_t n = file.Sound(at, 4410, piece, 4);
            // A reader may give fewer samples than asked, so the position moves by n; the check
            // for n above 0 also keeps the loop from running forever.
            ASSERT_GT(n, 0) << "at " << at;
            all.insert(all.end(), piece.begin(), piece.end());
            at += n;
        }
        const auto diff = std::mismatch(sound_.begin(), sound_.begin() + common * 4, all.begin());
        EXPECT_EQ(diff.first - sound_.begin(), common * 4) << "first different byte";
        if (!GetParam().exactSeeks) return;
        for (int64_t at : {common / 2, int64_t(100), common - 300, int64_t(0)}) {
            SCOPED_TRACE("sound at " + std::to_string(at));
            ASSERT_EQ(file.Sound(at, 256, piece, 4), 256);
            EXPECT_TRUE(std::equal(piece.begin(), piece.end(), sound_.begin() + at * 4));
        }
    }

    TempFolder dir_;
    std::string path_;
    std::vector<uint8_t> pictures_, sound_;
    std::vector<int64_t> pts_;  // time stamp (frame number) of each reference picture
};

TEST_P(AVIReaderInterop, OwnReaderMatchesFfmpeg) { CheckReader(AVIReaderClass()); }
TEST_P(AVIReaderInterop, CompatibilityReaderMatchesFfmpeg) { CheckReader(VFWAVIReaderClass()); }

INSTANTIATE_TEST_SUITE_P(Files, AVIReaderInterop, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) {
                             // GoogleTest allows only letters, digits and underscores here, so
                             // "H.264 with B frames" becomes H_264_with_B_frames.
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

}  // namespace
