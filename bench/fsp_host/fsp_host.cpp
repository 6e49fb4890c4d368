// fsp_host: a minimal frame-server host over dlopen, for tests and benchmarks of reader plug-ins,
// and a maker of test projects.
//
//   fsp_host PLUGIN FILE info
//   fsp_host PLUGIN FILE video OUT.bgr [--first K] [--count N] [--bottom-up]
//   fsp_host PLUGIN FILE audio OUT.wav [--first K] [--count N]
//   fsp_host make-project SOURCE OUT.vdp [--stream-type N] [--size WxH] [--text]
//
// info prints "streams=MASK size=WxH rate=R/S frames=N audio=HZ/BITS/CH samples=M"; video writes
// raw BGR24 rows top first (read through a bottom-up buffer with --bottom-up) and ends with
// "frames=N seconds=S fps=F"; audio writes a WAVE file and ends with "samples=N seconds=S".
#include <dlfcn.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Library/job/EncodeJob.h"
#include "Library/job/EncodeJobFile.h"
#include "Library/source/FsrvPlugin.h"
#include "Library/wave/WaveExtensibleTypes.h"
#include "Library/wave/WaveFileWriter.h"
#include "platform/vcl/SysUtils.h"

namespace {

// Returns the exit code 2, so callers can print the help and leave in one statement.
int Usage() {
    std::fprintf(stderr,
                 "usage: fsp_host PLUGIN FILE info\n"
                 "       fsp_host PLUGIN FILE video OUT.bgr [--first K] [--count N] [--bottom-up]\n"
                 "       fsp_host PLUGIN FILE audio OUT.wav [--first K] [--count N]\n"
                 "       fsp_host make-project SOURCE OUT.vdp [--stream-type N] [--size WxH] [--text]\n");
    return 2;
}

// Writes a project whose video and audio both come from the same source file. Here argv[2] is the
// source, argv[3] the output, and options start at argv[4]. Exceptions from the job or the save
// are left to main, which prints them and returns 1.
int MakeProject(int argc, char** argv) {
    if (argc < 4) return Usage();
    TMPEGEncodeJob job;
    job.SourceList.at(0).Video.SourceFileName = argv[2];
    job.SourceList.at(0).Audio.SourceFileName = argv[2];
    bool text = false;
    for (int i = 4; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--stream-type" && i + 1 < argc) {
            job.MPEG().OutputStreamType = static_cast<TMPEGConfig_OutputStreamType>(std::atoi(argv[++i]));
        } else if (a == "--size" && i + 1 < argc) {
            // Parsed into locals first, so the job takes a size only when both numbers were read
            // and are positive.
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return Usage();
            job.MPEG().Video().Width = w;
            job.MPEG().Video().Height = h;
        } else if (a == "--text") {
            text = true;
        } else {
            return Usage();
        }
    }
    SaveEncodeJobToFile(job, argv[3], text);
    return 0;
}

// Owns the loaded module and the file opened through it. A zero file or a null module means that
// there is nothing to give back, which lets main return at any stage of opening.
struct Plugin {
    void* module = nullptr;
    TFsrv_PluginFuncTable table{};
    uintptr_t file = 0;
    ~Plugin() {
        // The file must be closed first: CloseFile is code inside the module, and after dlclose
        // the pointer would lead to unmapped memory.
        if (file) table.CloseFile(file);
        if (module) dlclose(module);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Tested before the general argument check because this mode takes no plug-in, and its
    // arguments have other positions.
    if (argc >= 2 && std::strcmp(argv[1], "make-project") == 0) {
        try {
            return MakeProject(argc, argv);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "fsp_host: %s\n", e.what());
            return 1;
        }
    }
    if (argc < 4) return Usage();
    const std::string mode = argv[3];
    // A negative count means up to the end of the stream.
    int64_t first = 0, count = -1;
    bool bottomUp = false;
    std::string out;
    // Index of the first option: 4 after "info", 5 for the modes that have an output path in
    // argv[4].
    int next = 4;
    if (mode == "video" || mode == "audio") {
        if (argc < 5) return Usage();
        out = argv[4];
        next = 5;
    } else if (mode != "info") {
        return Usage();
    }
    for (int i = next; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--first" && i + 1 < argc) first = std::atoll(argv[++i]);
        else if (a == "--count" && i + 1 < argc) count = std::atoll(argv[++i]);
        else if (a == "--bottom-up") bottomUp = true;
        else return Usage();
    }

