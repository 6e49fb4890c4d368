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

// The OpenGL objects that this process's devices hold now: names made and not yet deleted (a
// device's own framebuffers and buffers included; a deleted context takes its names with it).
// Lets a screen's end be checked for what it leaves on the device.
struct GlObjectCounts {
    long textures = 0, buffers = 0, framebuffers = 0, renderbuffers = 0;
    // Linked shader programs: the device's own and those of the effect passes drawn so far.
    long programs = 0;
    // Bytes of the texture levels and buffer storage behind those names.
    long long textureBytes = 0, bufferBytes = 0;
};
GlObjectCounts LiveGlObjects();

}  // namespace kivo::d3d
