// Fuzz target: the linear-PCM stream header check, which readers run on the first bytes of
// outside files. Any input must give an answer without reading past Size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Library/core/EncoderTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly Size bytes, so that a read past the end is caught by the sanitizers.
    std::vector<uint8_t> copy(data, data + size);
    const bool valid = CheckLinearPCMStreamHeader(copy.empty() ? nullptr : copy.data(), size);
    if (valid && size < kLinearPCMStreamHeaderSize) __builtin_trap();
    return 0;
}
