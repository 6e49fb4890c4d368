// Fuzz target: the XML render configuration parser on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/render/RenderConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Farhollow::RenderConfiguration configuration;
    for (unsigned long ps : {0ul, 0xFFFF0104ul, 0xFFFF0200ul})
        Farhollow::ParseRenderConfiguration(reinterpret_cast<const char*>(data), size, ps, "/b/",
                                            &configuration);
    return 0;
}
