// Compiled effects read without their source: any bytes after the payload's magic.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/platform/kivo/EffectFuzzDevice.h"

// Creates an effect from the input on the shared recording device and runs it if that succeeds,
// working on a copy because the magic may have to go in front.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // Input "abc" becomes "KFX1abc"; the size test keeps memcmp within the data.
    if (size < 4 || std::memcmp(data, "KFX1", 4) != 0) bytes.insert(bytes.begin(), {'K', 'F', 'X', '1'});
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (SUCCEEDED(D3DXCreateEffect(FuzzRecordingDevice(), bytes.data(),
                                   static_cast<UINT>(bytes.size()), nullptr, nullptr, 0, nullptr,
                                   &effect, &errors))) {
        FuzzRunEffect(effect);
        effect->Release();
    }
    if (errors) errors->Release();
    return 0;
}
