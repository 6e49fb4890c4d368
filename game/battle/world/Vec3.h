// Small single-precision vector helpers over the D3DX vector type, shared by the battle's
// geometry, collision and actor code. Normalize follows the D3DX rule that the battle relies on.
#pragma once

#include <cfloat>
#include <cmath>

#include "platform/d3d9/D3DXTransforms.h"

namespace kivo::game {

using Vec3 = D3DXVECTOR3;

inline Vec3 operator+(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 operator*(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vec3& operator+=(Vec3& a, const Vec3& b) { return a = a + b; }
inline Vec3& operator-=(Vec3& a, const Vec3& b) { return a = a - b; }
inline float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSq(const Vec3& a) { return Dot(a, a); }
inline float Length(const Vec3& a) { return std::sqrt(LengthSq(a)); }

// A vector already of unit length (squared length within FLT_EPSILON of 1) is returned as it is;
// a vector too short to divide by (squared length at most FLT_MIN) becomes the zero vector.
inline Vec3 Normalize(const Vec3& v) {
    const float sq = LengthSq(v);
    if (std::fabs(sq - 1.0f) <= FLT_EPSILON) return v;
    if (sq <= FLT_MIN) return {0.0f, 0.0f, 0.0f};
    const float length = std::sqrt(sq);
    return {v.x / length, v.y / length, v.z / length};
}

// Row r (0 right, 1 up, 2 forward, 3 position) of a frame matrix.
inline Vec3 Row(const D3DXMATRIX& m, int r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
inline void SetRow(D3DXMATRIX& m, int r, const Vec3& v) {
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
}

// (x, y, z, 0) x m: a direction, no translation.
inline Vec3 TransformNormal(const Vec3& v, const D3DXMATRIX& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}
// v turned by angle about axis.
inline Vec3 TurnAbout(const Vec3& v, const Vec3& axis, float angle) {
    D3DXMATRIX r;
    D3DXMatrixRotationAxis(&r, &axis, angle);
    return TransformNormal(v, r);
}
// Component a of v: 0 x, 1 y, otherwise z.
inline float Axis(const Vec3& v, int a) { return a == 0 ? v.x : a == 1 ? v.y : v.z; }
// (x, y, z, 1) x m, divided by w.
inline Vec3 TransformCoord(const Vec3& v, const D3DXMATRIX& m) {
    Vec3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

inline D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

}  // namespace kivo::game
