// Files written through the AVI encoder with each video codec and audio format: ffmpeg decodes
// them without an error, ffprobe sees the codec tags and frame counts, lossless video comes back
// frame-exact and PCM byte-exact, both AVI readers read them (the own reader by their OpenDML
// indexes), and a lowered RIFF limit makes AVIX extensions whose every frame ffprobe counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Library/avi/AVIFileWriter.h"
#include "Library/avi/AVIReaders.h"
#include "Library/codec/ACMEncoder.h"
#include "Library/codec/VFWVideoEncoder.h"
#include "platform/vfw/Vfw.h"
#include "tests/Library/avi/AVITestUtil.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// The tag decides how strictly sound is checked: 1 is PCM and must come back byte for byte, while
// for other formats only the length is checked.
struct TWriteCase {
    const char* name;
    const char* fourcc;  // "" for uncompressed
    const char* tag;     // ffprobe's codec tag string of the video
    uint16_t audio;      // format tag
    bool lossless;
    int width, height;
    long double fps;
};

// The RIFF limit test takes the first entry and compares its frames with the source, so that entry
// must stay uncompressed.
const TWriteCase kWriteCases[] = {
    {"DIB and PCM", "", "", 1, true, 176, 144, 25},
    {"FFV1 and MS ADPCM", "FFV1", "FFV1", 2, true, 176, 144, 25},
    {"HuffYUV and IMA ADPCM", "HFYU", "HFYU", 0x11, true, 176, 144, 25},
    {"MJPEG and MP3", "MJPG", "MJPG", 0x55, false, 176, 144, 25},
    {"MPEG-4 and AC-3", "XVID", "XVID", 0x2000, false, 176, 144, 25},
    {"DV and PCM", "dvsd", "dvsd", 1, false, 720, 480, 30000.0L / 1001.0L},
};

constexpr int kWriteFrames = 24;
constexpr uint32_t kRate = 44100;

// Top-down BGR frames with moving gradients.
std::vector<std::vector<uint8_t>> Frames(int w, int h, int count) {
    std::vector<std::vector<uint8_t>> frames(size_t(count),
                                             std::vector<uint8_t>(size_t(w) * h * 3));
    for (int f = 0; f < count; ++f)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The sums wrap at 256. Green moves by one per frame at each pixel, so any two
                // frames less than 256 apart differ and a wrong frame can't pass for the right
                // one.
                uint8_t* p = &frames[size_t(f)][(size_t(y) * w + x) * 3];
                p[0] = uint8_t(x * 2 + f * 5);
                p[1] = uint8_t(y * 3 + f);
                p[2] = uint8_t((x + y) ^ (f * 7));
            }
    return frames;
}

// The samples are interleaved left and right, about 440 and 218 Hz at kRate. Different pitch and
// loudness make swapped channels show up in the byte comparison.
std::vector<int16_t> Sound(int64_t frames) {
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        pcm[size_t(2 * i)] = int16_t(8000 * std::sin(i * 0.0627));
        pcm[size_t(2 * i + 1)] = int16_t(6000 * std::sin(i * 0.0311));
    }
    return pcm;
}

