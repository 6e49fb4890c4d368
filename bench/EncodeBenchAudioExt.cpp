/*
 * Times the encoding of a 16-bit PCM WAVE file to AC-3 or MPEG layer III. WantsAudioExt tells from
 * the options whether a command line belongs here, and AudioExtMode does the run: it parses the
 * options, checks the input format, then passes blocks of samples from TWaveFileReader to the
 * encoder and prints the frame count and elapsed time. The result is meant as an exit code: 0 for
 * success, 1 for an input that does not fit, 2 for wrong usage.
 */
#include "bench/EncodeBenchAudioExt.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Library/encoders/EncoderFactory.h"
#include "Library/encoders/GogoMPEGAudioEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/wave/WaveByteOrder.h"
#include "Library/wave/WaveFileReader.h"

using wave_bytes::GetLE16;
using wave_bytes::GetLE32;

namespace {

int ExtUsage() {
    std::fprintf(stderr,
                 "usage: encode_bench audio IN.wav OUT.mp3 --layer 3 [--bitrate KBIT]\n"
                 "                          [--mode stereo|joint|dual|mono] [--mpge-lib PATH]\n"
                 "       encode_bench audio IN.wav OUT.ac3 --ac3 [--bitrate KBIT]\n"
                 "                          [--mode stereo|dual|mono]\n");
    return 2;
}

}  // namespace

bool WantsAudioExt(int argc, char** argv) {
    // Options start at index 4, after the program, the command and the two file names.
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ac3") == 0) return true;
        if (std::strcmp(argv[i], "--layer") == 0 && i + 1 < argc &&
            std::strcmp(argv[i + 1], "3") == 0) {
            return true;
        }
    }
    return false;
}

int AudioExtMode(int argc, char** argv) {
    if (argc < 4) return ExtUsage();
    const std::string inName = argv[2];
    const std::string outName = argv[3];
    bool ac3 = false;
    int kbit = 0;
    int mode = -1;
    std::string library = kMPGEAdapterLibraryName;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        // Nothing is stored, since layer III is what runs unless --ac3 is given. Another layer
        // number, like an option lacking its value, falls through to the usage text.
        if (arg == "--layer" && i + 1 < argc && std::strcmp(argv[i + 1], "3") == 0) {
            ++i;
        } else if (arg == "--ac3") {
            ac3 = true;
        } else if (arg == "--bitrate" && i + 1 < argc) {
            kbit = std::atoi(argv[++i]);
        } else if (arg == "--mode" && i + 1 < argc) {
            const std::string m = argv[++i];
            // -2 marks an unknown name and stays distinct from -1, which means that no mode was
            // given and the channel count decides.
            mode = m == "stereo" ? 0 : m == "joint" ? 1 : m == "dual" ? 2 : m == "mono" ? 3 : -2;
            if (mode == -2) return ExtUsage();
        } else if (arg == "--mpge-lib" && i + 1 < argc) {
            library = argv[++i];
        } else {
            return ExtUsage();
        }
    }

    TWaveFileReader reader(Utf8ToWide(inName));
    // The fields read below end at byte 16, so a shorter block would be read past its end.
    if (reader.FormatSize() < 16) {
        std::fprintf(stderr, "encode_bench: %s has no PCM format block\n", inName.c_str());
        return 1;
    }
    const uint8_t* fmt = reader.Format();
    const uint16_t tag = GetLE16(fmt);
    const int channels = GetLE16(fmt + 2);
    const int32_t rate = static_cast<int32_t>(GetLE32(fmt + 4));
    const int blockAlign = GetLE16(fmt + 12);
    const int bits = GetLE16(fmt + 14);
    // Tag 1 is plain PCM and 0xFFFE the extensible form. Requiring blockAlign to be channels * 2
    // limits it to 2 or 4, so the divisions by it below cannot divide by zero.
    if ((tag != 1 && tag != 0xFFFE) || bits != 16 || channels < 1 || channels > 2 ||
        blockAlign != channels * 2 || (rate != 32000 && rate != 44100 && rate != 48000)) {
        std::fprintf(stderr,
                     "encode_bench: %s is not 16-bit PCM in one or two channels at 32, 44.1 or "
                     "48 kHz\n",
                     inName.c_str());
        return 1;
    }
    if (mode < 0) mode = channels == 1 ? 3 : 0;
    // Mono mode and a one-channel input must go together; nothing here mixes channels down or
    // duplicates them.
    if ((mode == 3) != (channels == 1)) {
        std::fprintf(stderr, "encode_bench: --mode does not match the input's channels\n");
        return 1;
    }
    // Also reached when the --bitrate text is not a number, because atoi then returns 0.
    if (kbit == 0) kbit = ac3 ? 192 : 128;

    TMPEGAudioEncoder_EncodeConfig config{};
    config.StreamType = ac3 ? MPEGAudioEncoder_StreamType_Dolby_AC3
                            : MPEGAudioEncoder_StreamType_MPEG1_Layer3;
    config.SampleRate = rate;
    config.ChannelMode = static_cast<uint8_t>(mode);
    config.BitsPerSample = 16;
    config.BitRate = kbit * 1000;

    // Created after the checks, so a rejected input leaves an existing output file untouched.
    // Declared before the encoder, so it is destroyed after it.
    TLargeFileStream out(Utf8ToWide(outName), 0, kLargeFileCreate);
    std::unique_ptr<TMPEGBaseAudioEncoder> encoder =
        ac3 ? CreateAudioEncoder(&out, config) : CreateExternalAudioEncoder(&out, config, library);

    constexpr int32_t kBlockFrames = 8192;
    std::vector<uint8_t> block(static_cast<size_t>(kBlockFrames) * blockAlign);
    // The measured time includes reading the input as well as Start and Finish, but not the
    // creation of the encoder.
    const auto start = std::chrono::steady_clock::now();
    encoder->Start();
    int64_t position = 0;
    for (;;) {
        const int32_t got =
            reader.ReadData(block.data(), static_cast<int32_t>(block.size()), position);
        // Only whole sample frames are encoded, and position advances by just those. If a stereo
        // read returns 10 bytes, 2 frames are used and position moves by 8; the next read gets the
        // 2 bytes left, which make 0 frames, and the loop ends.
        const int32_t frames = got / blockAlign;
        if (frames <= 0) break;
        position += static_cast<int64_t>(frames) * blockAlign;
        encoder->Encode(
            TMPEGAudioEncoder_PCMBufferInfo{pcm_format::kInt16, rate, channels, block.data(),
                                            frames, 0});
    }
    encoder->Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Samples per channel, since blockAlign spans the channels. For layer III, 48000 of them give
    // (48000 + 1151) / 1152 = 42 frames, the last one partly filled.
    const int64_t samples = position / blockAlign;
    // The outside library does not report its frames: layer III counts the frames the input
    // fills (1152 samples each).
    const int64_t frames = ac3 ? encoder->GetFrameCount() : (samples + 1151) / 1152;
    std::printf("audio: %s -> %s, %s, %d kbit/s, %d Hz, mode %d, %.3f s of input\n",
                inName.c_str(), outName.c_str(), ac3 ? "AC-3" : "layer 3", kbit, rate, mode,
                static_cast<double>(samples) / rate);
    // Here seconds is the time the encoding took; the line above gives the playing time of the
    // input, so the two together show the speed.
    std::printf("frames=%lld seconds=%.3f\n", static_cast<long long>(frames), seconds);
    return 0;
}
