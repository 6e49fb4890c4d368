// Streams of the layer I/II encoder checked by outside decoders: ffmpeg with CRC checks and
// explode-on-error, and mpg123's test mode; signal-to-noise ratios of decoded tones and noise.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

CommandResult RunCommand(const std::string& command) {
    CommandResult r;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

bool HaveProgram(const std::string& name) {
    return RunCommand("command -v " + name + " >/dev/null").status == 0;
}

std::string TempPath(const std::string& name) {
    return testing::TempDir() + "mpa_" + std::to_string(getpid()) + "_" + name;
}

void WriteFile(const std::string& path, const void* data, size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

std::vector<int16_t> ReadPCM(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    for (size_t i = 0; i < pcm.size(); ++i) {
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                      (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return pcm;
}

TMPEGAudioEncoder_EncodeConfig Config(int layer, int32_t rate, uint8_t mode, int32_t bitRate,
                                      bool crc) {
    TMPEGAudioEncoder_EncodeConfig c{};
    c.StreamType = layer == 1 ? MPEGAudioEncoder_StreamType_MPEG1_Layer1
                              : MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    c.SampleRate = rate;
    c.ChannelMode = mode;
    c.BitsPerSample = 16;
    c.BitRate = bitRate;
    c.CRC = crc;
    c.Original = true;
    return c;
}

// Encodes interleaved 16-bit PCM (channels per frame) in blocks of 1000 sample frames into the
// file at path; returns the frame count.
int EncodeToFile(const TMPEGAudioEncoder_EncodeConfig& config, const std::vector<int16_t>& pcm,
                 int channels, const std::string& path) {
    TLargeMemoryStream out;
    TMPEGAudioEncoder encoder(&out, config);
    encoder.Start();
    const int32_t frames = static_cast<int32_t>(pcm.size() / channels);
    for (int32_t first = 0; first < frames; first += 1000) {
        const int32_t n = std::min(1000, frames - first);
        encoder.Encode(TMPEGAudioEncoder_PCMBufferInfo{
            pcm_format::kInt16, config.SampleRate, channels, pcm.data() + first * channels, n, 0});
    }
    encoder.Finish();
    WriteFile(path, out.Memory(), static_cast<size_t>(out.GetSize()));
    return encoder.GetFrameCount();
}

// Tones and noise, different in the two channels, so that joint stereo has work to do.
std::vector<int16_t> TestSignal(int32_t rate, int channels, int frames) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 1500.0);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double l = 9000 * std::sin(2 * M_PI * 440 * t) + 4000 * std::sin(2 * M_PI * 5300 * t);
        const double r = 7000 * std::sin(2 * M_PI * 1250 * t) + noise(rng);
        pcm[static_cast<size_t>(i) * channels] = static_cast<int16_t>(std::lround(l));
        if (channels == 2)
            pcm[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(std::lround(r));
    }
    return pcm;
}

// Pink noise (Paul Kellet's filter on white noise), scaled to about -15 dBFS RMS.
std::vector<int16_t> PinkNoise(int frames, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int ch = 0; ch < channels; ++ch) {
        double b[7] = {};
        for (int i = 0; i < frames; ++i) {
            const double w = white(rng);
            b[0] = 0.99886 * b[0] + w * 0.0555179;
            b[1] = 0.99332 * b[1] + w * 0.0750759;
            b[2] = 0.96900 * b[2] + w * 0.1538520;
            b[3] = 0.86650 * b[3] + w * 0.3104856;
            b[4] = 0.55000 * b[4] + w * 0.5329522;
            b[5] = -0.7616 * b[5] - w * 0.0168980;
            const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362;
            b[6] = w * 0.115926;
            const double v = std::clamp(pink * 0.11 * 32768.0 / 3.0, -32768.0, 32767.0);
            pcm[static_cast<size_t>(i) * channels + ch] = static_cast<int16_t>(std::lround(v));
        }
    }
    return pcm;
}

// Signal-to-noise ratio (dB) of decoded against input, after finding the decoder's delay.
// Compares frames [skip, skip + count) of the input.
double MeasureSNR(const std::vector<int16_t>& input, const std::vector<int16_t>& decoded,
                  int channels, int skip, int count, int* delayOut = nullptr) {
    const int inFrames = static_cast<int>(input.size()) / channels;
    const int outFrames = static_cast<int>(decoded.size()) / channels;
    double best = -1;
    int bestDelay = 0;
    for (int delay = 0; delay <= 1200; ++delay) {
        if (skip + count + delay > outFrames || skip + count > inFrames) break;
        double err = 0;
        for (int i = skip; i < skip + count; i += 7) {
            for (int ch = 0; ch < channels; ++ch) {
                const double d = input[i * channels + ch] - decoded[(i + delay) * channels + ch];
                err += d * d;
            }
        }
        if (best < 0 || err < best) {
            best = err;
            bestDelay = delay;
        }
    }
    double sig = 0, err = 0;
    for (int i = skip; i < skip + count && i + bestDelay < outFrames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            const double x = input[i * channels + ch];
            const double d = x - decoded[(i + bestDelay) * channels + ch];
            sig += x * x;
            err += d * d;
        }
    }
    if (delayOut != nullptr) *delayOut = bestDelay;
    return 10.0 * std::log10(sig / std::max(err, 1e-9));
}