// Writes frames and sound; returns the sound written.
std::vector<int16_t> WriteFile(const std::string& path, const TWriteCase& c,
                               const std::vector<std::vector<uint8_t>>& frames) {
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = c.width;
    bi.biHeight = c.height;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    // DIB rows are padded to a multiple of four bytes: 176 pixels take 528 bytes as they are,
    // while 177 would take 531 and be padded to 532.
    const int stride = (c.width * 3 + 3) / 4 * 4;
    bi.biSizeImage = uint32_t(stride * c.height);
    TVFWVideoEncoder_CodecInfo info;
    // An empty fourcc leaves the handler at its default, which is the uncompressed case.
    if (*c.fourcc) info.Handler = MakeFourCC(c.fourcc[0], c.fourcc[1], c.fourcc[2], c.fourcc[3]);
    info.KeyFrameRate = 10;
    TVFWVideoEncoder video(&bi, info, c.fps, sizeof bi);
    const auto pcmFormat = MakeACMEncoderFormat(1, 2, kRate);
    const auto destFormat = MakeACMEncoderFormat(c.audio, 2, kRate);
    EXPECT_FALSE(destFormat.empty());
    TACMEncoder audio(pcmFormat, 0, destFormat);
    // The encoder is given pointers to audio and video. Both are declared before it, so they are
    // destroyed after it.
    TAVIEncoder_OpenDMLVersion encoder(Utf8ToWide(path), &audio, &video, 1);
    const int64_t total = int64_t(frames.size() / c.fps * kRate);
    const std::vector<int16_t> sound = Sound(total);
    std::vector<uint8_t> bits(bi.biSizeImage);
    int64_t done = 0;
    for (size_t f = 0; f < frames.size(); ++f) {
        // A positive biHeight means a bottom-up DIB, so the top row of the source goes into the
        // last row of bits.
        for (int y = 0; y < c.height; ++y)
            std::memcpy(&bits[size_t(stride) * (c.height - 1 - y)],
                        &frames[f][size_t(y) * c.width * 3], size_t(c.width) * 3);
        encoder.WriteVideoFrame(bits.data(), 0);
        // Each end is computed from the start of the clip, so rounding doesn't add up. At
        // 30000/1001 a frame lasts 1471.47 samples: the ends are 1471, 2942 and 4414, the pieces
        // 1471, 1471 and 1472. The last frame takes all that remains up to total.
        const int64_t until = f + 1 == frames.size() ? total : int64_t((f + 1) / c.fps * kRate);
        // done counts stereo pairs, hence the factor 2 for the index into the interleaved samples.
        encoder.WriteAudio(&sound[size_t(2 * done)], until - done);
        done = until;
    }
    encoder.Finish();
    return sound;
}

class AVIWriterInterop : public testing::TestWithParam<TWriteCase> {};

