// Vector, matrix and quaternion math of the D3DX library that the 3D engine calls; no device.
//
// Conventions: points are row vectors multiplied on the left (p' = p x M), the fourth matrix row
// is the translation, and the projection and view builders are left-handed. Every function
// writes its result through `out` and returns `out`; `out` may be the same object as an input.
// All arithmetic is single precision.
#pragma once

#include "platform/d3d9/d3d9.h"

struct D3DXVECTOR3 : D3DVECTOR {
    D3DXVECTOR3() = default;
    constexpr D3DXVECTOR3(float vx, float vy, float vz) : D3DVECTOR{vx, vy, vz} {}
};

struct D3DXVECTOR4 {
    float x, y, z, w;
};

struct D3DXQUATERNION {
    float x, y, z, w;
};

// m[row][column], rows counted from 0; the fourth row is the translation.
struct D3DXMATRIX : D3DMATRIX {
    float& operator()(int row, int column) { return m[row][column]; }
    float operator()(int row, int column) const { return m[row][column]; }
};

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
float D3DXVec3Length(const D3DXVECTOR3* v);
// A zero vector normalises to the zero vector.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
// (x, y, z, 1) x m, divided by the resulting w.
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) x m, all four components.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);
// v x world x view x projection, divided by w, then mapped into the viewport: x to
// X + Width (1 + x) / 2, y to Y + Height (1 - y) / 2, z to MinZ + z (MaxZ - MinZ). A null
// matrix counts as the identity; a null viewport leaves the normalised device coordinates.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DVIEWPORT9* viewport,
                             const D3DXMATRIX* projection, const D3DXMATRIX* view,
                             const D3DXMATRIX* world);

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
// a x b: applies a first, then b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// The general 4x4 inverse by cofactors. The determinant goes to `determinant` when it is not
// null. A matrix whose determinant is exactly 0 has no inverse: returns null, `out` untouched.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
// Rotation about the z axis: (1, 0, 0) turns towards (0, 1, 0) for a positive angle (radians).
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// Rotation by `angle` about `axis`, which is normalised first; about z it equals RotationZ.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
// Roll about z first, then pitch about x, then yaw about y.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);
// The rotation of a unit quaternion (x, y, z) sin(a / 2), w = cos(a / 2): as RotationAxis.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Left-handed perspective: y scale 1 / tan(fovY / 2), x scale y scale / aspect,
// z' = z zf / (zf - zn) - zn zf / (zf - zn), w' = z.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn,
                                       float zf);
// Left-handed orthographic of the given width and height: z' = (z - zn) / (zf - zn).
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zn, float zf);
// Left-handed view: z axis normalize(at - eye), x axis normalize(up x z), y axis z x x.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);

// Spherical interpolation from a (t = 0) to b (t = 1) along the shorter arc: b is negated when
// a . b < 0. Nearly equal quaternions are blended linearly.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a,
                                    const D3DXQUATERNION* b, float t);

// The axis-aligned box of `count` points, `stride` bytes apart. D3DERR_INVALIDCALL when a
// pointer is null.
HRESULT D3DXComputeBoundingBox(const D3DXVECTOR3* first, DWORD count, DWORD stride,
                               D3DXVECTOR3* min, D3DXVECTOR3* max);
// Whether the ray from rayPosition along rayDirection (t >= 0) meets the box (faces included).
BOOL D3DXBoxBoundProbe(const D3DXVECTOR3* min, const D3DXVECTOR3* max,
                       const D3DXVECTOR3* rayPosition, const D3DXVECTOR3* rayDirection);
// Whether the ray from rayPosition along rayDirection (t >= 0) passes through the sphere;
// a ray that only touches it does not.
BOOL D3DXSphereBoundProbe(const D3DXVECTOR3* center, float radius, const D3DXVECTOR3* rayPosition,
                          const D3DXVECTOR3* rayDirection);
