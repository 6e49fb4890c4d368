// encode_bench mux and av: existing streams, or the video and layer II encoders, through the
// system encoder into one MPEG-1 system, VideoCD, MPEG-2 program or SuperVideoCD stream.
#include "bench/EncodeBenchMux.h"
#include "bench/EncodeBenchVideo.h"
#include "bench/Y4MReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Library/audio/MPEGAudioEncoder.h"
#include "Library/base/CPUFeatures.h"
#include "Library/core/FrameRate.h"
#include "Library/mux/SystemEncoder.h"
#include "Library/stream/LargeFileStream.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/VideoEncoder.h"
#include "Library/wave/WaveByteOrder.h"
#include "Library/wave/WaveFileReader.h"
#include "Library/wave/WaveToLinearPCMStreamConvertor.h"
#include "platform/win32/Windows.h"
#include "resample/Resample.h"

using wave_bytes::GetLE16;
using wave_bytes::GetLE32;

namespace {

// Opened for reading, others may read too.
constexpr uint16_t kReadShared = 0x20;

// A --type value: a name or a stream type number; -1 when unknown.
int ParseType(const std::string& text, bool numbersAllowed) {
    // MuxMode lets a number through and AVMode does not. Only a single digit from 0 to 8 counts as
    // one: "5" gives 5, while "9" and "12" give -1.
    if (text == "mpeg1") return MPEGSystemEncoder_StreamType_MPEG1;
    if (text == "vcd") return MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
    if (text == "mpeg2") return MPEGSystemEncoder_StreamType_MPEG2_Program;
    if (text == "svcd") return MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
    if (numbersAllowed && text.size() == 1 && text[0] >= '0' && text[0] <= '8') return text[0] - '0';
    return -1;
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 16-bit interleaved PCM of a WAVE file, converted by the Resample library when the rate, width
// or channel count differ from what is asked.
struct TPCM {
    int32_t Rate = 0;
    int32_t Channels = 0;
    // Sample frame n starts at index n * Channels, and the number of sample frames is the size
    // divided by Channels.
    std::vector<int16_t> Samples;
};

// A wanted rate or channel count of 0 keeps the file's own value. The whole file is held in
// memory; it is copied as it stands when nothing differs, and otherwise pushed through the
// resampler and then drained.
TPCM ReadPCM(const std::string& name, int32_t wantRate, int32_t wantChannels) {
    TWaveFileReader reader(Utf8ToWide(name));
    // The fields read below end at byte 16, the bit depth being the two bytes at offset 14.
    if (reader.FormatSize() < 16) throw std::runtime_error(name + " has no PCM format block");
    const uint8_t* fmt = reader.Format();
    const int tag = GetLE16(fmt);
    const int channels = GetLE16(fmt + 2);
    const int32_t rate = static_cast<int32_t>(GetLE32(fmt + 4));
    const int bits = GetLE16(fmt + 14);
    // Tag 1 is plain PCM and 0xFFFE the extensible format, whose first 16 bytes have the same
    // layout.
    if ((tag != 1 && tag != 0xFFFE) || (bits != 8 && bits != 16) || channels < 1 || channels > 2)
        throw std::runtime_error(name + " is not 8- or 16-bit PCM in one or two channels");
    std::vector<uint8_t> raw(static_cast<size_t>(reader.DataSize()));
    const int32_t got = reader.ReadData(raw.data(), static_cast<int32_t>(raw.size()), 0);
    // Trims the buffer to what was really read; a negative result counts as no data.
    raw.resize(static_cast<size_t>(std::max(got, 0)));
    if (wantRate == 0) wantRate = rate;
    if (wantChannels == 0) wantChannels = channels;

    TPCM pcm;
    pcm.Rate = wantRate;
    pcm.Channels = wantChannels;
    // The width is tested too, so an 8-bit file goes through the resampler even when its rate and
    // channels already fit.
    if (rate == wantRate && channels == wantChannels && bits == 16) {
        pcm.Samples.resize(raw.size() / 2);
        // The length comes from the sample count, not from raw, so an odd last byte is left out
        // and the copy never runs past Samples.
        std::memcpy(pcm.Samples.data(), raw.data(), pcm.Samples.size() * 2);
        return pcm;
    }
    HMODULE lib = LoadLibraryA("Resample.dll");
    if (!lib) throw std::runtime_error("cannot load libResample.so");
    // decltype takes only the function's type from the header; the address comes from the library
    // loaded at run time, so the program needs no link to it.
    auto init = reinterpret_cast<decltype(&InitFilter)>(GetProcAddress(lib, "InitFilter"));
    auto flow = reinterpret_cast<decltype(&Flow)>(GetProcAddress(lib, "Flow"));
    auto drain = reinterpret_cast<decltype(&Drain)>(GetProcAddress(lib, "Drain"));
    auto stop = reinterpret_cast<decltype(&Stop)>(GetProcAddress(lib, "Stop"));
    if (!init || !flow || !drain || !stop) throw std::runtime_error("libResample.so lacks exports");
    ResampleFilterHandle handle{};
    // The source format comes first, then the wanted one, whose width is fixed at 16 bits because
    // Samples holds int16_t.
    const ResampleFormatParams params{rate, bits, channels, wantRate, 16, wantChannels, 1};
    if (init(&handle, &params, nullptr) != 0) throw std::runtime_error("resampler refused format");
    std::vector<uint8_t> out(1 << 16);
    size_t offset = 0;
    std::vector<uint8_t> converted;
    while (offset < raw.size()) {
        // Both counts work in two directions: they go in as the bytes offered and the room in out,
        // and come back as the bytes consumed and produced. They must therefore be set again
        // before each call.
        int32_t in = static_cast<int32_t>(std::min<size_t>(raw.size() - offset, 8192));
        int32_t produced = static_cast<int32_t>(out.size());
        if (flow(&handle, raw.data() + offset, &in, out.data(), &produced) != 0)
            throw std::runtime_error("resampler failed");
        // Moves on by what was consumed, not by what was offered, so input the resampler left over
        // is offered again in the next call.
        offset += static_cast<size_t>(in);
        converted.insert(converted.end(), out.begin(), out.begin() + produced);
        // A call that neither takes nor gives anything would repeat without end.
        if (in == 0 && produced == 0) break;
    }
    // The filter can still hold sound after the last input. It is fetched until a call produces
    // nothing; without this step the end of the sound would be lost.
    for (;;) {
        int32_t produced = static_cast<int32_t>(out.size());
        if (drain(&handle, out.data(), &produced) != 0 || produced == 0) break;
        converted.insert(converted.end(), out.begin(), out.begin() + produced);
    }
    stop(&handle);
    pcm.Samples.resize(converted.size() / 2);
    std::memcpy(pcm.Samples.data(), converted.data(), pcm.Samples.size() * 2);
    return pcm;
}

}  // namespace

// Shared by both modes; the result is the exit code, so callers return it directly.
int MuxUsage() {
    std::fprintf(stderr,
                 "usage: encode_bench mux OUT.mpg --type mpeg1|vcd|mpeg2|svcd|0..8 --video V.m2v"
                 " [--audio A.mp2]... [--ac3 B.ac3] [--lpcm C.wav] [--after]\n"
                 "       encode_bench av IN.y4m IN.wav OUT.mpg --type mpeg1|vcd|mpeg2|svcd"
                 " [--cbr KBIT | --vbr AVG,MAX | --vbr2 AVG,MAX | --cq Q] [--gop N]\n"
                 "                          [--bframes M] [--speed NAME] [--threads N]"
                 " [--pipeline] [--cpu-mask HEX] [--audio-kbit N] [--after]\n");
    return 2;
}

// Each input option adds one stream, and the streams reach the encoder in the order of the command
// line. Nothing is opened or created until all arguments have been accepted.
int MuxMode(int argc, char** argv) {
    if (argc < 3) return MuxUsage();
    const std::string outName = argv[2];
    int type = -1;
    bool after = false;
    struct TInput {
        uint8_t Kind;
        std::string Name;
    };
    std::vector<TInput> inputs;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches none of the branches below and ends
        // in the usage text.
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            type = ParseType(argv[++i], true);
        } else if (arg == "--video" && hasValue) {
            inputs.push_back({stream_kind::kMPEGVideo, argv[++i]});
        } else if (arg == "--audio" && hasValue) {
            inputs.push_back({stream_kind::kMPEGAudio, argv[++i]});
        } else if (arg == "--ac3" && hasValue) {
            inputs.push_back({stream_kind::kDolbyAC3, argv[++i]});
        } else if (arg == "--lpcm" && hasValue) {
            inputs.push_back({stream_kind::kLinearPCM, argv[++i]});
        } else if (arg == "--after") {
            after = true;
        } else {
            return MuxUsage();
        }
    }
    if (type < 0 || inputs.empty()) return MuxUsage();

    // These two lists own the sources, while the encoder is given bare pointers. They are declared
    // outside the encoder's block so that they outlive it, and they hold unique_ptrs so that the
    // objects stay in place when a list grows. waves comes after files and is thus destroyed
    // first, as each convertor is built on a stream in files.
    std::vector<std::unique_ptr<TLargeRandomStream>> files;
    std::vector<std::unique_ptr<TWaveFileToLinearPCMStreamConvertor>> waves;
    TMPEGSystemEncoder_EncodeConfig config;
    InitSystemEncoderConfig(config);
    config.StreamType = static_cast<uint8_t>(type);
    config.MultiplexAfterEncoding = after;
    TLargeFileStream out(Utf8ToWide(outName), 0, kLargeFileCreate);

    const auto start = std::chrono::steady_clock::now();
    int64_t bytes = 0;
    {
        // The inner block ends the encoder's life before the time is taken, so its destructor is
        // part of the measured seconds, and out is still alive then.
        TMPEGSystemEncoder encoder(&out, config);
        for (const TInput& input : inputs) {
            files.push_back(GetLargeFileStreamClass().Create(Utf8ToWide(input.Name), 0, kReadShared));
            TLargeRandomStream* source = files.back().get();
            // A WAVE file goes in through a convertor that presents it as a linear PCM stream; the
            // other kinds are read directly from their files.
            if (input.Kind == stream_kind::kLinearPCM) {
                waves.push_back(std::make_unique<TWaveFileToLinearPCMStreamConvertor>(*source));
                source = waves.back().get();
            }
            TMPEGSystemEncoder_StreamInfo info{input.Kind, 0, 0};
            encoder.AddSourceStream(info, source);
        }
        encoder.Finish();
        // Read after Finish, when the output is complete, and before the block ends, because the
        // encoder is gone after that.
        bytes = encoder.GetOutputSize();
    }
    const double seconds = Seconds(start);
    std::printf("mux: %zu streams -> %s, type %d%s\n", inputs.size(), outName.c_str(), type,
                after ? ", after encoding" : "");
    std::printf("bytes=%lld seconds=%.3f\n", static_cast<long long>(bytes), seconds);
    return 0;
}

