// Fuzz target for the graphic-object loaders: the bytes are opened through the manager on a
// recording device (pages of 1024 x 512 or 256 x 256 by the input's length, so both the
// whole-image and the piece mode run), then updated, drawn, reset and closed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/graphics2d/manager/CGMan.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/WindowBackend.h"

namespace {

HWND Window() {
    static HWND window = [] {
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0, nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, "GObjFuzz", nullptr};
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "GObjFuzz", "fuzz", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
    }();
    return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto config = kivo::d3d::TypicalAdapterConfig();
    if (size & 1) config.adapters[0].maxTextureWidth = config.adapters[0].maxTextureHeight = 512;
    kivo::d3d::UseRecordingAdapter(config);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, Window(), 0, &pp, &device))) {
        {
            CGMan man;
            if (man.Init(Window(), device, 64, nullptr, false) == 0) {
                CMem block;
                if (size) std::memcpy(block.Alloc(static_cast<unsigned>(size)), data, size);
                if (void* h = man.OpenGObjFromCMem(nullptr, block, 1)) {
                    man.SetEffect(h, GOBJ_EFFECT_FADEIN, 100, 0, 0);
                    man.UpdateObjects(50);
                    man.Render();
                    const POINT p{10, 10};
                    man.PtCanClick(p);
                    man.InvalidateDevice();
                    man.ValidateDevice(device);
                    man.Render();
                    man.CloseGObj(h);
                }
            }
        }
        device->Release();
    }
    if (d3d) d3d->Release();
    return 0;
}
