// The frame's adapter records, mode entries and helpers shared by its source files.
#pragma once

#include <vector>

#include "engine/frame/D3DFrame.h"

struct D3DFrameMode {
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD behaviour = 0;
    D3DFORMAT depthStencil = D3DFMT_UNKNOWN;
    std::vector<UINT> refreshRates;  // ascending, no repeats
};

struct D3DFrameAdapter {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DDISPLAYMODE desktop{};
    D3DCAPS9 caps{};
    BOOL windowedUsable = FALSE;
    std::vector<D3DFrameMode> modes;
    UINT currentMode = 0;
    UINT currentRefresh = 0;
    BOOL windowed = FALSE;
    D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE;
};

struct D3DFrameAdapters {
    std::vector<D3DFrameAdapter> adapters;
};

namespace d3dframe {
// Not in the device's capability constants of the stand-in: a pure device may be asked for.
constexpr DWORD kDevCapsPureDevice = 0x100000;
constexpr DWORD kPureHardware = 0x54, kHardware = 0x44, kMixed = 0x84, kSoftware = 0x24;
// Adds a rate keeping the list ascending without repeats.
void AddRefreshRate(std::vector<UINT>* rates, UINT rate);
// Mode selection by size, bit depth (16 or 32) and refresh rate: false when nothing fits.
bool SelectMode(D3DFrameAdapter* adapter, UINT width, UINT height, DWORD bitDepth, UINT rate);
}  // namespace d3dframe

// Puts the frame's own message handlers in its message map (constructor).
void InstallD3DFrameHandlers(CD3DFrame* frame);
