// The OpenGL device's entry points for the adapter.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace kivo::d3d {

// D3DERR_NOTAVAILABLE when the window has no SDL window or OpenGL 3.3 cannot start.
HRESULT CreateGlDevice(HWND window, const D3DPRESENT_PARAMETERS& parameters,
                       IDirect3DDevice9** device);
HRESULT GlDeviceCaps(D3DCAPS9* caps);

}  // namespace kivo::d3d
