// AC-3 streams of the encoder over the adapter library, decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "Library/stream/LargeFileStream.h"
#include "Library/wave/DolbyAC3AudioEncoder.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

TEST(DolbyAC3InteropTest, StreamsDecodeWithoutErrorAtTheirLength) {
    const struct {
        const char* name;
        int32_t rate;
        uint8_t mode;
        int32_t bitRate;
        std::vector<double> amplitudes;  // per input channel: L R, or L R C LFE Ls Rs
    } cases[] = {
        {"48 kHz stereo", 48000, audio_channel_mode::kStereo, 192000, {0.2, 0.4}},
        {"44.1 kHz stereo", 44100, audio_channel_mode::kStereo, 192000, {0.4, 0.2}},
        {"48 kHz 5.1", 48000, kAC3ChannelMode51, 448000, {0.1, 0.2, 0.3, 0.0, 0.4, 0.5}},
        {"44.1 kHz 5.1", 44100, kAC3ChannelMode51, 384000, {0.5, 0.4, 0.0, 0.0, 0.2, 0.1}},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int channels = static_cast<int>(c.amplitudes.size());
        const auto path = dir / "out.ac3";
        // One second of a 1 kHz tone with each channel's own amplitude.
        std::vector<float> samples(static_cast<size_t>(c.rate) * channels);
        for (int i = 0; i < c.rate; ++i) {
            const double s = std::sin(2 * M_PI * 1000.0 * i / c.rate);
            for (int ch = 0; ch < channels; ++ch) {
                samples[static_cast<size_t>(i) * channels + ch] =
                    static_cast<float>(c.amplitudes[ch] * s);
            }
        }
        int32_t frames = 0;
        {
            TLargeFileStream out(Utf8ToWide(path.string()), 0, kLargeFileCreate);
            TMPEGAudioEncoder_EncodeConfig config{};
            config.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
            config.SampleRate = c.rate;
            config.ChannelMode = c.mode;
            config.BitsPerSample = 16;
            config.BitRate = c.bitRate;
            TDolbyAC3AudioEncoder encoder(&out, "", config);
            // In blocks of 1000 sample frames, as a reader hands them over.
            for (int i = 0; i < c.rate; i += 1000) {
                TMPEGAudioEncoder_PCMBufferInfo block{};
                block.SampleFormat = pcm_format::kFloat32;
                block.SampleRate = c.rate;
                block.Channels = channels;
                block.Data = samples.data() + static_cast<size_t>(i) * channels;
                block.SampleFrames = std::min(1000, c.rate - i);
                encoder.Encode(block);
            }
            encoder.Finish();
            frames = encoder.GetFrameCount();
        }
        EXPECT_EQ(frames, (c.rate + 1535) / 1536);

        const auto errors = dir / "errors.txt";
        const CommandResult decoded = RunCommand("ffmpeg -v error -xerror -i " + Quote(path) +
                                                 " -f f32le - 2>" + Quote(errors));
        ASSERT_EQ(decoded.status, 0);
        EXPECT_TRUE(ReadFileBytes(errors).empty()) << Quote(errors);
        ASSERT_EQ(decoded.output.size(), static_cast<size_t>(frames) * 1536 * channels * 4);

        const CommandResult probe = RunCommand(
            "ffprobe -v error -count_packets -of default=nw=1 -show_entries "
            "stream=codec_name,sample_rate,channels,nb_read_packets " +
            Quote(path));
        EXPECT_NE(probe.output.find("codec_name=ac3"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("sample_rate=" + std::to_string(c.rate)), std::string::npos);
        EXPECT_NE(probe.output.find("channels=" + std::to_string(channels)), std::string::npos);
        EXPECT_NE(probe.output.find("nb_read_packets=" + std::to_string(frames)),
                  std::string::npos);

        // Each channel comes back where it went in (ffmpeg's order is the input's), at its level.
        std::vector<float> pcm(decoded.output.size() / 4);
        std::memcpy(pcm.data(), decoded.output.data(), decoded.output.size());
        const size_t from = static_cast<size_t>(c.rate) / 4,
                     to = static_cast<size_t>(c.rate) * 3 / 4;
        for (int ch = 0; ch < channels; ++ch) {
            SCOPED_TRACE(ch);
            double energy = 0;
            for (size_t i = from; i < to; ++i) {
                const double v = pcm[i * channels + ch];
                energy += v * v;
            }
            const double rms = std::sqrt(energy / static_cast<double>(to - from));
            EXPECT_NEAR(rms, c.amplitudes[ch] / std::sqrt(2.0), 0.1 * c.amplitudes[ch] + 0.005);
        }
    }
}
