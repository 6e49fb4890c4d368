// A recording device made anew for each fuzz input, so that nothing outlives the run for the leak
// checker to report, and the hidden window the 2D manager needs.
#pragma once

#include <unistd.h>

#include "engine/base/archive/FileAccess.h"
#include "platform/d3d9/D3DRecording.h"
#include "platform/win32/WindowBackend.h"

namespace fuzz_device {

// Calls body(device) when the device could be made; the device is released after it.
template <class Body>
void WithRecordingDevice(const kivo::d3d::VirtualAdapterConfig& config, UINT width, UINT height,
                         HWND window, const Body& body) {
    kivo::d3d::UseRecordingAdapter(config);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    IDirect3DDevice9* device = nullptr;
    if (d3d && SUCCEEDED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, 0, &pp, &device))) {
        body(device);
        device->Release();
    }
    if (d3d) d3d->Release();
}

// A hidden window on the headless backend, made once per process (null when dataFolder cannot be
// entered). With a dataFolder the process works there, where the demo archives are, and reads
// them through the archive reader.
inline HWND HeadlessWindow(const char* className, const char* dataFolder = nullptr) {
    static HWND window = [&] {
        if (dataFolder) {
            if (::chdir(dataFolder) != 0) return HWND{};
            InstallIPFProc();
        }
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,       0,         nullptr,
                       nullptr,   nullptr, nullptr,        nullptr, className, nullptr};
        RegisterClassExA(&wc);
        return CreateWindowExA(0, className, "fuzz", WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                               nullptr, nullptr);
    }();
    return window;
}

// Takes the window's queued messages, so that they do not pile up over the inputs.
inline void DrainMessages(HWND window) {
    MSG m{};
    while (PeekMessageA(&m, window, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace fuzz_device
