// A real popup window with an OpenGL-backed device for the render tests, and the read-back of
// its frame. The tests run under xvfb-run (label render), so a missing DISPLAY fails at once.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/WindowBackend.h"
#include "platform/win32/WinUser.h"

namespace kivo::game::test {

// Owns the window, the Direct3D object and the device; Close() (or the destructor) releases them
// in the reverse order. Anything drawing on `device` must be gone before that.
struct GlWindow {
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    int width = 0, height = 0;

    GlWindow() = default;
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;
    ~GlWindow() { Close(); }

    // Registers `className`, opens a `w` x `h` window titled `title` at the origin and a windowed
    // X8R8G8B8 device with one back buffer that presents at once. Fails fatally (wrap the call in
    // ASSERT_NO_FATAL_FAILURE) when there is no display, window or device.
    void Open(const char* className, const char* title, int w, int h) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        width = w;
        height = h;
        kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl);
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,         0, nullptr, nullptr,
                       nullptr,   nullptr, nullptr,        className, nullptr};
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, className, title, WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = static_cast<UINT>(w);
        pp.BackBufferHeight = static_cast<UINT>(h);
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window,
                                    D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
    }

    // Copies the back buffer into `frame` (width x height words, top row first, X8R8G8B8 with the
    // unused byte cleared), then presents it. Fails fatally when the buffer cannot be read.
    void ReadFrame(std::vector<uint32_t>& frame) {
        frame.assign(static_cast<size_t>(width) * height, 0);
        IDirect3DSurface9* back = nullptr;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked{};
        const HRESULT lockResult = back->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        if (lockResult != D3D_OK) back->Release();
        ASSERT_EQ(lockResult, D3D_OK);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(
                static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
            for (int x = 0; x < width; ++x) {
                frame[static_cast<size_t>(y) * width + x] = row[x] & 0xFFFFFFu;
            }
        }
        back->UnlockRect();
        back->Release();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    void Close() {
        if (device != nullptr) device->Release();
        if (d3d != nullptr) d3d->Release();
        if (window != nullptr) DestroyWindow(window);
        device = nullptr;
        d3d = nullptr;
        window = nullptr;
    }
};

}  // namespace kivo::game::test