TEST_P(AVIWriterInterop, FfmpegReadsWhatWasWritten) {
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
    const TWriteCase& c = GetParam();
    TempFolder dir;
    const std::string path = dir.File("out.avi");
    // The large DV pictures get 8 frames to keep the test short. The reader check below asks for
    // frames 3 and 4, so there must be at least five.
    const auto frames = Frames(c.width, c.height, c.width > 200 ? 8 : kWriteFrames);
    const std::vector<int16_t> sound = WriteFile(path, c, frames);

    // Error messages are joined to the output and the shell adds the exit status, so this exact
    // text requires both a silent run and a successful one.
    EXPECT_EQ(Output("ffmpeg -v error -xerror -i '" + path + "' -f null - 2>&1; echo rc=$?"),
              "rc=0\n");
    const std::string probe = Output(
        "ffprobe -v error -show_entries stream=codec_tag_string,nb_frames "
        "-of csv=p=0 '" +
        path + "'");
    // With a tag, the tag and frame count are sought together, such as "FFV1,24". Uncompressed
    // video has no tag to look for, so only the count at the end of a line is checked.
    if (*c.tag)
        EXPECT_NE(probe.find(std::string(c.tag) + "," + std::to_string(frames.size())),
                  std::string::npos)
            << probe;
    else
        EXPECT_NE(probe.find("," + std::to_string(frames.size()) + "\n"), std::string::npos)
            << probe;

    ASSERT_TRUE(Ffmpeg("-i '" + path +
                       "' -sws_flags bicubic+accurate_rnd+full_chroma_int -map 0:v "
                       "-pix_fmt bgr24 -f rawvideo '" +
                       dir.File("v.bgr") + "'"));
    const std::vector<uint8_t> decoded = Bytes(dir.File("v.bgr"));
    const size_t frameBytes = size_t(c.width) * c.height * 3;
    // The size must match before the comparisons below, which index decoded by frame number and
    // would otherwise read past its end.
    ASSERT_EQ(decoded.size(), frameBytes * frames.size());
    if (c.lossless) {
        for (size_t f = 0; f < frames.size(); ++f)
            EXPECT_TRUE(
                std::equal(frames[f].begin(), frames[f].end(), decoded.begin() + f * frameBytes))
                << "frame " << f;
    }
    ASSERT_TRUE(Ffmpeg("-i '" + path + "' -map 0:a -f s16le '" + dir.File("a.pcm") + "'"));
    const std::vector<uint8_t> pcm = Bytes(dir.File("a.pcm"));
    if (c.audio == 1) {
        ASSERT_EQ(pcm.size(), sound.size() * 2);
        EXPECT_EQ(0, std::memcmp(pcm.data(), sound.data(), pcm.size()));
    } else {
        // Block-coded sound may gain or lose samples at its ends, so its length only has to exceed
        // nine tenths of what was written.
        EXPECT_GT(pcm.size(), sound.size() * 2 * 9 / 10);
    }

    // Both readers give ffmpeg's pictures; the own reader finds them by the OpenDML indexes.
    for (const TFsrv_PluginClass* cls : {&AVIReaderClass(), &VFWAVIReaderClass()}) {
        SCOPED_TRACE(cls->Name);
        TPluginFile file(*cls, path);
        ASSERT_TRUE(file.Open());
        EXPECT_EQ(int64_t{file.Video().FrameCount}, int64_t(frames.size()));
        std::vector<uint8_t> got;
        // The order is a start, a jump to the end, a jump back into the clip and then a step to
        // the next frame, so both seeking and reading on after a seek are tried.
        for (int64_t n : {int64_t(0), int64_t(frames.size() - 1), int64_t(3), int64_t(4)}) {
            ASSERT_TRUE(file.Frame(n, got, c.width, c.height));
            EXPECT_TRUE(std::equal(got.begin(), got.end(), decoded.begin() + n * frameBytes)) << n;
        }
        if (c.audio == 1) {
            std::vector<uint8_t> piece;
            ASSERT_EQ(file.Sound(1000, 500, piece, 4), 500);
            // A stereo 16-bit sample frame has 4 bytes, so sample 1000 starts at byte 4000.
            EXPECT_EQ(0, std::memcmp(piece.data(), pcm.data() + 4000, piece.size()));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, AVIWriterInterop, testing::ValuesIn(kWriteCases),
                         [](const testing::TestParamInfo<TWriteCase>& p) {
                             std::string name;
                             for (const char* c = p.param.name; *c; ++c)
                                 name += std::isalnum(uint8_t(*c)) ? *c : '_';
                             return name;
                         });

// Restores the writer's limits when a test ends.
struct TLimits {
    // The limits are static in the writer and would reach later tests. Resetting them in a
    // destructor also covers an ASSERT that leaves the test early.
    TLimits(uint32_t riff, uint32_t entries) { TAVIFileWriter::SetLimitsForTests(riff, entries); }
    ~TLimits() { TAVIFileWriter::SetLimitsForTests(0, 0); }
};

TEST(AVIWriterRiffLimit, ExtensionsHoldEveryFrame) {
    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe missing";
    // One frame has 76032 bytes of picture and about 7056 of sound, so a RIFF of 400000 bytes
    // holds four or five. Sixty frames make about 5 MB, enough for the eight or more extensions
    // expected below. The limit must be set before WriteFile.
    TLimits limits(400000, 0);
    TempFolder dir;
    const std::string path = dir.File("big.avi");
    const TWriteCase c = kWriteCases[0];
    const auto frames = Frames(c.width, c.height, 60);
    WriteFile(path, c, frames);
    const std::vector<uint8_t> bytes = Bytes(path);
    size_t riffs = 0;
    // The form type stands 8 bytes after the RIFF tag, so the bound of 12 covers both comparisons.
    // The first RIFF has another form type and isn't counted.
    for (size_t i = 0; i + 12 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], "RIFF", 4) == 0 && std::memcmp(&bytes[i + 8], "AVIX", 4) == 0)
            ++riffs;
    EXPECT_GE(riffs, 8u);
    // -count_frames makes ffprobe read through the stream, so the number comes from the frames
    // found and not from a header field.
    EXPECT_EQ(Output("ffprobe -v error -count_frames -select_streams v -show_entries "
                     "stream=nb_read_frames -of csv=p=0 '" +
                     path + "'"),
              "60\n");
    ASSERT_TRUE(Ffmpeg("-i '" + path + "' -map 0:v -pix_fmt bgr24 -f rawvideo '" +
                       dir.File("v.bgr") + "'"));
    const std::vector<uint8_t> decoded = Bytes(dir.File("v.bgr"));
    ASSERT_EQ(decoded.size(), frames.size() * frames[0].size());
    // The own reader through the super indexes, from the last frame back.
    TPluginFile file(AVIReaderClass(), path);
    ASSERT_TRUE(file.Open());
    std::vector<uint8_t> got;
    // Steps of 7 visit 59, 52 and so on down to 3. At four or five frames per RIFF, each step
    // lands in an earlier RIFF.
    for (int64_t n = 59; n >= 0; n -= 7) {
        ASSERT_TRUE(file.Frame(n, got, c.width, c.height));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), frames[size_t(n)].begin())) << n;
    }
}

}  // namespace
