// The D3DX helpers the engine calls that depend on a device.
#pragma once

#include "platform/d3d9/d3d9.h"
// Vector, matrix and quaternion math, usable without a device.
#include "platform/d3d9/D3DXTransforms.h"
// Effects: compiler and runtime.
#include "platform/d3d9/D3DXEffect.h"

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

// ---- Vertex declarations ----
// The declaration of a flexible vertex format (MAXD3DDECLLENGTH + 1 elements, closed by
// D3DDECL_END()). D3DERR_INVALIDCALL for a format without a declaration here.
HRESULT D3DXDeclaratorFromFVF(DWORD fvf, D3DVERTEXELEMENT9 declaration[MAXD3DDECLLENGTH + 1]);
// Bytes of one vertex of the stream in the declaration: the end of its furthest element.
UINT D3DXGetDeclVertexSize(const D3DVERTEXELEMENT9* declaration, DWORD stream);

// ---- Image files: DDS (2D, cube, mip levels, DXT1/3/5), PNG, JPEG, BMP, TGA ----
//
// Images load at their file's size. Every reader checks the sizes a file claims against its
// bytes: a cut, corrupt or unsupported file answers D3DXERR_INVALIDDATA and makes nothing.
constexpr HRESULT D3DXERR_INVALIDDATA = MakeD3DError(2905);
constexpr D3DFORMAT D3DFMT_FROM_FILE = static_cast<D3DFORMAT>(0xFFFFFFFDu);
constexpr DWORD D3DX_FILTER_NONE = 1, D3DX_FILTER_POINT = 2, D3DX_FILTER_LINEAR = 3,
                D3DX_FILTER_TRIANGLE = 4, D3DX_FILTER_BOX = 5, D3DX_FILTER_DITHER = 0x80000;

enum D3DXIMAGE_FILEFORMAT : uint32_t {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
};
struct D3DXIMAGE_INFO {
    UINT Width, Height, Depth, MipLevels;
    D3DFORMAT Format;  // the file's pixels: a DDS file's own format, else A8R8G8B8 or X8R8G8B8
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};
struct PALETTEENTRY {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT size, D3DXIMAGE_INFO* info);

// width/height D3DX_DEFAULT or 0: the file's. mipLevels 0 or D3DX_DEFAULT: a full chain (levels
// the file lacks are box-filtered from the one above). format D3DFMT_UNKNOWN or D3DFMT_FROM_FILE:
// the file's, adjusted to what the device takes. A size other than the file's is refused
// (D3DERR_INVALIDCALL); filter, mipFilter and colorKey are accepted and not applied.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, UINT size,
                                            UINT width, UINT height, UINT mipLevels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                            DWORD mipFilter, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                            IDirect3DTexture9** texture);
// A cube DDS file gives its six faces; edge D3DX_DEFAULT or 0 takes the file's.
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data,
                                                UINT size, UINT edge, UINT mipLevels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                                DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                                IDirect3DCubeTexture9** texture);

// Copies the source rectangle into the destination rectangle (null: whole surfaces), converting
// the format: any uncompressed colour format and DXT1/3/5 both ways (DXT encoding by stb_dxt).
// Rectangles of different sizes are scaled by point sampling; compressed destinations take whole
// blocks. colorKey: 0 for none, else matching source pixels become transparent black.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* destination,
                                   const PALETTEENTRY* destinationPalette,
                                   const RECT* destinationRect, IDirect3DSurface9* source,
                                   const PALETTEENTRY* sourcePalette, const RECT* sourceRect,
                                   DWORD filter, D3DCOLOR colorKey);

// Writers: DDS only (D3DERR_INVALIDCALL for other formats). The file is written under a
// temporary name and renamed.
HRESULT D3DXSaveSurfaceToFileA(const char* path, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DSurface9* surface, const PALETTEENTRY* palette,
                               const RECT* rect);
// Every level of a 2D texture, or every face and level of a cube texture.
HRESULT D3DXSaveTextureToFileA(const char* path, D3DXIMAGE_FILEFORMAT format,
                               IDirect3DBaseTexture9* texture, const PALETTEENTRY* palette);

// ---- D3DX math of the 2D library (beside D3DXTransforms.h): row vectors ([x y z 1] x M) ----
#ifndef KIVO_D3DX_MATH_2D
#define KIVO_D3DX_MATH_2D

// Exact comparison with the identity (sixteen comparisons).
inline BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m->m[i][j] != (i == j ? 1.0f : 0.0f)) return FALSE;
    return TRUE;
}

// Msc^-1 x Msr^-1 x Ms x Msr x Msc x Mrc^-1 x Mr x Mrc x Mt of scaling centre, scaling rotation,
// scaling, rotation centre, rotation and translation; a null argument counts as the identity.
inline D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCentre,
                                            const D3DXQUATERNION* scalingRotation,
                                            const D3DXVECTOR3* scaling,
                                            const D3DXVECTOR3* rotationCentre,
                                            const D3DXQUATERNION* rotation,
                                            const D3DXVECTOR3* translation) {
    D3DXMATRIX r, t;
    D3DXMatrixIdentity(&r);
    if (scaling) {
        const D3DXVECTOR3 sc = scalingCentre ? *scalingCentre : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        D3DXMATRIX sr, srInverse;
        D3DXMatrixIdentity(&sr);
        if (scalingRotation) D3DXMatrixRotationQuaternion(&sr, scalingRotation);
        D3DXMatrixTranspose(&srInverse, &sr);  // a rotation's inverse is its transpose
        D3DXMatrixTranslation(&r, -sc.x, -sc.y, -sc.z);
        D3DXMatrixMultiply(&r, &r, &srInverse);
        D3DXMatrixScaling(&t, scaling->x, scaling->y, scaling->z);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixMultiply(&r, &r, &sr);
        D3DXMatrixTranslation(&t, sc.x, sc.y, sc.z);
        D3DXMatrixMultiply(&r, &r, &t);
    }
    if (rotation) {
        const D3DXVECTOR3 rc = rotationCentre ? *rotationCentre : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        D3DXMatrixTranslation(&t, -rc.x, -rc.y, -rc.z);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixRotationQuaternion(&t, rotation);
        D3DXMatrixMultiply(&r, &r, &t);
        D3DXMatrixTranslation(&t, rc.x, rc.y, rc.z);
        D3DXMatrixMultiply(&r, &r, &t);
    }
    if (translation) {
        D3DXMatrixTranslation(&t, translation->x, translation->y, translation->z);
        D3DXMatrixMultiply(&r, &r, &t);
    }
    *out = r;
    return out;
}

#endif  // KIVO_D3DX_MATH_2D
