// The D3DX helpers the engine calls that depend on a device.
#pragma once

#include "platform/d3d9/d3d9.h"
// Vector, matrix and quaternion math, usable without a device.
#include "platform/d3d9/D3DXTransforms.h"

constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;

// Adjusts width, height, levels and format (each may be null) to what the device can create in
// the pool: the nearest supported format (D3DFMT_UNKNOWN asks for A8R8G8B8), sizes within the
// device's limits (D3DX_DEFAULT or 0: 256). D3D_OK, or D3DERR_NOTAVAILABLE without a device.
HRESULT D3DXCheckTextureRequirements(IDirect3DDevice9* device, UINT* width, UINT* height,
                                     UINT* levels, DWORD usage, D3DFORMAT* format, D3DPOOL pool);
// CreateTexture with the arguments adjusted by D3DXCheckTextureRequirements.
HRESULT D3DXCreateTexture(IDirect3DDevice9* device, UINT width, UINT height, UINT levels,
                          DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture);
// Bytes of one vertex of the flexible vertex format.
UINT D3DXGetFVFVertexSize(DWORD fvf);
