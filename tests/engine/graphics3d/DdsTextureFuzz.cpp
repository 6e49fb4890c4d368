// Image bytes (DDS above all) made into a texture as a loaded texture is, on the recording
// device: no crash, no overread.
#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/render/TextureManager.h"
#include "tests/engine/support/FuzzDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A device per input: nothing outlives the run for the leak checker to report.
    fuzz_device::WithRecordingDevice(
        kivo::d3d::TypicalAdapterConfig(), 64, 64, nullptr, [&](IDirect3DDevice9* device) {
            IDirect3DBaseTexture9* texture = nullptr;
            if (SUCCEEDED(Farhollow::CreateTextureFromFileData(device, data, size,
                                                               Farhollow::Pool_Managed, &texture)))
                texture->Release();
        });
    kivo::d3d::UseOpenGLAdapter();
    return 0;
}