// Fits the settings to the clip and the disc type, loads all the sound, runs any analysis passes
// over the pictures and then feeds pictures and sound in turn to two encoders under one system
// encoder.
int AVMode(int argc, char** argv) {
    if (argc < 5) return MuxUsage();
    const std::string videoName = argv[2];
    const std::string audioName = argv[3];
    const std::string outName = argv[4];
    int type = -1;
    bool after = false;
    int32_t audioKbit = 224;
    TMPEGVideoEncoder_EncodeConfig vc;
    std::copy(kDefaultIntraMatrix, kDefaultIntraMatrix + 64, vc.QuantizeMatrix_Intra);
    std::fill(vc.QuantizeMatrix_NonIntra, vc.QuantizeMatrix_NonIntra + 64, uint8_t{16});
    TVideoBenchOptions options;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--type" && hasValue) {
            type = ParseType(argv[++i], false);
        } else if (arg == "--audio-kbit" && hasValue) {
            audioKbit = std::atoi(argv[++i]);
        } else if (arg == "--after") {
            after = true;
        } else if (TakeVideoOption(argc, argv, i, vc, options) != 1) {
            // Both other results lead here: 0 for an option that is unknown or lacks its value,
            // and -1 for a value that does not parse.
            return MuxUsage();
        }
    }
    const int32_t gop = options.Gop, bframes = options.BFrames;
    const bool rateGiven = options.RateGiven;
    int32_t manualAverage = options.ManualAverage;
    // There must be fewer B pictures than pictures in the GOP, which ApplyGop relies on: 15 with 2
    // is accepted, 3 with 3 is not.
    if (type < 0 || gop < 1 || bframes < 0 || bframes >= gop) return MuxUsage();
    const bool vcd = type == MPEGSystemEncoder_StreamType_MPEG1_VideoCD;
    const bool svcd = type == MPEGSystemEncoder_StreamType_MPEG2_SuperVideoCD_VBR;
    const bool mpeg1 = type == MPEGSystemEncoder_StreamType_MPEG1 || vcd;

    std::ifstream in(videoName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + videoName);
    const TY4MHeader h = ReadY4MHeader(in);
    ApplyClip(vc, h, mpeg1);
    if (vcd || svcd) {
        const int32_t width = vcd ? 352 : 480;
        // The height alone decides between the two picture sizes. A 352x288 clip passes as
        // VideoCD, while a height that is neither 288 nor 576 is measured against the 240 or 480
        // line size.
        const bool pal = h.Height == 288 || h.Height == 576;
        const int32_t height = vcd ? (pal ? 288 : 240) : (pal ? 576 : 480);
        if (h.Width != width || h.Height != height) {
            std::fprintf(stderr, "encode_bench: %s needs %dx%d pictures\n", vcd ? "vcd" : "svcd",
                         width, height);
            return 1;
        }
        if (vcd) {
            // The VideoCD rate is fixed below, so a rate option is refused rather than silently
            // replaced.
            if (rateGiven) return MuxUsage();
            vc.RateControlMode = MPEGVideoEncoder_RateControlMode_CBR;
            vc.AvgBitRate = vc.MaxBitRate = 1150000;
            vc.VBVBufferSize = 40960;
            // Replaces the value ApplyClip set for MPEG-1, so this block has to stay after that
            // call.
            vc.AspectRatio = pal ? 8 : 12;
        } else {
            if (!rateGiven) {
                // Without a rate option the stream is manual VBR; manualAverage makes the first
                // picture carry the 2000000 bit/s average.
                vc.RateControlMode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
                vc.AvgBitRate = 2000000;
                manualAverage = 2000000;
            }
            // The maximum is capped first because the average is then held below it: --vbr
            // 2000,4000 ends as 2000000 and 2500000, and --vbr2 3000,4000 as 2500000 for both.
            vc.MaxBitRate = std::min(vc.MaxBitRate, 2500000);
            vc.AvgBitRate = std::min(vc.AvgBitRate, vc.MaxBitRate);
            vc.VBVBufferSize = 112 * 1024;
            vc.SuperVideoCD = true;
        }
    } else if (!rateGiven) {
        // The plain stream types default to a constant-size budget by setting average and maximum
        // to the same rate.
        vc.AvgBitRate = vc.MaxBitRate = mpeg1 ? 1800000 : 6000000;
    }
    ApplyGop(vc, gop, bframes);

    const auto start = std::chrono::steady_clock::now();
    // VideoCD and SuperVideoCD audio is 44.1 kHz stereo; otherwise a layer II rate.
    TPCM pcm = ReadPCM(audioName, vcd || svcd ? 44100 : 0, vcd || svcd ? 2 : 0);
    // Any other rate is converted from the file again, not from the samples in hand: a 22050 Hz
    // file ends up at 48000 Hz with its channel count kept. The disc types already asked for 44100
    // and never get here.
    if (pcm.Rate != 32000 && pcm.Rate != 44100 && pcm.Rate != 48000)
        pcm = ReadPCM(audioName, 48000, pcm.Channels);
    TMPEGAudioEncoder_EncodeConfig ac{};
    ac.StreamType = MPEGAudioEncoder_StreamType_MPEG1_Layer2;
    ac.SampleRate = pcm.Rate;
    ac.ChannelMode = pcm.Channels == 1 ? 3 : 0;
    ac.BitsPerSample = 16;
    ac.BitRate = audioKbit * 1000;

    TMPEGSystemEncoder_EncodeConfig sc;
    InitSystemEncoderConfig(sc);
    sc.StreamType = static_cast<uint8_t>(type);
    sc.MultiplexAfterEncoding = after;
    TLargeFileStream out(Utf8ToWide(outName), 0, kLargeFileCreate);
    // Declared after out, so it is destroyed before the stream it writes to.
    TMPEGSystemEncoder system(&out, sc);
    TMPEGSystemEncoder_StreamInfo videoInfo{stream_kind::kMPEGVideo, 0, 0};
    // The pointers video and audio stay in use below for feeding data, but starting and finishing
    // go through system, which has both encoders by then.
    auto* video = new TMPEGVideoEncoder(system.AddStream(videoInfo), vc);
    system.AddEncoder(video);
    video->SetPreviewLimit(1);
    TMPEGSystemEncoder_StreamInfo audioInfo{stream_kind::kMPEGAudio, 0, 0};
    auto* audio = new TMPEGAudioEncoder(system.AddStream(audioInfo), ac);
    system.AddEncoder(audio);

    const size_t lumaSize = static_cast<size_t>(h.Width) * h.Height;
    // One luma plane and two chroma planes of a quarter of its size: 352x240 gives 84480 + 2 *
    // 21120 = 126720 bytes.
    std::vector<uint8_t> frame(lumaSize + 2 * (lumaSize / 4));
    TMPEGVideoEncoder_Image image;
    image.Format = image_format::kYUV420;
    image.Width = h.Width;
    image.Height = h.Height;
    image.Pitch = h.Width;
    // image points into frame, so each ReadFrame changes what it shows without setting it again.
    // This holds only while frame keeps its storage.
    image.Data = frame.data();
    // The header has just been read, so this is the start of the first picture, to which every
    // pass returns.
    const auto dataStart = in.tellg();
    // The encoder is asked again after each pass, and each pass reads the clip from its first
    // picture to its last.
    while (video->NeedsAnalysisPass()) {
        video->StartAnalysisPass();
        // The read that ended the previous pass left the stream in a failed state, in which seekg
        // would do nothing.
        in.clear();
        in.seekg(dataStart);
        while (ReadFrame(in, frame)) video->AnalyzeImage(image);
        video->FinishAnalysisPass();
    }
    in.clear();
    in.seekg(dataStart);

    // Comes after the analysis passes and before the first picture or sample is encoded.
    system.Start();
    const int64_t totalFrames = static_cast<int64_t>(pcm.Samples.size()) / pcm.Channels;
    int64_t fed = 0;
    int32_t frames = 0;
    // Hands over the samples from fed up to the given sample frame. The target is cut to the
    // length of the sound, and one already reached does nothing, so a clip longer than its sound
    // needs no special case.
    const auto feedAudioUntil = [&](int64_t sampleFrame) {
        sampleFrame = std::min(sampleFrame, totalFrames);
        if (sampleFrame <= fed) return;
        // The pointer steps in single samples, hence the factor Channels, while the count is in
        // sample frames.
        audio->Encode(TMPEGAudioEncoder_PCMBufferInfo{
            pcm_format::kInt16, pcm.Rate, pcm.Channels,
            pcm.Samples.data() + fed * pcm.Channels, static_cast<int32_t>(sampleFrame - fed), 0});
        fed = sampleFrame;
    };
    while (ReadFrame(in, frame)) {
        // The rate change is put into a copy, so image stays free of it and the later pictures
        // carry none.
        TMPEGVideoEncoder_Image picture = image;
        if (frames == 0 && manualAverage > 0) {
            picture.RateChange = 1;
            picture.RateChangeMode = 0;
            picture.RateChangeBitRate = manualAverage;
        }
        video->EncodeImage(picture);
        ++frames;
        // Keeps the sound level with the end of the picture just encoded: at 25 pictures a second
        // and 48000 Hz the first one brings 1920 sample frames. The target is worked out from the
        // total picture count, so rounding does not add up; at 30000/1001 and 44100 Hz the targets
        // are 1471, then 2942. The cast makes the product 64 bits wide.
        feedAudioUntil(static_cast<int64_t>(frames) * h.RateDen * pcm.Rate / h.RateNum);
    }
    // Sound that lasts longer than the pictures is still encoded to its end.
    feedAudioUntil(totalFrames);
    system.Finish();
    // Taken after Finish, so the closing work counts; the start was before the sound was loaded.
    const double seconds = Seconds(start);
    std::printf("av: %s + %s -> %s, type %d, %dx%d, %d kbit/s video, %d kbit/s audio at %d Hz,"
                " underflows %d\n",
                videoName.c_str(), audioName.c_str(), outName.c_str(), type, h.Width, h.Height,
                vc.MaxBitRate / 1000, audioKbit, pcm.Rate, system.GetUnderflowCount());
    std::printf("frames=%d seconds=%.3f fps=%.2f\n", frames, seconds,
                seconds > 0 ? frames / seconds : 0.0);
    return 0;
}
