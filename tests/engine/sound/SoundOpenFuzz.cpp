// Opening and reading a sound file of the kind SONAVEL_FUZZ_EXTENSION names: every input either
// fails to open with an error code or decodes (looping, so that the wrap rules run too) to a
// bounded amount of sound, without crashing or hanging.
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/sound/decode/WaveDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path =
        "/tmp/sonavel-fuzz-" + std::to_string(::getpid()) + "." + SONAVEL_FUZZ_EXTENSION;
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (const BOOL for3D : {FALSE, TRUE}) {
        int error = 0;
        std::unique_ptr<sonavel::WaveDecoder> d(
            sonavel::OpenWaveDecoder(path.c_str(), for3D, &error));
        if (!d) {
            if (error == 0) __builtin_trap();  // a failure always names its error
            continue;
        }
        const WAVEFORMATEX* f = d->GetFormat();
        if (f->wBitsPerSample != 16 || f->nBlockAlign != 2 * f->nChannels) __builtin_trap();
        d->SetLoop(1);
        std::vector<uint8_t> buffer(8190);
        for (int i = 0; i < 16; ++i) {
            DWORD got = 0;
            const int r = d->Read(buffer.data(), static_cast<DWORD>(buffer.size()), &got);
            if (got > buffer.size()) __builtin_trap();
            if (r < 0 || r == 1) break;
        }
        d->Rewind();
        DWORD got = 0;
        d->Read(buffer.data(), 100, &got);
        d->GetDataSize();
        d->Close();
    }
    ::unlink(path.c_str());
    return 0;
}
