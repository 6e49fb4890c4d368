// The OpenGL device's entry points for the adapter.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace kivo::d3d {

// D3DERR_NOTAVAILABLE when the window has no SDL window or OpenGL 3.3 cannot start.
HRESULT CreateGlDevice(HWND window, const D3DPRESENT_PARAMETERS& parameters,
                       IDirect3DDevice9** device);
HRESULT GlDeviceCaps(D3DCAPS9* caps);

// What the OpenGL driver said about itself when the first device started: renderer, vendor and
// version strings. Empty until then.
struct GlDriverStrings {
    char renderer[512];
    char vendor[512];
    char version[256];
};
GlDriverStrings GetGlDriverStrings();

// The adapter identifier of the OpenGL adapter: the renderer as the description, the vendor as
// the driver, and the first numbers of the version string (major.minor.release.build) as the
// driver version; fixed names while no device has started.
void FillGlAdapterIdentifier(const GlDriverStrings& strings, D3DADAPTER_IDENTIFIER9* identifier);

}  // namespace kivo::d3d
