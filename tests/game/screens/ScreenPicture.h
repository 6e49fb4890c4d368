// A screen's picture read back from the game frame's OpenGL device: the frame's scene (its
// visible tasks bottom up, then its own 2D objects) drawn over black, as the frame's draw does it
// without the cursor. Tests check the pixels that only their screen draws and keep the picture
// under <build>/shots/ for docs/screenshots/.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game/core/GameFrame.h"
#include "tests/game/battle/render/ShotPng.h"

namespace kivo::game::testing {

struct ScreenPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first

    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    // Pixels of the rectangle [left, right) x [top, bottom) for which `test` holds.
    template <class Test>
    int Count(int left, int top, int right, int bottom, Test test) const {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) n += test(At(x, y)) ? 1 : 0;
        return n;
    }
};

// Colour tests for Count: a channel clearly above the other two.
inline int Red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int Green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
inline int Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

// Draws the frame's scene and reads the back buffer; fails the test when it cannot be read.
inline void ReadScreen(GameFrame& frame, ScreenPicture& picture) {
    IDirect3DDevice9* device = frame.GetD3DDevice();
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
              D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    frame.OnScene();
    ASSERT_EQ(device->EndScene(), D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    const HRESULT lockResult = back->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (lockResult != D3D_OK) back->Release();
    ASSERT_EQ(lockResult, D3D_OK);
    picture.width = static_cast<int>(desc.Width);
    picture.height = static_cast<int>(desc.Height);
    picture.pixels.assign(static_cast<size_t>(desc.Width) * desc.Height, 0);
    for (UINT y = 0; y < desc.Height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) +
                                                            y * static_cast<size_t>(locked.Pitch));
        for (UINT x = 0; x < desc.Width; ++x)
            picture.pixels[static_cast<size_t>(y) * desc.Width + x] = row[x] & 0xFFFFFFu;
    }
    back->UnlockRect();
    back->Release();
}

// Keeps the picture as <build>/shots/NAME.
inline void KeepPicture(const ScreenPicture& picture, const std::string& name) {
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(WriteShotPng((shots / name).string(), picture.pixels, picture.width,
                             picture.height));
}

}  // namespace kivo::game::testing
