// source_bench: opens a source through the reader list (built-in readers and the plug-in files
// found in the registry store and beside this program) and reports it, or writes its frames as
// raw top-down BGR24 or its sound as a WAVE file, timing the reads.
//
//   source_bench info SOURCE [--sequence]
//   source_bench video SOURCE OUT.bgr [--first K] [--count N] [--sequence]
//   source_bench audio SOURCE OUT.wav [--first K] [--count N] [--sequence]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Library/source/FsrvPluginList.h"
#include "Library/source/DSReader.h"
#include "Library/source/SequenceFileReader.h"

namespace {

struct Options {
    std::string mode, source, output;
    int64_t first = 0;
    int64_t count = -1;  // to the end
    bool sequence = false;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: source_bench info SOURCE [--sequence]\n"
                 "       source_bench video SOURCE OUT.bgr [--first K] [--count N] [--sequence]\n"
                 "       source_bench audio SOURCE OUT.wav [--first K] [--count N] [--sequence]\n");
    return 2;
}

bool ParseOptions(int argc, char** argv, Options& options) {
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--sequence") {
            options.sequence = true;
        } else if ((arg == "--first" || arg == "--count") && i + 1 < argc) {
            const int64_t value = std::stoll(argv[++i]);
            if (value < 0) return false;
            (arg == "--first" ? options.first : options.count) = value;
        } else if (arg.rfind("--", 0) == 0) {
            return false;
        } else {
            plain.push_back(arg);
        }
    }
    if (plain.size() < 2) return false;
    options.mode = plain[0];
    options.source = plain[1];
    if (options.mode == "info") return plain.size() == 2;
    if (options.mode != "video" && options.mode != "audio") return false;
    if (plain.size() != 3) return false;
    options.output = plain[2];
    return true;
}

TFsrvFile* OpenSource(const Options& options) {
    TFsrvPluginList& list = FsrvPluginList();
    const int32_t kinds = FSRV_STREAM_VIDEO | FSRV_STREAM_AUDIO;
    if (!options.sequence) return list.OpenFile(options.source, kinds);
    TVFS_FileAccessIdentifier id;
    id.SetNativeFile(options.source);
    return list.OpenByPluginGUID(id, kinds, kSequenceReaderGUID);
}

int32_t FileCount(TFsrvFile* file) {
    int32_t count = 0;
    TFsrv_QueryRequest query{sizeof query, FSRV_QUERY_FILECOUNT, 0, 4, &count, 0};
    return file->Query(query) == FSRV_S_OK ? count : 1;
}

// The settings name of the reader serving the source, or its first file for a sequence.
std::string ReaderKey(TFsrvFile* file) {
    if (file->Item().Class().PluginGUID == kSequenceReaderGUID && !file->Children().empty())
        return file->Children().front()->Item().Name();
    return file->Item().Name();
}

void Info(TFsrvFile* file) {
    const TFsrv_VideoStreamInfo& v = file->VideoInfo();
    const TFsrv_AudioStreamInfo& a = file->AudioInfo();
    std::printf(
        "reader=%s streams=%d size=%dx%d rate=%u/%u frames=%lld audio=%u/%d/%d "
        "samples=%lld files=%d\n",
        ReaderKey(file).c_str(), file->FileInfo().StreamMask, v.Width, v.Height, v.Rate, v.Scale,
        static_cast<long long>(v.FrameCount), a.Scale != 0 ? a.Rate / a.Scale : 0u, a.BitsPerSample,
        a.Channels, static_cast<long long>(a.SampleCount), FileCount(file));
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int Video(TFsrvFile* file, const Options& options) {
    const TFsrv_VideoStreamInfo& v = file->VideoInfo();
    if ((file->FileInfo().StreamMask & FSRV_STREAM_VIDEO) == 0)
        throw Exception("The source has no video.");
    const int64_t last = options.count < 0
                             ? v.FrameCount
                             : std::min(int64_t{v.FrameCount}, options.first + options.count);
    std::ofstream out(options.output, std::ios::binary);
    if (!out) throw Exception("Can not create " + options.output);
    std::vector<uint8_t> picture(size_t(v.Width) * size_t(v.Height) * 3);
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    for (int64_t f = options.first; f < last; ++f, ++frames) {
        TFsrv_VideoReadRequest request{sizeof request, f, picture.data(), v.Width * 3};
        if (file->ReadData(FSRV_STREAM_VIDEO, &request) != FSRV_S_OK)
            throw Exception("Frame " + std::to_string(f) + " can not be read.");
        out.write(reinterpret_cast<const char*>(picture.data()), std::streamsize(picture.size()));
    }
    const double seconds = Seconds(start);
    if (!out.flush()) throw Exception("Can not write " + options.output);
    std::printf("frames=%lld seconds=%.3f fps=%.1f\n", static_cast<long long>(frames), seconds,
                seconds > 0 ? double(frames) / seconds : 0.0);
    return 0;
}

void PutLE(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xFF);
}

