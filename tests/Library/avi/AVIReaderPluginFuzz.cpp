// Fuzz target of the two AVI reader plug-ins: any bytes, written to a file and opened through
// each reader's entry points, either fail the open or serve frames (forwards, backwards, by
// jumps) and sound through their formats without a crash or a hang.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/avi/AVIReaders.h"

namespace {

// A temporary file holding the input, removed afterwards.
class TInputFile {
  public:
    TInputFile(const uint8_t* data, size_t size) {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/vr-avi-reader-fuzz-XXXXXX";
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

// Bounds that keep one input short; the seeds hold a few frames of small pictures.
constexpr int64_t kMaxFrames = 32;
constexpr int64_t kMaxSamples = 1 << 15;
constexpr int64_t kMaxPictureBytes = int64_t{1} << 26;

void Serve(const TFsrv_PluginClass& cls, const std::string& path) {
    TFsrv_PluginFuncTable table{};
    table.Size = sizeof table;
    if (cls.GetPluginFunc(&table) != FSRV_S_OK) std::abort();
    uintptr_t handle = 0;
    if (table.OpenFile(path.c_str(), &handle) != FSRV_S_OK) return;
    if (handle == 0) std::abort();
    TFsrv_FileInfoRecord info{sizeof info, 0};
    if (table.GetFileInfo(handle, &info) != FSRV_S_OK || info.StreamMask == 0) std::abort();
    TFsrv_VideoStreamInfo v{};
    v.Size = sizeof v;
    if ((info.StreamMask & FSRV_STREAM_VIDEO) &&
        table.GetStreamInfo(handle, FSRV_STREAM_VIDEO, &v) == FSRV_S_OK && v.Width > 0 &&
        v.Height > 0 && int64_t{v.Width} * v.Height * 3 <= kMaxPictureBytes) {
        std::vector<uint8_t> picture(size_t(v.Width) * size_t(v.Height) * 3);
        const int64_t frames = std::min(int64_t{v.FrameCount}, kMaxFrames);
        std::vector<int64_t> order;
        for (int64_t f = 0; f < frames; ++f) order.push_back(f);
        for (int64_t f = frames - 1; f >= 0; f -= 5) order.push_back(f);
        order.push_back(int64_t{v.FrameCount} - 1);
        for (const int64_t f : order) {
            // Both the plain read and the extended one that allows the DV path.
            TFsrv_VideoReadRequest r{sizeof r, f, picture.data(), v.Width * 3};
            table.ReadData(handle, FSRV_STREAM_VIDEO, &r);
            r.Pitch = -r.Pitch;
            r.Buffer = picture.data() + (size_t(v.Height) - 1) * size_t(v.Width) * 3;
            table.ReadData(handle, FSRV_STREAM_VIDEO, &r);
        }
    }
    TFsrv_AudioStreamInfo a{};
    a.Size = sizeof a;
    if ((info.StreamMask & FSRV_STREAM_AUDIO) &&
        table.GetStreamInfo(handle, FSRV_STREAM_AUDIO, &a) == FSRV_S_OK && a.BlockAlign > 0 &&
        a.BlockAlign <= 64) {
        std::vector<uint8_t> buffer(size_t(4096) * size_t(a.BlockAlign));
        const int64_t samples = std::min(int64_t{a.SampleCount}, kMaxSamples);
        for (int64_t p = 0; p < samples;) {
            TFsrv_AudioReadRequest r{sizeof r, p, 4096, 0, int32_t(buffer.size()), buffer.data()};
            if (table.ReadData(handle, FSRV_STREAM_AUDIO, &r) != FSRV_S_OK || r.Result <= 0) break;
            if (r.Result > 4096) std::abort();
            p += r.Result;
        }
        TFsrv_AudioReadRequest back{sizeof back,  samples / 2, 100, 0, int32_t(buffer.size()),
                                    buffer.data()};
        table.ReadData(handle, FSRV_STREAM_AUDIO, &back);
    }
    if (table.CloseFile(handle) != FSRV_S_OK) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22)) return 0;
    // Frames decode here, on the caller's thread: workers would only make runs uneven.
    static const bool once = [] {
        SetAVIReadAheadWorkers(0);
        return true;
    }();
    (void)once;
    TInputFile input(data, size);
    Serve(AVIReaderClass(), input.Path());
    Serve(VFWAVIReaderClass(), input.Path());
    return 0;
}
