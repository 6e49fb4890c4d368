// Fuzz target of the benchmarks' YUV4MPEG2 reader: any bytes give frames or a clean error.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/Y4MReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        const TY4MHeader h = ReadY4MHeader(in);
        const size_t luma = static_cast<size_t>(h.Width) * static_cast<size_t>(h.Height);
        if (luma > (1u << 20)) return 0;  // valid, but too large to be worth reading here
        std::vector<uint8_t> frame(luma + luma / 2);
        for (int i = 0; i < 4 && ReadFrame(in, frame); ++i) {
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
