// Feeds arbitrary bytes to the template loader: it either loads or raises one of the class
// library's exceptions, and a refused file leaves the settings as they were.
#include <cstddef>
#include <cstdint>

#include "Library/job/MPEGConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TMemoryStream stream;
    stream.WriteBuffer(data, static_cast<int32_t>(size));
    stream.SetPosition(0);
    TMPEGConfig config;
    const TStreamObject before = MPEGConfigToStreamObject(config);
    try {
        LoadMPEGConfigFromStream(config, stream);
    } catch (const Exception&) {
        if (!(MPEGConfigToStreamObject(config) == before)) __builtin_trap();
        return 0;
    }
    // What loaded saves and loads again to the same settings.
    TMemoryStream saved;
    SaveMPEGConfigToStream(config, saved, false);
    saved.SetPosition(0);
    TMPEGConfig again;
    LoadMPEGConfigFromStream(again, saved);
    if (!(MPEGConfigToStreamObject(again) == MPEGConfigToStreamObject(config))) __builtin_trap();
    return 0;
}
