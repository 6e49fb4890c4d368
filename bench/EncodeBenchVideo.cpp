// encode_bench video: a YUV4MPEG2 4:2:0 clip through the video encoder into an elementary stream.
#include "bench/EncodeBenchVideo.h"
#include "bench/Y4MReader.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/base/CPUFeatures.h"
#include "Library/core/FrameRate.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/VideoEncoder.h"

namespace {

// Both numbers are required: "4000,8000" passes, "4000" alone does not.
bool ParsePair(const char* text, int32_t& a, int32_t& b) {
    return std::sscanf(text, "%d,%d", &a, &b) == 2;
}

}  // namespace

// The position in the table is the enum value, so the names must stay in the enum's order. Case
// matters, and speed is left unchanged when no name fits.
bool ParseSpeed(const std::string& name, TMPEGVideoEncoder_MotionSearchSpeed& speed) {
    static const char* const kNames[] = {"Fast",           "FastWide",         "Normal",
                                         "Slow",           "HighCQ",           "MotionEstimate",
                                         "TelescopicSearch", "MultiLayerSearch"};
    for (size_t i = 0; i < sizeof(kNames) / sizeof(kNames[0]); ++i) {
        if (name == kNames[i]) {
            speed = static_cast<TMPEGVideoEncoder_MotionSearchSpeed>(i);
            return true;
        }
    }
    return false;
}

// Returns 1 when the option was taken, 0 when it is unknown or lacks its value, and -1 when the
// value does not parse. On taking a value it moves i onto it, so the caller's own ++i lands on the
// next option.
int TakeVideoOption(int argc, char** argv, int& i, TMPEGVideoEncoder_EncodeConfig& config,
                    TVideoBenchOptions& options) {
    const std::string arg = argv[i];
    // The only option here without a value; it is tested before the check for a following argument
    // so that it may stand last.
    if (arg == "--pipeline") {
        config.EnableVideoPipeline = true;
        return 1;
    }
    if (i + 1 >= argc) return 0;
    int32_t a = 0, b = 0;
    if (arg == "--cbr") {
        config.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
        // Rates are given in kbit/s and stored in bit/s: 6000 becomes 6000000.
        config.AvgBitRate = config.MaxBitRate = std::atoi(argv[++i]) * 1000;
        options.RateGiven = true;
    } else if (arg == "--vbr" || arg == "--vbr2") {
        // "--vbr 4000,8000" gives an average of 4000000, a maximum of 8000000 and a ManualAverage
        // of 4000000. "--vbr2" sets ManualAverage to 0, so no rate change is put on the first
        // picture.
        if (!ParsePair(argv[++i], a, b)) return -1;
        config.RateControlMode = arg == "--vbr" ? MPEGVideoEncoder_RateControlMode_VBR_Manual
                                                : MPEGVideoEncoder_RateControlMode_VBR_2PASS;
        config.AvgBitRate = a * 1000;
        config.MaxBitRate = b * 1000;
        // Manual VBR starts at its maximum; the first picture's rate change sets the average.
        options.ManualAverage = arg == "--vbr" ? a * 1000 : 0;
        options.RateGiven = true;
    } else if (arg == "--cq") {
        config.RateControlMode = MPEGVideoEncoder_RateControlMode_CQ;
        config.Quality = std::atof(argv[++i]);
        config.AvgBitRate = -1;
        options.RateGiven = true;
    } else if (arg == "--gop") {
        options.Gop = std::atoi(argv[++i]);
    } else if (arg == "--bframes") {
        options.BFrames = std::atoi(argv[++i]);
    } else if (arg == "--speed") {
        if (!ParseSpeed(argv[++i], config.MotionSearchSpeed)) return -1;
    } else if (arg == "--threads") {
        config.AnalyzeThreadCount = std::atoi(argv[++i]);
    } else if (arg == "--cpu-mask") {
        // Acts at once and outside config. The text is read as hexadecimal and only its low eight
        // bits are kept: 1F gives 31.
        SetCPUFeatures(static_cast<uint8_t>(std::strtoul(argv[++i], nullptr, 16)));
    } else {
        return 0;
    }
    return 1;
}

// Sets the fields that follow from the clip and the stream type. It overwrites what they held, so
// callers run it after the options and before their own adjustments.
void ApplyClip(TMPEGVideoEncoder_EncodeConfig& config, const TY4MHeader& h, bool mpeg1) {
    config.StreamType = mpeg1 ? MPEGVideoEncoder_StreamType_MPEG1 : MPEGVideoEncoder_StreamType_MPEG2;
    config.Width = h.Width;
    config.Height = h.Height;
    // The rate is a fraction, so 30000/1001 is looked up as about 29.97; the config stores the
    // code found, not the rate.
    config.FrameRate = static_cast<int32_t>(
        FindFrameRateCode(static_cast<long double>(h.RateNum) / h.RateDen));
    // An interlaced clip is coded as interlaced only for MPEG-2; MPEG-1 takes the progressive mode
    // whatever the header says.
    config.VideoEncodeMode = h.Interlaced && !mpeg1 ? MPEGVideoEncoder_VideoEncodeMode_Interlace
                                                    : MPEGVideoEncoder_VideoEncodeMode_Progressive;
    config.TopFieldFirst = h.TopFieldFirst;
    config.AspectRatio = mpeg1 ? 1 : 2;
}

