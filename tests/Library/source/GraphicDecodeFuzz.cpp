// One picture kind of the still-image reader (chosen at build time by FUZZ_KIND): header probe
// and full decode of arbitrary bytes must end in a picture or a clean error.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Library/source/GraphicDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        int32_t width = 0, height = 0;
        ProbeGraphic(FUZZ_KIND, data, size, width, height);
        // Keep the fuzzer's memory small; the reader's own bound is far larger.
        if (int64_t{width} * height > (int64_t{1} << 22)) return 0;
        std::vector<uint8_t> picture(size_t(width) * size_t(height) * 3);
        const ptrdiff_t pitch = ptrdiff_t(width) * 3;
        // Bottom-up, as the encoder's pictures often are.
        DecodeGraphic(FUZZ_KIND, data, size, width, height,
                      picture.data() + (ptrdiff_t(height) - 1) * pitch, -pitch);
    } catch (const std::exception&) {
        // A clean refusal.
    }
    return 0;
}
