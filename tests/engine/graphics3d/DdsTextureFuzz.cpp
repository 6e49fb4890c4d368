// Image bytes (DDS above all) made into a texture as a loaded texture is, on the recording
// device: no crash, no overread.
#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/render/TextureManager.h"
#include "platform/d3d9/D3DRecording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A device per input: nothing outlives the run for the leak checker to report.
    kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 64;
    pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    if (d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device))) {
        IDirect3DBaseTexture9* texture = nullptr;
        if (SUCCEEDED(Farhollow::CreateTextureFromFileData(device, data, size,
                                                           Farhollow::Pool_Managed, &texture)))
            texture->Release();
        device->Release();
    }
    if (d3d) d3d->Release();
    kivo::d3d::UseOpenGLAdapter();
    return 0;
}