// Checks the CRC word of every frame of a protected layer I stereo file against the header's
// last 16 bits and the allocation fields the bound leaves; returns the number of intensity
// frames (mode 1) seen.
int CheckLayer1Crc(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> d((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
    static const int kRates[] = {44100, 48000, 32000};
    static const int kKbit[] = {0,   32,  64,  96,  128, 160, 192, 224,
                                256, 288, 320, 352, 384, 416, 448};
    auto bit = [&](size_t base, int i) { return (d[base + (i >> 3)] >> (7 - (i & 7))) & 1; };
    int intensity = 0;
    size_t pos = 0;
    while (pos + 6 <= d.size()) {
        const int index = d[pos + 2] >> 4;
        const int pad = (d[pos + 2] >> 1) & 1;
        const int mode = d[pos + 3] >> 6;
        const int bound = mode == 1 ? 4 * (((d[pos + 3] >> 4) & 3) + 1) : 32;
        uint16_t reg = 0xFFFF;
        auto feed = [&](int b) {
            const int out = (reg >> 15) & 1;
            reg = static_cast<uint16_t>(reg << 1);
            if (out != b) reg ^= 0x8005;
        };
        for (int i = 16; i < 32; ++i) feed(bit(pos, i));
        for (int i = 0; i < 4 * (2 * bound + 32 - bound); ++i) feed(bit(pos, 48 + i));
        EXPECT_EQ(reg, (d[pos + 4] << 8) | d[pos + 5]) << "frame at " << pos;
        intensity += mode == 1;
        pos += (12 * kKbit[index] * 1000 / kRates[(d[pos + 2] >> 2) & 3] + pad) * 4;
    }
    return intensity;
}

class MPEGAudioInterop : public testing::Test {
  protected:
    void SetUp() override {
        if (!HaveProgram("ffmpeg") || !HaveProgram("mpg123")) GTEST_SKIP() << "decoders missing";
    }
};

// Every layer, rate, channel mode and CRC setting decodes without error in both decoders, with
// the sample count the frames promise. One ffmpeg run decodes all the streams (its start-up
// costs more than the decoding).
TEST_F(MPEGAudioInterop, EveryModeDecodesCleanly) {
    struct Stream {
        std::string name;
        std::string path;
        int channels;
        size_t expectedSamples;
    };
    std::vector<Stream> streams;
    std::string command = "ffmpeg -nostdin -v error";
    std::string outputs;
    for (int layer : {1, 2}) {
        for (int32_t rate : {32000, 44100, 48000}) {
            for (uint8_t mode : {0, 1, 2, 3}) {
                for (bool crc : {false, true}) {
                    const int channels = mode == 3 ? 1 : 2;
                    // Joint stereo at a low rate, so that intensity subbands are used.
                    int32_t bitRate = layer == 1 ? (channels == 2 ? 256000 : 128000)
                                                 : (channels == 2 ? 192000 : 96000);
                    if (mode == 1) bitRate = layer == 1 ? 128000 : 112000;
                    Stream st;
                    st.name = "layer " + std::to_string(layer) + " " + std::to_string(rate) +
                              " Hz mode " + std::to_string(mode) + (crc ? " crc" : "");
                    st.path = TempPath("mode" + std::to_string(streams.size()) + ".mp2");
                    st.channels = channels;
                    const std::vector<int16_t> pcm = TestSignal(rate, channels, rate / 4);
                    const int frames = EncodeToFile(Config(layer, rate, mode, bitRate, crc), pcm,
                                                    channels, st.path);
                    st.expectedSamples =
                        static_cast<size_t>(frames) * (layer == 1 ? 384 : 1152) * channels;
                    // ffmpeg checks a layer I CRC over 256 allocation bits whatever the
                    // joint-stereo bound; the standard protects only the allocation fields
                    // sent (4 x (2 x bound + 32 - bound) bits). Those words are checked here.
                    const bool intensityCrc = layer == 1 && mode == 1 && crc;
                    if (intensityCrc) {
                        SCOPED_TRACE(st.name);
                        EXPECT_GT(CheckLayer1Crc(st.path), 0);
                    }
                    command += std::string(" -err_detect ") +
                               (intensityCrc ? "explode" : "crccheck+explode") + " -i '" + st.path +
                               "'";
                    outputs += " -map " + std::to_string(streams.size()) + ":a -f s16le -y '" +
                               st.path + ".raw'";
                    streams.push_back(st);
                }
            }
        }
    }
    const CommandResult ff = RunCommand(command + outputs);
    EXPECT_EQ(ff.status, 0);
    EXPECT_EQ(ff.output.substr(0, 400), "");
    for (const Stream& st : streams) {
        SCOPED_TRACE(st.name);
        EXPECT_EQ(ReadPCM(st.path + ".raw").size(), st.expectedSamples);
        const CommandResult mp = RunCommand("mpg123 -q -t '" + st.path + "'");
        EXPECT_EQ(mp.status, 0);
        EXPECT_EQ(mp.output.substr(0, 400), "");
        std::remove(st.path.c_str());
        std::remove((st.path + ".raw").c_str());
    }
}

// A stream whose CRC word is damaged is refused by the checking decoder: the word is really
// checked, so the clean runs above mean something.
TEST_F(MPEGAudioInterop, DamagedCrcIsDetected) {
    const std::string path = TempPath("crc.mp2");
    const std::vector<int16_t> pcm = TestSignal(48000, 2, 48000);
    EncodeToFile(Config(2, 48000, 0, 192000, true), pcm, 2, path);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(576 * 3 + 4);  // CRC word of the fourth frame
    f.put('\x5A');
    f.close();
    const CommandResult ff = RunCommand(
        "ffmpeg -nostdin -v error -err_detect crccheck+explode -i '" + path + "' -f null -");
    EXPECT_NE(ff.status == 0 && ff.output.empty(), true);
    std::remove(path.c_str());
}

struct SNRCase {
    const char* name;
    int layer;
    int32_t bitRate;
    bool pink;
    double bound;  // dB; measured figures are printed beside it
};

// A 1 kHz tone and pink noise, 48 kHz stereo, decoded by ffmpeg. Measured (this encoder /
// twolame at the same rate): tone, layer II 224k 86.6 / 84.1 dB; pink noise 12.2 / 12.9 dB;
// layer I 384k: tone 84.1 dB, pink noise 13.4 dB. The bounds sit a few dB under our figures;
// twolame, when installed, encodes the same input and its figure is printed beside ours.
TEST_F(MPEGAudioInterop, TonesAndNoiseKeepTheirSignalToNoiseRatio) {
    const SNRCase cases[] = {
        {"1 kHz tone, layer II 224k", 2, 224000, false, 80.0},
        {"pink noise, layer II 224k", 2, 224000, true, 10.0},
        {"1 kHz tone, layer I 384k", 1, 384000, false, 80.0},
        {"pink noise, layer I 384k", 1, 384000, true, 11.0},
    };
    const int32_t rate = 48000;
    const int frames = rate * 3;
    const bool haveTwolame = HaveProgram("twolame");
    const std::string path = TempPath("snr.mp2");
    for (const SNRCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> pcm;
        if (c.pink) {
            pcm = PinkNoise(frames, 2, 11);
        } else {
            pcm.resize(static_cast<size_t>(frames) * 2);
            for (int i = 0; i < frames; ++i) {
                const double v = 16000.0 * std::sin(2 * M_PI * 1000.0 * i / rate);
                pcm[2 * i] = pcm[2 * i + 1] = static_cast<int16_t>(std::lround(v));
            }
        }
        EncodeToFile(Config(c.layer, rate, 0, c.bitRate, false), pcm, 2, path);
        ASSERT_EQ(
            RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f s16le -y '" + path + ".raw'")
                .status,
            0);
        const double ours = MeasureSNR(pcm, ReadPCM(path + ".raw"), 2, 4800, frames - 9600);
        EXPECT_GT(ours, c.bound);
        std::string peer = "n/a";
        if (haveTwolame && c.layer == 2) {
            WriteFile(path + ".pcm", pcm.data(), pcm.size() * 2);
            const CommandResult tw = RunCommand("twolame --quiet -r -s 48000 -N 2 -b " +
                                                std::to_string(c.bitRate / 1000) + " -m s '" +
                                                path + ".pcm' '" + path + ".tw.mp2'");
            if (tw.status == 0 && RunCommand("ffmpeg -nostdin -v error -i '" + path +
                                             ".tw.mp2' -f s16le -y '" + path + ".tw.raw'")
                                          .status == 0) {
                peer = std::to_string(
                    MeasureSNR(pcm, ReadPCM(path + ".tw.raw"), 2, 4800, frames - 9600));
            }
        }
        std::cout << "[ SNR      ] " << c.name << ": ours " << ours << " dB, twolame " << peer
                  << " dB, bound " << c.bound << " dB\n";
        RecordProperty(std::string(c.name), std::to_string(ours));
    }
    for (const char* ext : {"", ".raw", ".pcm", ".tw.mp2", ".tw.raw"})
        std::remove((path + ext).c_str());
}

// The last input samples come out of the decoder: Finish pushes them through the filter bank.
TEST_F(MPEGAudioInterop, FinishKeepsTheLastSamples) {
    const std::string path = TempPath("tail.mp2");
    for (int layer : {1, 2}) {
        SCOPED_TRACE(layer);
        const int32_t rate = 48000;
        const int frames = 10000;  // not a whole number of codec frames
        std::vector<int16_t> pcm(frames);
        for (int i = 0; i < frames; ++i) {
            pcm[i] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(2 * M_PI * 700.0 * i / rate)));
        }
        EncodeToFile(Config(layer, rate, 3, 192000, false), pcm, 1, path);
        ASSERT_EQ(
            RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f s16le -y '" + path + ".raw'")
                .status,
            0);
        const std::vector<int16_t> decoded = ReadPCM(path + ".raw");
        int delay = 0;
        MeasureSNR(pcm, decoded, 1, 2000, 4000, &delay);
        EXPECT_GE(static_cast<int>(decoded.size()), frames + delay);
        // The last 200 samples, right up to the end of the input.
        EXPECT_GT(MeasureSNR(pcm, decoded, 1, frames - 200, 200), 30.0);
    }
    std::remove(path.c_str());
    std::remove((path + ".raw").c_str());
}

}  // namespace
