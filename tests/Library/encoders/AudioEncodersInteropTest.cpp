// Layer III (through the outside library built with the program) and AC-3 (through the factory
// and the sound plug-in) checked by mpg123, ffmpeg and ffprobe.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Library/encoders/EncoderFactory.h"
#include "Library/encoders/GogoMPEGAudioEncoder.h"
#include "Library/stream/LargeMemoryStream.h"

namespace {

// Joins the temporary directory, the process id and the name, so that test processes running side
// by side do not overwrite each other's files. Without TMPDIR the path falls back to /tmp.
std::string TempPath(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/vr_audio_" + std::to_string(::getpid()) +
           "_" + name;
}

// Folds error output into the text and appends the exit status, so one string comparison checks
// both: a tool that succeeds without a word gives exactly "rc=0\n", and a warning or a non-zero
// status breaks the match.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>&1; echo rc=$?").c_str(), "r");
    // A shell that cannot be started gives an empty string, which matches none of the expected
    // texts because they all end in an rc line.
    if (pipe == nullptr) return out;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    ::pclose(pipe);
    return out;
}

std::string Probe(const std::string& file, const std::string& entries) {
    // With the section wrappers off, ffprobe prints one key=value line per entry, and the callers
    // compare those lines as a block. The quotes keep a path with spaces in one piece.
    return Shell("ffprobe -v error -select_streams a:0 -show_entries stream=" + entries +
               " -of default=noprint_wrappers=1 '" + file + "'");
}

// Two tones, one per channel, at three-quarter scale.
std::vector<int16_t> Tones(int32_t rate, int32_t channels, int32_t frames) {
    // The samples are interleaved: channel c of sample frame i sits at i * channels + c. The cast
    // widens the product before it is formed.
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int32_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            pcm[static_cast<size_t>(i) * channels + c] =
                static_cast<int16_t>(24000 * std::sin(2 * M_PI * hz * i / rate));
        }
    }
    return pcm;
}

void Encode(TMPEGBaseAudioEncoder& encoder, const std::vector<int16_t>& pcm, int32_t rate,
            int32_t channels) {
    // The vector counts single samples, so dividing by the channels gives sample frames, the unit
    // of the counts handed to Encode.
    const int32_t frames = static_cast<int32_t>(pcm.size()) / channels;
    // Pieces of an odd size, as a data reader hands them over.
    for (int32_t done = 0; done < frames; done += 3001) {
        // The last piece is whatever remains. For 110250 frames (2.5 s at 44100 Hz) that is 36
        // pieces of 3001 and one of 2214.
        const int32_t n = std::min(3001, frames - done);
        encoder.Encode({pcm_format::kInt16, rate, channels,
                        pcm.data() + static_cast<size_t>(done) * channels, n, 0});
    }
    // Pieces of 3001 do not line up with encoder frames, so samples can still be waiting here.
    // Without Finish the tail would be missing from the stream and the frame counts and durations
    // would come out short.
    encoder.Finish();
}

std::string Save(TLargeMemoryStream& stream, const std::string& name) {
    const std::string file = TempPath(name);
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before a tool opens it by the returned path. The caller removes the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(stream.Memory()),
               static_cast<std::streamsize>(stream.GetSize()));
    return file;
}

}  // namespace

