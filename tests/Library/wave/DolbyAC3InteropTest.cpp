// AC-3 streams of the encoder over the adapter library, decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "Library/stream/LargeFileStream.h"
#include "Library/wave/DolbyAC3AudioEncoder.h"
#include "tests/Library/wave/WaveTestUtil.h"

using namespace wave_test;

// Encodes synthetic tones into AC-3 files in a scratch directory, has ffmpeg decode them and
// measures the samples that come back. The first test runs stereo and 5.1 set-ups and compares the
// frame count, the decoded length, ffprobe's stream facts and the level of each channel. The
// second encodes two tones in dual channel mode and uses ToneAmplitude to see how much of each
// leaks into the other channel. Both finish the encoder and leave the stream's scope before a
// command reads the file.
TEST(DolbyAC3InteropTest, StreamsDecodeWithoutErrorAtTheirLength) {
    const struct {
        const char* name;
        int32_t rate;
        uint8_t mode;
        int32_t bitRate;
        // The length of this list becomes the PCM channel count, so it has to fit the mode: 2
        // entries for stereo, 6 for 5.1. The LFE entry stays 0 because AC-3's LFE channel carries
        // only low frequencies and could not return a 1 kHz tone.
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
            // The encoder is declared after the stream it writes to, so it is destroyed first.
            // Both are gone at the closing brace, before ffmpeg opens the path.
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
                // At 44100 the last block starts at 44000 and holds only 100 sample frames. Since
                // 1000 is no multiple of 1536, AC-3 frames straddle blocks and the encoder has to
                // carry samples from one call to the next.
                block.SampleFrames = std::min(1000, c.rate - i);
                encoder.Encode(block);
            }
            encoder.Finish();
            // Taken after Finish so that the last, partly filled frame is counted too.
            frames = encoder.GetFrameCount();
        }
        // Rounds up to whole AC-3 frames of 1536 sample frames: 48000 / 1536 = 31.25 gives 32, and
        // 44100 / 1536 = 28.7 gives 29.
        EXPECT_EQ(frames, (c.rate + 1535) / 1536);

        const auto errors = dir / "errors.txt";
        // With -xerror a decoding error ends ffmpeg with a failure status, and -v error keeps its
        // messages to errors alone, so an empty errors.txt is a second, independent check. The raw
        // float samples arrive on standard output.
        const CommandResult decoded = RunCommand("ffmpeg -v error -xerror -i " + Quote(path) +
                                                 " -f f32le - 2>" + Quote(errors));
        ASSERT_EQ(decoded.status, 0);
        EXPECT_TRUE(ReadFileBytes(errors).empty()) << Quote(errors);
        // Four bytes per float: 32 stereo frames give 32 * 1536 * 2 * 4 = 393216 bytes. This has
        // to be an ASSERT, because the level loop below indexes the samples on the strength of it.
        ASSERT_EQ(decoded.output.size(), static_cast<size_t>(frames) * 1536 * channels * 4);

        const CommandResult probe = RunCommand(
            "ffprobe -v error -count_packets -of default=nw=1 -show_entries "
            "stream=codec_name,sample_rate,channels,nb_read_packets " +
            Quote(path));
        EXPECT_NE(probe.output.find("codec_name=ac3"), std::string::npos) << probe.output;
        EXPECT_NE(probe.output.find("sample_rate=" + std::to_string(c.rate)), std::string::npos);
        EXPECT_NE(probe.output.find("channels=" + std::to_string(channels)), std::string::npos);
        // ffprobe counts one packet per AC-3 frame, so a lost or split frame shows up here.
        EXPECT_NE(probe.output.find("nb_read_packets=" + std::to_string(frames)),
                  std::string::npos);

        // Each channel comes back where it went in (ffmpeg's order is the input's), at its level.
        std::vector<float> pcm(decoded.output.size() / 4);
        std::memcpy(pcm.data(), decoded.output.data(), decoded.output.size());
        // The middle half second, 12000 to 36000 at 48 kHz, stays clear of the codec's start-up
        // and of the padded end. It spans 500 whole periods of the tone, so the RMS does not
        // depend on any delay.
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
            // A sine of amplitude A has an RMS of A / sqrt(2): 0.4 should give 0.283, within
            // 0.045. The constant 0.005 is what a silent channel may carry, where the relative
            // part is 0.
            EXPECT_NEAR(rms, c.amplitudes[ch] / std::sqrt(2.0), 0.1 * c.amplitudes[ch] + 0.005);
        }
    }
}

