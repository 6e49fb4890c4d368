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