void ApplyGop(TMPEGVideoEncoder_EncodeConfig& config, int32_t gop, int32_t bframes) {
    // GOP of N pictures with M B pictures between anchors: I + P anchors, each followed by M.
    config.GOP_I_FrameCount = 1;
    config.GOP_B_FrameCount = bframes;
    // 15 pictures with 2 B pictures give 15 / 3 - 1 = 4 P pictures, and (1 + 4) * 3 = 15 again. A
    // length that does not divide is rounded down: 16 with 2 also gives 15.
    config.GOP_P_FrameCount = std::max(gop / (bframes + 1) - 1, 0);
}

int VideoUsage() {
    std::fprintf(stderr,
                 "usage: encode_bench video IN.y4m OUT.m2v [--mpeg1] [--cbr KBIT | --vbr AVG,MAX |"
                 " --vbr2 AVG,MAX | --cq QUALITY]\n"
                 "                          [--gop N] [--bframes M] [--speed NAME] [--threads N]"
                 " [--pipeline] [--cpu-mask HEX] [--log]\n");
    return 2;
}

// Prepares the settings in layers, first defaults, then options, then the clip and the GOP, and
// only then creates the encoder from them. The pictures are read once for each analysis pass and
// once more for encoding.
int VideoMode(int argc, char** argv) {
    if (argc < 4) return VideoUsage();
    const std::string inName = argv[2];
    const std::string outName = argv[3];
    TMPEGVideoEncoder_EncodeConfig config;
    // Set before the options are read, so a rate option replaces these values and its absence
    // leaves them in force.
    config.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
    config.AvgBitRate = 6000000;
    config.MaxBitRate = 9000000;
    // The standard's matrices, as the settings model fills them in (0 would mean 255).
    std::copy(kDefaultIntraMatrix, kDefaultIntraMatrix + 64, config.QuantizeMatrix_Intra);
    std::fill(config.QuantizeMatrix_NonIntra, config.QuantizeMatrix_NonIntra + 64, uint8_t{16});
    TVideoBenchOptions options;
    bool mpeg1 = false;
    bool log = false;  // the encoder's log on standard error
    for (int i = 4; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mpeg1") {
            mpeg1 = true;
        } else if (arg == "--log") {
            log = true;
        } else if (TakeVideoOption(argc, argv, i, config, options) != 1) {
            return VideoUsage();
        }
    }
    const int32_t gop = options.Gop, bframes = options.BFrames;
    const int32_t manualAverage = options.ManualAverage;
    // Checked after the loop because --gop and --bframes may come in either order.
    if (gop < 1 || bframes < 0 || bframes >= gop) return VideoUsage();

    std::ifstream in(inName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + inName);
    const TY4MHeader h = ReadY4MHeader(in);
    ApplyClip(config, h, mpeg1);
    ApplyGop(config, gop, bframes);

    TLargeFileStream out(Utf8ToWide(outName), 0, kLargeFileCreate);
    // out is declared first and so outlives the encoder that writes to it.
    TMPEGVideoEncoder encoder(&out, config);
    encoder.SetPreviewLimit(1);
    if (log) {
        encoder.OnLog = [](TMPEGBaseEncoder*, const WideString& line) {
            std::fprintf(stderr, "%s\n", WideToUtf8(line).c_str());
        };
    }

    const size_t lumaSize = static_cast<size_t>(h.Width) * h.Height;
    // Room for one 4:2:0 picture: 720x480 takes 345600 + 2 * 86400 = 518400 bytes.
    std::vector<uint8_t> frame(lumaSize + 2 * (lumaSize / 4));
    TMPEGVideoEncoder_Image image;
    image.Format = image_format::kYUV420;
    image.Width = h.Width;
    image.Height = h.Height;
    image.Pitch = h.Width;
    image.Data = frame.data();

    // The clock starts before the analysis passes, so the speed printed for a two-pass run
    // includes them.
    const auto start = std::chrono::steady_clock::now();
    int32_t frames = 0;
    const auto dataStart = in.tellg();
    while (encoder.NeedsAnalysisPass()) {
        encoder.StartAnalysisPass();
        // Reaching the end of the clip leaves the failure flag set, and seekg fails until it is
        // cleared.
        in.clear();
        in.seekg(dataStart);
        while (ReadFrame(in, frame)) encoder.AnalyzeImage(image);
        encoder.FinishAnalysisPass();
    }
    // Rewinds for the encoding run; when no analysis pass was needed the position is already
    // there.
    in.clear();
    in.seekg(dataStart);
    encoder.Start();
    while (ReadFrame(in, frame)) {
        TMPEGVideoEncoder_Image picture = image;
        // Only the first picture asks for the manual VBR average, and it does so in a copy that
        // leaves image as it was.
        if (frames == 0 && manualAverage > 0) {
            picture.RateChange = 1;
            picture.RateChangeMode = 0;
            picture.RateChangeBitRate = manualAverage;
        }
        encoder.EncodeImage(picture);
        ++frames;
    }
    // Comes before the time is taken, so pictures the encoder still holds are counted in the
    // seconds.
    encoder.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("video: %s -> %s, %dx%d, %s, %d kbit/s\n", inName.c_str(), outName.c_str(),
                h.Width, h.Height, mpeg1 ? "MPEG-1" : "MPEG-2", config.AvgBitRate / 1000);
    std::printf("frames=%d seconds=%.3f fps=%.2f\n", frames, seconds,
                seconds > 0 ? frames / seconds : 0.0);
    return 0;
}
