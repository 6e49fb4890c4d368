// Fuzz target for text markup: the bytes (cut at the first NUL) become a text object with the
// demo font table on a recording device, revealed, drawn, reset and closed.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/WindowBackend.h"

namespace {

HWND Window() {
    static HWND window = [] {
        if (::chdir(VR_BIN_DIR) != 0) return HWND{};
        InstallIPFProc();
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0,          nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, "TextFuzz", nullptr};
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "TextFuzz", "fuzz", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
    }();
    return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Window()) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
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
                man.SetFontTable("dat\\zudat000.pak+font.tbl");
                man.SetFontSmooth(size & 1);
                if (void* h = man.CreateTextObj(text.c_str(), 10, 20, size % 3 ? 15 : 0)) {
                    for (int i = 0; i < 4; ++i) man.UpdateObjects(70);
                    man.Render();
                    man.UpdateObjects(0xFFFFFFFF);
                    man.SetPlacement(h, 0x22);
                    man.ResetText(h, text.c_str() + text.size() / 2, 5);
                    man.Render();
                    man.InvalidateDevice();
                    man.ValidateDevice(device);
                    man.CloseGObj(h);
                }
            }
        }
        device->Release();
    }
    if (d3d) d3d->Release();
    MSG m{};
    while (PeekMessageA(&m, Window(), 0, 0, PM_REMOVE)) {
    }
    return 0;
}
