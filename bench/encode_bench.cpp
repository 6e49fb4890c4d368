// Whole-program encode timings. Modes:
//   encode_bench audio IN.wav OUT.mp2 [--layer 1|2] [--bitrate KBIT]
//                [--mode stereo|joint|dual|mono] [--crc]
// encodes a WAVE file (8- or 16-bit PCM) to MPEG-1 audio layer I/II. The last line printed is
// "frames=N seconds=S": frames written and the encode time in seconds (reading the input,
// encoding and writing the output; the WAVE header and file opening excluded). --layer 3 and
// --ac3 are described in EncodeBenchAudioExt.h.
//   encode_bench video IN.y4m OUT.m2v [--mpeg1] [--cbr KBIT | --vbr AVG,MAX | --vbr2 AVG,MAX |
//                --cq QUALITY] [--gop N] [--bframes M] [--speed NAME] [--threads N] [--pipeline]
//                [--cpu-mask HEX]
// encodes a YUV4MPEG2 4:2:0 clip to an MPEG-1 or MPEG-2 video elementary stream (defaults:
// MPEG-2, 6,000 kbit/s CBR with a 9,000 kbit/s maximum, GOP 15 with 2 B pictures, Normal search,
// one thread). Its last line is "frames=N seconds=S fps=F" (all passes included).
// An output that names one of the inputs (through any link) is refused before anything is
// written. Exit status: 0 done, 1 failed, 2 usage error, 3 the WAVE input's data is cut short.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/wave/WaveByteOrder.h"
#include "Library/wave/WaveFileReader.h"
#ifdef VR_ENCODE_BENCH_VIDEO
#include "bench/EncodeBenchVideo.h"
#endif
#ifdef VR_ENCODE_BENCH_MUX
#include "bench/EncodeBenchMux.h"
#endif
#ifdef VR_ENCODE_BENCH_DEMUX
#include "bench/EncodeBenchDemux.h"
#endif
#ifdef VR_ENCODE_BENCH_AUDIO_EXT
#include "bench/EncodeBenchAudioExt.h"
#endif
#ifdef VR_ENCODE_BENCH_MERGE
#include "bench/EncodeBenchMerge.h"
#endif
#ifdef VR_ENCODE_BENCH_JOB
#include "bench/EncodeBenchJob.h"
#endif

using wave_bytes::GetLE16;
using wave_bytes::GetLE32;

