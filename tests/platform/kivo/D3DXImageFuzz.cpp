// One image reader (chosen by VR_IMAGE_READER when built) on arbitrary bytes: no crash, no read
// past the input, no hang. What it accepts is converted and written as DDS again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d9/D3DXImageLocal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kivo::d3d;
    DecodedImage image;
    if (!VR_IMAGE_READER(data, size, &image)) return 0;
    std::vector<uint8_t> bgra;
    for (const PixelLevel& level : image.images) ToBgra(image.format, level, &bgra);
    std::vector<uint8_t> file;
    EncodeDds(image, &file);
    return 0;
}
