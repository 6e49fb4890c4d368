// The WAVE reader plug-in on files made by sox: PCM of 8 and 16 bits, mu-law, A-law, MS and IMA
// ADPCM, each delivered as the 16-bit PCM ffmpeg decodes from the same file, read straight on
// and after jumps; and the format rules of its open.
#include <gtest/gtest.h>

#include <cstring>

#include "Library/codec/WaveReader.h"
#include "tests/Library/avi/AVITestUtil.h"
#include "tests/platform/win32/TempFolder.h"

namespace {

// Compares what the WAVE reader plug-in delivers with an independent decode of the same file, then
// checks its open and read limits on files built in memory. The parameterised test has sox write a
// file per encoding and ffmpeg decode it, reads it once in sequence and then at scattered
// positions. Wave and PcmFormat assemble small RIFF files for the remaining tests, where the exact
// format size and data length matter.
struct TCase {
    const char* name;
    const char* encoding;  // sox output options
    int bits;              // of the delivered PCM
};

const TCase kCases[] = {
    {"8 bit", "-e unsigned-integer -b 8", 8}, {"16 bit", "-e signed-integer -b 16", 16},
    {"mu-law", "-e u-law", 16},               {"A-law", "-e a-law", 16},
    {"MS ADPCM", "-e ms-adpcm", 16},          {"IMA ADPCM", "-e ima-adpcm", 16},
};

class WaveReaderSox : public testing::TestWithParam<TCase> {};

TEST_P(WaveReaderSox, SamplesEqualFfmpegDecode) {
    if (!HaveTool("sox") || !HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg missing";
    TempFolder dir;
    const std::string path = dir.File("a.wav");
    // The two sines go to separate channels, so swapped channels would show; 1.3 s at 22050 Hz is
    // 28665 frames.
    ASSERT_EQ(std::system(("sox -n -r 22050 -c 2 " + std::string(GetParam().encoding) + " '" +
                           path + "' synth 1.3 sine 300 sine 770 vol 0.8")
                              .c_str()),
              0);
    ASSERT_TRUE(Ffmpeg("-i '" + path + "' -f s16le '" + dir.File("ref.pcm") + "'"));
    const std::vector<uint8_t> reference = Bytes(dir.File("ref.pcm"));
    TPluginFile file(WaveReaderClass(), path);
    ASSERT_TRUE(file.Open());
    EXPECT_EQ(file.Mask(), FSRV_STREAM_AUDIO);
    const TFsrv_AudioStreamInfo a = file.Audio();
    ASSERT_EQ(a.Channels, 2);
    ASSERT_EQ(a.Rate, 22050u);
    ASSERT_EQ(a.BitsPerSample, GetParam().bits);
    const int block = a.BlockAlign;
    // The reference is always 16-bit stereo, four bytes per frame, whatever the file's own
    // encoding.
    const int64_t frames = int64_t(reference.size() / 4);
    const int64_t common = std::min<int64_t>(frames, a.SampleCount);
    EXPECT_GE(common, frames - 2048);  // a partial last block may be counted differently
    // As 16-bit samples: 8-bit PCM widened as ffmpeg does.
    auto as16 = [&](const std::vector<uint8_t>& got) {
        // Four bytes per frame is already 16-bit stereo; only the 8-bit case, with two, goes on.
        if (block == 4) return got;
        std::vector<uint8_t> wide(got.size() * 2);
        for (size_t i = 0; i < got.size(); ++i) {
            // 8-bit WAVE samples are unsigned with 128 as silence: 0 becomes -32768, 128 becomes 0
            // and 255 becomes 32512.
            const int16_t v = int16_t((got[i] - 128) * 256);
            std::memcpy(&wide[2 * i], &v, 2);
        }
        return wide;
    };
    std::vector<uint8_t> all, piece;
    for (int64_t at = 0; at < common;) {
        const int32_t n = file.Sound(at, int32_t(std::min<int64_t>(3000, common - at)), piece, block);
        // Besides reporting the failure, this ends a loop that would otherwise never advance.
        ASSERT_GT(n, 0) << at;
        const auto wide = as16(piece);
        all.insert(all.end(), wide.begin(), wide.end());
        at += n;
    }
    // The reference has no end iterator here; the reads stop at common, which is never above its
    // frame count.
    const auto diff = std::mismatch(all.begin(), all.end(), reference.begin());
    EXPECT_EQ(diff.first - all.begin(), int64_t(all.size())) << "first different byte";
    // Jumps both ways, to positions such as 7 that do not start an ADPCM block. Starting at common
    // - 700 still leaves the 500 frames that are asked for.
    for (int64_t at : {common / 2, int64_t(7), common - 700, int64_t(0), common / 3}) {
        SCOPED_TRACE("at " + std::to_string(at));
        ASSERT_EQ(file.Sound(at, 500, piece, block), 500);
        const auto wide = as16(piece);
        EXPECT_TRUE(std::equal(wide.begin(), wide.end(), reference.begin() + at * 4));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, WaveReaderSox, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TCase>& info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so
                             // "mu-law" becomes "mu_law".
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

// A RIFF WAVE file with the given "fmt " bytes and data.
std::vector<uint8_t> Wave(const std::vector<uint8_t>& fmt, size_t dataBytes) {
    std::vector<uint8_t> f;
    auto tag = [&](const char* t) { f.insert(f.end(), t, t + 4); };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    tag("RIFF");
    // The RIFF size leaves out its own 8-byte header but counts the padding: a 16-byte format with
    // 400 bytes of data gives 4 + 8 + 16 + 8 + 400 = 436.
    u32(uint32_t(4 + 8 + fmt.size() + (fmt.size() & 1) + 8 + dataBytes));
    tag("WAVE");
    tag("fmt ");
    u32(uint32_t(fmt.size()));
    f.insert(f.end(), fmt.begin(), fmt.end());
    // Chunks start at even offsets. The pad byte is not part of the chunk's stated size, so 17
    // stays 17 there.
    if (fmt.size() & 1) f.push_back(0);
    tag("data");
    u32(uint32_t(dataBytes));
    f.resize(f.size() + dataBytes, 0);
    return f;
}

// The size must be at least 16 for the copy. Bytes beyond that stay zero, so with 18 the
// extra-size field says that nothing follows.
std::vector<uint8_t> PcmFormat(size_t size) {
    std::vector<uint8_t> f(size, 0);
    // PCM, two channels, 0xAC44 = 44100 Hz, 0x2B110 = 176400 bytes per second, block align 4 and
    // 16 bits, each low byte first.
    const uint8_t head[16] = {1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0};
    std::memcpy(f.data(), head, 16);
    return f;
}

TEST(WaveReader, FormatSizesAndCounts) {
    TempFolder dir;
    const struct {
        const char* name;
        size_t formatSize;
        bool opens;
    } cases[] = {{"plain 16-byte format", 16, true}, {"17 bytes", 17, false}, {"18 bytes", 18, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("f.wav");
        WriteBytes(path, Wave(PcmFormat(c.formatSize), 1764000));
        TPluginFile file(WaveReaderClass(), path);
        ASSERT_EQ(file.Open(), c.opens);
        if (!c.opens) continue;
        // 1,764,000 bytes of 16-bit stereo hold 441,000 frames at 44,100 Hz.
        EXPECT_EQ(file.Audio().SampleCount, 441000);
        EXPECT_EQ(file.Audio().Rate, 44100u);
        TFsrv_VideoStreamInfo v{};
        v.Size = sizeof v;
        EXPECT_EQ(WaveReaderClass().GetPluginFuncEx(FSRV_FUNC_GETPLUGINFUNC), nullptr);
        auto info = reinterpret_cast<TFsrv_GetStreamInfoFunc>(
            WaveReaderClass().GetPluginFuncEx(FSRV_FUNC_GETSTREAMINFO));
        // A WAVE file has no video, so the request fails whatever the handle; 0 will do.
        EXPECT_EQ(info(0, FSRV_STREAM_VIDEO, &v), FSRV_E_FAIL);
    }
}

TEST(WaveReader, ReadsPastTheDataGiveSilenceThenFail) {
    TempFolder dir;
    const std::string path = dir.File("f.wav");
    WriteBytes(path, Wave(PcmFormat(16), 400));
    TPluginFile file(WaveReaderClass(), path);
    ASSERT_TRUE(file.Open());
    std::vector<uint8_t> piece;
    // 400 bytes are 100 frames, so from frame 90 only 10 of the 50 count as read; at frame 100
    // none are left.
    EXPECT_EQ(file.Sound(90, 50, piece, 4), 10);
    EXPECT_EQ(file.Sound(100, 50, piece, 4), 0);
}

}  // namespace