TEST(AudioEncodersInteropTest, LayerIIIDecodesAtTheAskedRates) {
    // The channel count is listed by hand although GetAudioChannelCount supplies the input, so a
    // wrong mapping from mode to channels shows up in what ffprobe reports.
    const struct {
        int32_t rate;
        uint8_t mode;
        int32_t kbps;
        int channels;
    } cases[] = {{44100, 0, 128, 2}, {32000, 3, 64, 1}, {48000, 1, 192, 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rate);
        const int32_t channels = GetAudioChannelCount(k.mode);
        const int32_t frames = k.rate * 5 / 2;  // 2.5 s
        TMPEGAudioEncoder_EncodeConfig config{};
        config.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer3;
        config.SampleRate = k.rate;
        config.ChannelMode = k.mode;
        config.BitsPerSample = 16;
        config.BitRate = k.kbps * 1000;
        TLargeMemoryStream out;
        {
            // The inner scope destroys the encoder before the stream is saved. The outside library
            // serves one encoder at a time, so it must also be gone before the next case creates
            // its own.
            auto encoder = CreateExternalAudioEncoder(&out, config, kMPGEAdapterLibraryName);
            ASSERT_NE(encoder, nullptr);
            Encode(*encoder, Tones(k.rate, channels, frames), k.rate, channels);
        }
        const std::string file = Save(out, "layer3.mp3");
        // With -t mpg123 decodes the whole file without playing it, and -q leaves only complaints
        // in the output.
        EXPECT_EQ(Shell("mpg123 -q -t '" + file + "'"), "rc=0\n");
        // -xerror makes ffmpeg stop with a failure status at an error, and the null output throws
        // the decoded sound away.
        EXPECT_EQ(Shell("ffmpeg -v error -xerror -i '" + file + "' -f null -"), "rc=0\n");
        EXPECT_EQ(Probe(file, "codec_name,sample_rate,channels,bit_rate"),
                  "codec_name=mp3\nsample_rate=" + std::to_string(k.rate) +
                      "\nchannels=" + std::to_string(k.channels) +
                      "\nbit_rate=" + std::to_string(k.kbps * 1000) + "\nrc=0\n");
        const std::string duration = Probe(file, "duration");
        // The text looks like "duration=2.5...\nrc=0\n": parsing starts after the first '=' and
        // atof stops at the line end. The tolerance leaves room for whole-frame padding, as one
        // frame of 1152 samples lasts 36 ms at 32000 Hz.
        const double seconds = std::atof(duration.c_str() + duration.find('=') + 1);
        EXPECT_NEAR(seconds, 2.5, 0.1) << duration;
        std::remove(file.c_str());
    }
}

TEST(AudioEncodersInteropTest, AC3HasOneFramePer1536SamplesAndDecodes) {
    // The lengths cover a partial last frame (16060 samples make 11 frames), an exact multiple
    // (10752 make 7) and a single sample, which still makes 1.
    const struct {
        int32_t rate;
        uint8_t mode;
        int32_t bitRate;
        int32_t frames;
    } cases[] = {{48000, 0, 192000, 1536 * 10 + 700}, {44100, 3, 96000, 1536 * 7},
                 {32000, 2, 384000, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.rate);
        const int32_t channels = GetAudioChannelCount(k.mode);
        TMPEGAudioEncoder_EncodeConfig config{};
        config.StreamType = MPEGAudioEncoder_StreamType_Dolby_AC3;
        config.SampleRate = k.rate;
        config.ChannelMode = k.mode;
        config.BitsPerSample = 16;
        config.BitRate = k.bitRate;
        TLargeMemoryStream out;
        {
            // Passing the configuration explicitly selects the plug-in whatever back end the build
            // is set up for.
            auto encoder = CreateAudioEncoder(&out, config, {true, ac3_kind::kSoundPlugin});
            Encode(*encoder, Tones(k.rate, channels, k.frames), k.rate, channels);
            // Adding 1535 before the division rounds up, so a started frame counts as a whole one.
            // The count has to be read while the encoder still exists.
            EXPECT_EQ(encoder->GetFrameCount(), (k.frames + 1535) / 1536);
        }
        const std::string file = Save(out, "plugin.ac3");
        // -count_packets makes ffprobe read the file to its end. Each AC-3 frame arrives as one
        // packet, so the packet count checks the encoder's own frame count from outside.
        EXPECT_EQ(Shell("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                      "stream=codec_name,sample_rate,channels,nb_read_packets -of "
                      "default=noprint_wrappers=1 '" + file + "'"),
                  "codec_name=ac3\nsample_rate=" + std::to_string(k.rate) +
                      "\nchannels=" + std::to_string(channels) +
                      "\nnb_read_packets=" + std::to_string((k.frames + 1535) / 1536) + "\nrc=0\n");
        EXPECT_EQ(Shell("ffmpeg -v error -xerror -i '" + file + "' -f null -"), "rc=0\n");
        std::remove(file.c_str());
    }
}
