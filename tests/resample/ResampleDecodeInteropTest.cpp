// Compressed audio made by ffmpeg, decoded through the decode family, gives the same PCM as
// ffmpeg's own decode to signed 16-bit little-endian (-f s16le).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DecodeTestSupport.h"
#include "SignalMeasure.h"
#include "resample/DecodeSettings.h"

namespace resample_test {
namespace {

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
    const char* name;
    const char* extension;
    const char* encode;  // ffmpeg output options
    int rate;
    int channels;
    bool mpeg1Audio;
};

class DecodeInterop : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeInterop, MatchesFfmpegPcm) {
    const Case& c = GetParam();
    const std::string dir = ScratchDir(std::string("decode_") + c.name);
    const std::string source = dir + "/in." + c.extension;
    const std::string reference = dir + "/ref.raw";
    const std::string make =
        "ffmpeg -v error -y -f lavfi -i \"sine=frequency=440:duration=3:sample_rate=" +
        std::to_string(c.rate) +
        "\" -f lavfi -i \"anoisesrc=d=3:c=pink:a=0.1:r=" + std::to_string(c.rate) +
        "\" -filter_complex amix=inputs=2 -ac " + std::to_string(c.channels) + " " + c.encode +
        " " + source;
    ASSERT_TRUE(RunCommand(make)) << make;
    // The decode family streams its input, so ffmpeg reads it from a pipe too: on a stream it
    // cannot seek, it cannot trim an MP3 encoder's end padding either.
    const std::string decode =
        "cat " + source + " | ffmpeg -v error -y -i pipe: -f s16le -acodec pcm_s16le " + reference;
    ASSERT_TRUE(RunCommand(decode)) << decode;
    const std::vector<uint8_t> expected = ReadFile(reference);
    ASSERT_GT(expected.size(), 10000u);

    const std::vector<uint8_t> data = ReadFile(source);
    // Whole stream up front, and again fed in pieces behind a small first block.
    for (size_t initial : {data.size(), size_t{3000}}) {
        SCOPED_TRACE(initial);
        // The graph takes a pause in the posted input as its end. A loaded machine can hold this
        // thread off for longer than the default pause, and the probe then sees 3000 bytes and no
        // stream; a pause of seconds keeps what is tested (the pieces) and only delays the end.
        resample::SetDecodeStallMs(initial < data.size() ? 2000 : 200);
        const DecodedAudio got = DecodeAll(data, c.mpeg1Audio, initial, 7001);
        resample::SetDecodeStallMs(200);
        ASSERT_TRUE(got.built);
        EXPECT_EQ(got.channels, c.channels);
        EXPECT_EQ(got.sampleRate, c.rate);
        EXPECT_EQ(got.sampleBits, 16);
        ASSERT_EQ(got.pcm.size(), expected.size());
        EXPECT_TRUE(got.pcm == expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeInterop,
    ::testing::Values(Case{"mp2_stereo_44k", "mp2", "-c:a mp2 -b:a 224k", 44100, 2, true},
                      Case{"mp2_mono_32k", "mp2", "-c:a mp2 -b:a 96k", 32000, 1, true},
                      Case{"mp2_stereo_48k_probed", "mp2", "-c:a mp2 -b:a 256k", 48000, 2, false},
                      Case{"mp3_48k", "mp3", "-c:a libmp3lame -b:a 128k", 48000, 2, true},
                      Case{"ac3_48k", "ac3", "-c:a ac3 -b:a 192k", 48000, 2, false},
                      Case{"flac_44k", "flac", "-c:a flac", 44100, 2, false},
                      Case{"vorbis_44k", "ogg", "-c:a libvorbis -q:a 3", 44100, 2, false}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace resample_test