// The amplitude of one frequency in one channel of interleaved samples (Hann-windowed).
double ToneAmplitude(const std::vector<float>& pcm, int channels, int channel, double hz,
                     int32_t rate, size_t from, size_t to) {
    // Correlates the channel with a cosine and a sine at hz, so the result does not depend on the
    // tone's phase. The range needs at least two samples, as the weight would otherwise be 0 and
    // the division meaningless.
    double re = 0, im = 0, weight = 0;
    for (size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i - from) /
                                              static_cast<double>(to - from));
        const double phase = 2 * M_PI * hz * static_cast<double>(i) / rate;
        re += w * pcm[i * channels + channel] * std::cos(phase);
        im += w * pcm[i * channels + channel] * std::sin(phase);
        weight += w;
    }
    // A tone of amplitude A yields a correlation of A / 2 times the weight, hence the factor 2.
    // Over 24000 samples the weight is 12000, so a 0.5 tone gives 3000 and comes out as 2 * 3000 /
    // 12000 = 0.5.
    return 2 * std::hypot(re, im) / weight;
}

TEST(DolbyAC3InteropTest, DualChannelKeepsTheTwoProgrammesApart) {
    // Two programmes of close tones at rates where a joint coding of the channels (coupling)
    // would give each channel the other's tone at nearly its own level.
    ScratchDir dir;
    const int32_t rate = 48000;
    // Over the half second measured below, 100 Hz is 50 periods of difference, far enough for the
    // Hann window to separate the tones.
    const double tones[2] = {6000, 6100};
    std::vector<float> samples(static_cast<size_t>(rate) * 2);
    for (int i = 0; i < rate; ++i) {
        for (int ch = 0; ch < 2; ++ch)
            samples[static_cast<size_t>(i) * 2 + ch] =
                static_cast<float>(0.5 * std::sin(2 * M_PI * tones[ch] * i / rate));
    }
    for (const int32_t bitRate : {128000, 160000, 192000}) {
        SCOPED_TRACE(bitRate);
        const auto path = dir / "dual.ac3";
        {
            TLargeFileStream out(Utf8ToWide(path.string()), 0, kLargeFileCreate);
            TMPEGAudioEncoder_EncodeConfig config{};
            config.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
            config.SampleRate = rate;
            config.ChannelMode = audio_channel_mode::kDualChannel;
            config.BitsPerSample = 16;
            config.BitRate = bitRate;
            TDolbyAC3AudioEncoder encoder(&out, "", config);
            TMPEGAudioEncoder_PCMBufferInfo block{};
            block.SampleFormat = pcm_format::kFloat32;
            block.SampleRate = rate;
            block.Channels = 2;
            block.Data = samples.data();
            // The whole second goes in as a single block, so one Encode call has to produce many
            // frames.
            block.SampleFrames = rate;
            encoder.Encode(block);
            encoder.Finish();
        }
        const CommandResult decoded =
            RunCommand("ffmpeg -v error -i " + Quote(path) + " -f f32le - 2>/dev/null");
        ASSERT_EQ(decoded.status, 0);
        std::vector<float> pcm(decoded.output.size() / 4);
        std::memcpy(pcm.data(), decoded.output.data(), decoded.output.size());
        // Guarantees a full second of both channels, so the measured range up to sample frame
        // 36000 lies inside the buffer.
        ASSERT_GE(pcm.size(), static_cast<size_t>(rate) * 2);
        const size_t from = static_cast<size_t>(rate) / 4, to = static_cast<size_t>(rate) * 3 / 4;
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            EXPECT_NEAR(ToneAmplitude(pcm, 2, ch, tones[ch], rate, from, to), 0.5, 0.1);
            // More than 35 dB below its own.
            EXPECT_LT(ToneAmplitude(pcm, 2, ch, tones[1 - ch], rate, from, to), 0.5 * 0.0178);
        }
    }
}
