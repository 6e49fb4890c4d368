// Feeds arbitrary bytes to the BMP reader; what it accepts must write and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dxpack/DIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TDIB dib;
    try {
        dib.LoadFromMemory(data, size);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    TMemoryStream stream;
    dib.SaveToStream(stream);
    TDIB again;
    again.LoadFromMemory(static_cast<const uint8_t*>(stream.Memory()),
                         static_cast<size_t>(stream.Size()));
    const size_t rowBytes = static_cast<size_t>(dib.Width()) * (dib.BitCount() / 8);
    for (int y = 0; y < dib.Height(); ++y)
        if (std::memcmp(dib.ScanLine(y), again.ScanLine(y), rowBytes) != 0) __builtin_trap();
    return 0;
}