int Audio(TFsrvFile* file, const Options& options) {
    const TFsrv_AudioStreamInfo& a = file->AudioInfo();
    if ((file->FileInfo().StreamMask & FSRV_STREAM_AUDIO) == 0 || a.BlockAlign <= 0)
        throw Exception("The source has no sound.");
    const int64_t last = options.count < 0
                             ? a.SampleCount
                             : std::min(int64_t{a.SampleCount}, options.first + options.count);
    std::ofstream out(options.output, std::ios::binary);
    if (!out) throw Exception("Can not create " + options.output);
    out.write(std::string(44, '\0').data(), 44);  // the header, once the length is known
    constexpr int32_t kChunk = 65536;
    std::vector<uint8_t> buffer(size_t(kChunk) * size_t(a.BlockAlign));
    const auto start = std::chrono::steady_clock::now();
    int64_t position = options.first, samples = 0;
    while (position < last) {
        TFsrv_AudioReadRequest request{sizeof request,
                                       position,
                                       int32_t(std::min<int64_t>(kChunk, last - position)),
                                       0,
                                       int32_t(buffer.size()),
                                       buffer.data()};
        if (file->ReadData(FSRV_STREAM_AUDIO, &request) != FSRV_S_OK || request.Result <= 0)
            throw Exception("Samples from " + std::to_string(position) + " can not be read.");
        out.write(reinterpret_cast<const char*>(buffer.data()),
                  std::streamsize(int64_t(request.Result) * a.BlockAlign));
        position += request.Result;
        samples += request.Result;
    }
    const double seconds = Seconds(start);
    const uint64_t dataBytes = uint64_t(samples) * uint64_t(a.BlockAlign);
    if (dataBytes > 0xFFFFFFFFu - 36) throw Exception("The sound is too long for a WAVE file.");
    const uint32_t rate = a.Scale != 0 ? a.Rate / a.Scale : a.Rate;
    std::string header = "RIFF";
    PutLE(header, uint32_t(36 + dataBytes), 4);
    header += "WAVEfmt ";
    PutLE(header, 16, 4);
    PutLE(header, 1, 2);  // PCM
    PutLE(header, uint32_t(a.Channels), 2);
    PutLE(header, rate, 4);
    PutLE(header, rate * uint32_t(a.BlockAlign), 4);
    PutLE(header, uint32_t(a.BlockAlign), 2);
    PutLE(header, uint32_t(a.BitsPerSample), 2);
    header += "data";
    PutLE(header, uint32_t(dataBytes), 4);
    out.seekp(0);
    out.write(header.data(), std::streamsize(header.size()));
    if (!out.flush()) throw Exception("Can not write " + options.output);
    std::printf("samples=%lld seconds=%.3f sps=%.1f\n", static_cast<long long>(samples), seconds,
                seconds > 0 ? double(samples) / seconds : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        if (!ParseOptions(argc, argv, options)) return Usage();
    } catch (const std::exception&) {
        return Usage();
    }
    try {
        RegisterSourceReaders();
        RegisterDirectShowReaders();
        TFsrvFile* file = OpenSource(options);
        int result = 0;
        if (options.mode == "info")
            Info(file);
        else if (options.mode == "video")
            result = Video(file, options);
        else
            result = Audio(file, options);
        FsrvPluginList().Close(file);
        return result;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "source_bench: %s\n", e.what());
        return 1;
    }
}
