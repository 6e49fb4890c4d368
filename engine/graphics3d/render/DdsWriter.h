// Writes a surface's pixels as an uncompressed DDS file (A8R8G8B8, X8R8G8B8, R5G6B5).
#pragma once

#include "platform/d3d9/d3d9.h"

namespace Farhollow {

// D3D_OK, D3DERR_INVALIDCALL for a missing surface or a format without a DDS layout here,
// E_FAIL when the surface cannot be read or the file written. The file is written under a
// temporary name and renamed, so a cut write never leaves a file that looks whole.
HRESULT WriteSurfaceDds(const char* path, IDirect3DSurface9* surface);

}  // namespace Farhollow