namespace {

// Exit statuses besides 0: 1 a failure (the message says which), 2 a usage error, 3 an input cut
// short (encoded as far as it goes and reported).
constexpr int kExitInputCutShort = 3;

int Usage() {
    std::fprintf(stderr,
                 "usage: encode_bench audio IN.wav OUT.mp2 [--layer 1|2] [--bitrate KBIT]\n"
                 "                          [--mode stereo|joint|dual|mono] [--crc]\n"
                 "       encode_bench audio IN.wav OUT.mp3 --layer 3 [--mpge-lib PATH] ...\n"
                 "       encode_bench audio IN.wav OUT.ac3 --ac3 [--bitrate KBIT] [--mode M]\n"
                 "       encode_bench video IN.y4m OUT.m2v [--mpeg1] [--cbr KBIT | --vbr AVG,MAX |\n"
                 "                          --vbr2 AVG,MAX | --cq QUALITY] [--gop N] [--bframes M]\n"
                 "                          [--speed NAME] [--threads N] [--pipeline]\n"
                 "                          [--cpu-mask HEX]\n"
                 "       encode_bench job PROJECT.vdp OUT.bgr [OUT.wav] [--prefetch BYTES]\n"
                 "                          [--resample-lib]\n"
                 "       encode_bench job-project SOURCE OUT.vdp [--size WxH]\n");
    return 2;
}

int AudioMode(int argc, char** argv) {
    if (argc < 4) return Usage();
#ifdef VR_ENCODE_BENCH_AUDIO_EXT
    if (WantsAudioExt(argc, argv)) return AudioExtMode(argc, argv);
#endif
    const std::string inName = argv[2];
    const std::string outName = argv[3];
    int layer = 2;
    int kbit = 224;
    int mode = -1;
    bool crc = false;
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--layer" && i + 1 < argc) {
            layer = std::atoi(argv[++i]);
        } else if (arg == "--bitrate" && i + 1 < argc) {
            kbit = std::atoi(argv[++i]);
        } else if (arg == "--mode" && i + 1 < argc) {
            const std::string m = argv[++i];
            mode = m == "stereo" ? 0 : m == "joint" ? 1 : m == "dual" ? 2 : m == "mono" ? 3 : -2;
            if (mode == -2) return Usage();
        } else if (arg == "--crc") {
            crc = true;
        } else {
            return Usage();
        }
    }
    if (layer != 1 && layer != 2) return Usage();

    TWaveFileReader reader(Utf8ToWide(inName));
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
    if ((tag != 1 && tag != 0xFFFE) || (bits != 8 && bits != 16) || channels < 1 || channels > 2 ||
        blockAlign != channels * bits / 8) {
        std::fprintf(stderr, "encode_bench: %s is not 8- or 16-bit PCM in one or two channels\n",
                     inName.c_str());
        return 1;
    }
    if (mode < 0) mode = channels == 1 ? 3 : 0;

    TMPEGAudioEncoder_EncodeConfig config{};
    config.StreamType = layer == 1 ? MPEGAudioEncoder_StreamType_MPEG1_Layer1
                                   : MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    // The input rate when the layers support it; otherwise the encoder converts to 48 kHz.
    config.SampleRate = (rate == 32000 || rate == 44100 || rate == 48000) ? rate : 48000;
    config.ChannelMode = static_cast<uint8_t>(mode);
    config.BitsPerSample = 16;
    config.BitRate = kbit * 1000;
    config.CRC = crc;

    TLargeFileStream out(Utf8ToWide(outName), 0, kLargeFileCreate);
    TMPEGAudioEncoder encoder(&out, config);

    constexpr int32_t kBlockFrames = 8192;
    std::vector<uint8_t> block(static_cast<size_t>(kBlockFrames) * blockAlign);
    const auto start = std::chrono::steady_clock::now();
    encoder.Start();
    int64_t position = 0;
    for (;;) {
        const int32_t got =
            reader.ReadData(block.data(), static_cast<int32_t>(block.size()), position);
        const int32_t frames = got / blockAlign;
        if (frames <= 0) break;
        position += static_cast<int64_t>(frames) * blockAlign;
        encoder.Encode(
            TMPEGAudioEncoder_PCMBufferInfo{bits == 8 ? pcm_format::kUInt8 : pcm_format::kInt16,
                                            rate, channels, block.data(), frames, 0});
    }
    encoder.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("audio: %s -> %s, layer %d, %d kbit/s, %d Hz, mode %d%s, %.3f s of input\n",
                inName.c_str(), outName.c_str(), layer, kbit, config.SampleRate, mode,
                crc ? ", CRC" : "", static_cast<double>(position / blockAlign) / rate);
    std::printf("frames=%d seconds=%.3f\n", encoder.GetFrameCount(), seconds);
    if (reader.MissingDataBytes() > 0) {
        std::fprintf(stderr,
                     "encode_bench: %s is cut short: its data chunk lacks %lld bytes (%lld sample "
                     "frames); what is there was encoded\n",
                     inName.c_str(), static_cast<long long>(reader.MissingDataBytes()),
                     static_cast<long long>(reader.MissingSampleFrames()));
        return kExitInputCutShort;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    try {
        if (std::strcmp(argv[1], "audio") == 0) return AudioMode(argc, argv);
#ifdef VR_ENCODE_BENCH_VIDEO
        if (std::strcmp(argv[1], "video") == 0) return VideoMode(argc, argv);
#endif
#ifdef VR_ENCODE_BENCH_DEMUX
        if (std::strcmp(argv[1], "demux") == 0) return DemuxMode(argc, argv);
#endif
#ifdef VR_ENCODE_BENCH_MUX
        if (std::strcmp(argv[1], "mux") == 0) return MuxMode(argc, argv);
        if (std::strcmp(argv[1], "av") == 0) return AVMode(argc, argv);
#endif
#ifdef VR_ENCODE_BENCH_MERGE
        if (std::strcmp(argv[1], "merge") == 0) return MergeMode(argc, argv);
#endif
#ifdef VR_ENCODE_BENCH_JOB
        if (std::strcmp(argv[1], "job") == 0) {
            const int status = JobMode(argc, argv);
            return status == 2 ? Usage() : status;
        }
        if (std::strcmp(argv[1], "job-project") == 0) {
            const int status = JobProjectMode(argc, argv);
            return status == 2 ? Usage() : status;
        }
#endif
    } catch (const std::exception& e) {
        std::fprintf(stderr, "encode_bench: %s\n", e.what());
        return 1;
    }
    return Usage();
}
