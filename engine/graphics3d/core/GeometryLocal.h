// Vector arithmetic inside the library, single precision, in the order the hit tests write it.
#pragma once

#include <bit>

#include "engine/graphics3d/core/Geometry.h"
#include "platform/d3d9/D3DXTransforms.h"

namespace XMath {

inline Vector3 operator+(const Vector3& a, const Vector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vector3 operator-(const Vector3& a, const Vector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vector3 operator*(const Vector3& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSquared(const Vector3& v) { return Dot(v, v); }

// The engine's matrix and the D3DX one share their layout.
inline D3DXMATRIX ToD3DX(const Matrix& m) { return std::bit_cast<D3DXMATRIX>(m); }
inline Matrix FromD3DX(const D3DXMATRIX& m) { return std::bit_cast<Matrix>(m); }
inline constexpr float kPi = 3.14159265358979f;
// The smallest positive normal float: where a bounds' maximum starts.
inline constexpr float kMaxStart = 1.17549435e-38f;

// p as a point (w = 1) through the affine matrix m, no division by w.
inline Vector3 TransformPoint(const Vector3& p, const Matrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

inline Matrix IdentityMatrix() {
    D3DXMATRIX m;
    return FromD3DX(*D3DXMatrixIdentity(&m));
}
// a x b: a applied first.
inline Matrix Multiply(const Matrix& a, const Matrix& b) {
    const D3DXMATRIX da = ToD3DX(a), db = ToD3DX(b);
    D3DXMATRIX r;
    return FromD3DX(*D3DXMatrixMultiply(&r, &da, &db));
}

}  // namespace XMath
