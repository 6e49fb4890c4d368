// Uncompressed DDS files (A8R8G8B8, X8R8G8B8, R5G6B5): surfaces written, 2D textures read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

// D3D_OK, D3DERR_INVALIDCALL for a missing surface or a format without a DDS layout here,
// E_FAIL when the surface cannot be read or the file written. The file is written under a
// temporary name and renamed, so a cut write never leaves a file that looks whole.
TESSARINE_API HRESULT WriteSurfaceDds(const char* path, IDirect3DSurface9* surface);

// Makes a one-level texture in the pool from a DDS file's bytes. The header's claims (sizes,
// layout, row bytes) are checked against the data: D3DERR_INVALIDCALL for a file that is cut,
// corrupt or of another layout (compressed, cube, volume), or the device's own failure.
TESSARINE_API HRESULT CreateTextureFromDds(IDirect3DDevice9* device, const uint8_t* data,
                                           std::size_t size, D3DPOOL pool,
                                           IDirect3DTexture9** texture);

}  // namespace Farhollow