    Plugin p;
    // RTLD_NOW resolves the plug-in's symbols at once, so a missing one is reported here through
    // dlerror and not in the middle of a read. RTLD_LOCAL keeps its symbols out of later lookups
    // by other modules.
    p.module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!p.module) {
        std::fprintf(stderr, "fsp_host: %s\n", dlerror());
        return 1;
    }
    auto getInfo = reinterpret_cast<TFsrv_GetPluginInfoFunc>(dlsym(p.module, "fsrvGetPluginInfo"));
    auto getFunc = reinterpret_cast<TFsrv_GetPluginFuncFunc>(dlsym(p.module, "fsrvGetPluginFunc"));
    TFsrv_PluginInfoRecord info{};
    // Each record passed to the plug-in states its own size first. The same step comes before
    // every call below that hands one over, the read requests included.
    info.Size = sizeof info;
    p.table.Size = sizeof p.table;
    // The order matters: the || chain tests both entry points for null before it calls either, and
    // the table is usable only once getFunc has filled it.
    if (!getInfo || !getFunc || getInfo(&info) != FSRV_S_OK || getFunc(&p.table) != FSRV_S_OK) {
        std::fprintf(stderr, "fsp_host: not a reader plug-in\n");
        return 1;
    }
    if (p.table.OpenFile(argv[2], &p.file) != FSRV_S_OK) {
        std::fprintf(stderr, "fsp_host: %s can not be opened\n", argv[2]);
        return 1;
    }
    TFsrv_FileInfoRecord fileInfo{};
    fileInfo.Size = sizeof fileInfo;
    p.table.GetFileInfo(p.file, &fileInfo);
    TFsrv_VideoStreamInfo video{};
    video.Size = sizeof video;
    TFsrv_AudioStreamInfo audio{};
    audio.Size = sizeof audio;
    // A stream that isn't there is no error yet. The info mode prints its record as it stands,
    // while the video and audio modes give up with 1 when the stream they need is absent.
    const bool hasVideo = p.table.GetStreamInfo(p.file, FSRV_STREAM_VIDEO, &video) == FSRV_S_OK;
    const bool hasAudio = p.table.GetStreamInfo(p.file, FSRV_STREAM_AUDIO, &audio) == FSRV_S_OK;

    if (mode == "info") {
        std::printf("name=%s\n", info.Name);
        std::printf("streams=%d size=%dx%d rate=%u/%u frames=%lld audio=%u/%d/%d samples=%lld\n",
                    fileInfo.StreamMask, video.Width, video.Height, video.Rate, video.Scale,
                    static_cast<long long>(video.FrameCount), audio.Rate, audio.BitsPerSample,
                    audio.Channels, static_cast<long long>(audio.SampleCount));
        return 0;
    }
    // Starts after the file was opened and its streams queried, so the time covers reading and
    // writing but not opening.
    const auto start = std::chrono::steady_clock::now();
    if (mode == "video") {
        if (!hasVideo) return 1;
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::fprintf(stderr, "fsp_host: can not create %s\n", out.c_str());
            return 1;
        }
        // One past the last frame to read, capped at the stream's length. In a stream of 100
        // frames, --first 10 --count 5 gives 15 and reads 10 to 14; --count 200 gives 100. A first
        // at or beyond the end skips the loop and reports 0 frames.
        const int64_t last = count < 0 ? video.FrameCount : std::min<int64_t>(video.FrameCount, first + count);
        const size_t row = size_t(video.Width) * 3;
        std::vector<uint8_t> buffer(row * size_t(video.Height));
        int64_t frames = 0;
        for (int64_t f = first; f < last; ++f) {
            TFsrv_VideoReadRequest request{};
            request.Size = sizeof request;
            request.Frame = f;
            // For a bottom-up read the buffer pointer names the top row, which lies last in
            // memory, and the pitch is negative. With rows of 12 bytes and a height of 3, rows 0,
            // 1 and 2 start at offsets 24, 12 and 0.
            request.Buffer = bottomUp ? buffer.data() + row * size_t(video.Height - 1) : buffer.data();
            request.Pitch = bottomUp ? -int32_t(row) : int32_t(row);
            if (p.table.ReadData(p.file, FSRV_STREAM_VIDEO, &request) != FSRV_S_OK) {
                std::fprintf(stderr, "fsp_host: frame %lld can not be read\n", static_cast<long long>(f));
                return 1;
            }
            for (int32_t y = 0; y < video.Height; ++y) {
                // Follows the same pointer and signed pitch that the plug-in was given, so the
                // file has the top row first in both layouts. The row number is widened to a
                // signed type because the product can be negative.
                const uint8_t* src = static_cast<uint8_t*>(request.Buffer) + ptrdiff_t(y) * request.Pitch;
                file.write(reinterpret_cast<const char*>(src), std::streamsize(row));
            }
            ++frames;
        }
        // The frames were written inside the loop, so this time includes the file output as well
        // as the decoding.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("frames=%lld seconds=%.3f fps=%.1f\n", static_cast<long long>(frames), seconds,
                    seconds > 0 ? frames / seconds : 0.0);
        return 0;
    }
    if (!hasAudio) return 1;
    const int64_t last = count < 0 ? audio.SampleCount : std::min<int64_t>(audio.SampleCount, first + count);
    // A first beyond the end would make the difference negative; clamped to 0 it skips the read
    // loop and leaves a WAVE file without samples.
    const int64_t total = std::max<int64_t>(last - first, 0);
    try {
        TWaveFileWriter wave(Utf8ToWide(out));
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = static_cast<uint16_t>(audio.Channels);
        format.nSamplesPerSec = audio.Rate;
        // For example, 48000 Hz with a block of 4 bytes gives 192000 bytes per second.
        format.nAvgBytesPerSec = audio.Rate * uint32_t(audio.BlockAlign);
        format.nBlockAlign = static_cast<uint16_t>(audio.BlockAlign);
        format.wBitsPerSample = static_cast<uint16_t>(audio.BitsPerSample);
        // The sixteen bytes are the fields up to wBitsPerSample: 2 + 2 + 4 + 4 + 2 + 2. The copy
        // below stops at the same point.
        wave.SetFormatSize(16);  // the PCM fields without cbSize
        std::memcpy(wave.Format(), &format, 16);
        // The format has to be complete by now, and the header has to come before any sample data.
        wave.WriteHeader();
        // Room for 8192 samples of all channels; a block of 4 bytes makes 32768 bytes.
        std::vector<uint8_t> buffer(size_t(audio.BlockAlign) * 8192);
        int64_t done = 0;
        while (done < total) {
            TFsrv_AudioReadRequest request{};
            request.Size = sizeof request;
            request.Start = first + done;
            // The last request is cut to what remains: a total of 20000 is asked for as 8192, 8192
            // and 3616.
            request.Count = int32_t(std::min<int64_t>(8192, total - done));
            request.BufferSize = int32_t(buffer.size());
            request.Buffer = buffer.data();
            // A result of zero has to count as failure, because done would not advance and the
            // loop would never end. A short but positive result is fine: the next request starts
            // right after it.
            if (p.table.ReadData(p.file, FSRV_STREAM_AUDIO, &request) != FSRV_S_OK || request.Result <= 0) {
                std::fprintf(stderr, "fsp_host: samples at %lld can not be read\n",
                             static_cast<long long>(first + done));
                return 1;
            }
            wave.WriteData(buffer.data(), request.Result * audio.BlockAlign);
            done += request.Result;
        }
        // Comes before the clock is read, so completing the file is part of the printed time.
        wave.Finish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("samples=%lld seconds=%.3f\n", static_cast<long long>(done), seconds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fsp_host: %s\n", e.what());
        return 1;
    }
    return 0;
}
