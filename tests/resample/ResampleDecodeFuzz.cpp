// Fuzz target of the decode family: arbitrary bytes handed over as compressed audio, once taken as
// MPEG-1 audio and once probed, split between the initial block and posted data. Nothing may
// crash, hang or leak; what is decoded does not matter.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "DecodeTestSupport.h"
#include "resample/DecodeSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    resample::SetDecodeStallMs(0);
    const std::vector<uint8_t> bytes(data, data + size);
    const size_t split = size > 0 ? data[0] * size / 256 : 0;
    resample_test::DecodeAll(bytes, true, split, 4096);
    resample_test::DecodeAll(bytes, false, size, 4096);
    return 0;
}
