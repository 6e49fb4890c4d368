// Any bytes as a WAVE file through the WAVE reader plug-in: open, stream information and reads
// at the start, the middle, the end and backwards fail cleanly or deliver samples.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Library/codec/WaveReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp ? tmp : "/tmp") + "/wave_fuzz_" + std::to_string(::getpid()) + ".wav";
    }();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    TFsrv_PluginFuncTable funcs{};
    funcs.Size = sizeof funcs;
    WaveReaderClass().GetPluginFunc(&funcs);
    uintptr_t handle = 0;
    if (funcs.OpenFile(path.c_str(), &handle) == FSRV_S_OK) {
        TFsrv_AudioStreamInfo info{};
        info.Size = sizeof info;
        funcs.GetStreamInfo(handle, FSRV_STREAM_AUDIO, &info);
        std::vector<uint8_t> buffer(1 << 16);
        const int64_t total = info.SampleCount;
        for (int64_t at : {int64_t(0), total / 2, total - 10, total / 3, int64_t(5), total}) {
            TFsrv_AudioReadRequest r{};
            r.Size = sizeof r;
            r.Start = at;
            r.Count = 4000;
            r.BufferSize = int32_t(buffer.size());
            r.Buffer = buffer.data();
            funcs.ReadData(handle, FSRV_STREAM_AUDIO, &r);
        }
        funcs.CloseFile(handle);
    }
    ::unlink(path.c_str());
    return 0;
}
