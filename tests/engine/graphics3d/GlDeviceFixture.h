// A square window on the SDL backend (under Xvfb) with an OpenGL device on it, for the tests that
// look at real pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/win32/WindowBackend.h"

class GlDeviceFixture : public ::testing::Test {
  protected:
    // A size x size window of windowClass and a device on it, with a D24S8 depth buffer when
    // depth is set; fatal failures when there is no display or the device cannot be made.
    void OpenDevice(const char* windowClass, int size, bool depth) {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
        ASSERT_TRUE(kivo::SelectWindowBackend(kivo::WindowBackendKind::Sdl));
        WNDCLASSEXA wc{sizeof wc, 0,       DefWindowProcA, 0,           0, nullptr, nullptr,
                       nullptr,   nullptr, nullptr,        windowClass, nullptr};
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, windowClass, windowClass, WS_POPUP, 0, 0, size, size, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = static_cast<UINT>(size);
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = window_;
        pp.Windowed = TRUE;
        if (depth) {
            pp.EnableAutoDepthStencil = TRUE;
            pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        }
        ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, 0, &pp, &device_), D3D_OK);
    }
    void CloseDevice() {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (window_) DestroyWindow(window_);
        device_ = nullptr;
        d3d_ = nullptr;
        window_ = nullptr;
    }
    // The back buffer's size x size pixels as 0xRRGGBB, read through a lock.
    std::vector<uint32_t> ReadBackBuffer(int size) {
        IDirect3DSurface9* back = nullptr;
        EXPECT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        std::vector<uint32_t> pixels(static_cast<size_t>(size) * size);
        D3DLOCKED_RECT locked{};
        if (back && SUCCEEDED(back->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                    pixels[y * size + x] = reinterpret_cast<const uint32_t*>(
                        static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch)[x] & 0xFFFFFFu;
            back->UnlockRect();
        }
        if (back) back->Release();
        return pixels;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};
