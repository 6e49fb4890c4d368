// Fuzz target of the generic media reader: any bytes, written to a file and opened through the
// reader's entry points, either fail the open or read every frame and sample to the end (which
// may come early) without a crash or a hang.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/source/DSReader.h"

namespace {

// A temporary file holding the input, removed afterwards.
class TInputFile {
public:
    TInputFile(const uint8_t* data, size_t size) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vr-media-fuzz-XXXXXX";
        const int fd = mkstemp(path_.data());
        if (fd < 0) std::abort();
        for (size_t done = 0; done < size;) {
            const ssize_t n = write(fd, data + done, size - done);
            if (n <= 0) std::abort();
            done += size_t(n);
        }
        close(fd);
    }
    ~TInputFile() { unlink(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Bounds that keep one input short; the seeds hold a few frames.
constexpr int64_t kMaxFrames = 64;
constexpr int64_t kMaxSamples = 1 << 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TInputFile input(data, size);
    const TFsrv_PluginClass& cls = DSReaderClass(0);
    TFsrv_PluginFuncTable table{};
    table.Size = sizeof table;
    if (cls.GetPluginFunc(&table) != FSRV_S_OK) std::abort();
    uintptr_t handle = 0;
    if (table.OpenFile(input.Path().c_str(), &handle) != FSRV_S_OK) return 0;
    if (handle == 0) std::abort();
    TFsrv_FileInfoRecord info{sizeof info, 0};
    if (table.GetFileInfo(handle, &info) != FSRV_S_OK || info.StreamMask == 0) std::abort();
    if (info.StreamMask & FSRV_STREAM_VIDEO) {
        TFsrv_VideoStreamInfo v{};
        v.Size = sizeof v;
        if (table.GetStreamInfo(handle, FSRV_STREAM_VIDEO, &v) != FSRV_S_OK) std::abort();
        if (v.Width <= 0 || v.Height <= 0 || v.FrameCount <= 0) std::abort();
        std::vector<uint8_t> picture(size_t(v.Width) * size_t(v.Height) * 3);
        const int64_t frames = std::min(int64_t{v.FrameCount}, kMaxFrames);
        for (int64_t f = 0; f < frames; ++f) {
            TFsrv_VideoReadRequest r{sizeof r, f, picture.data(), v.Width * 3};
            table.ReadData(handle, FSRV_STREAM_VIDEO, &r);
        }
        // Backwards once: the seeks of damaged files end early too.
        for (int64_t f = frames - 1; f >= 0; f -= 7) {
            TFsrv_VideoReadRequest r{sizeof r, f, picture.data(), v.Width * 3};
            table.ReadData(handle, FSRV_STREAM_VIDEO, &r);
        }
    }
    if (info.StreamMask & FSRV_STREAM_AUDIO) {
        TFsrv_AudioStreamInfo a{};
        a.Size = sizeof a;
        if (table.GetStreamInfo(handle, FSRV_STREAM_AUDIO, &a) != FSRV_S_OK) std::abort();
        if (a.BlockAlign <= 0) std::abort();
        std::vector<uint8_t> buffer(size_t(4096) * size_t(a.BlockAlign));
        const int64_t samples = std::min(int64_t{a.SampleCount}, kMaxSamples);
        for (int64_t p = 0; p < samples;) {
            TFsrv_AudioReadRequest r{sizeof r, p, 4096, 0, int32_t(buffer.size()), buffer.data()};
            if (table.ReadData(handle, FSRV_STREAM_AUDIO, &r) != FSRV_S_OK || r.Result <= 0) break;
            if (r.Result > 4096) std::abort();
            p += r.Result;
        }
    }
    if (table.CloseFile(handle) != FSRV_S_OK) std::abort();
    return 0;
}
