// The battle's shared geometry: point-on-segment, rotations that turn one direction into another
// (at once or limited to an angle), reflection, packed colours, a cubic Bezier point, the rigid
// inverse, a line against an axis-aligned box and the depth sort. All in single precision on
// row-vector matrices whose rows 0, 1, 2 are the right, up and forward axes and row 3 the
// position. The world's own geometry (screen projection, lead point) is in SlgWorld.
#pragma once

#include <cstdint>

#include "engine/graphics3d/core/Geometry.h"
#include "game/battle/world/SlgHandle.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

// 1 when p lies on the segment a..b within 0.01 (a distance of exactly 0.01 passes): the start
// point itself is excluded, the end point included. `direction`, when given, is the unit
// direction of a..b.
[[nodiscard]] uint32_t PointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b,
                                      const Vec3* direction = nullptr);

// The rotation that maps u onto v (u x out = v); 1, or 0 with the half turn diag(-1, -1, -1, 1)
// for exactly opposite directions. Unless `normalised`, u and v are normalised first.
uint32_t MatrixRotateFromTo(D3DXMATRIX* out, const Vec3& u, const Vec3& v, bool normalised);

// A turn from u towards v of at most maxAngle radians; with `proportional` the limit becomes
// (angle / pi) x maxAngle. Returns the full angle between u and v, or 0 with the identity when no
// axis can be found.
float MatrixRotateTowards(D3DXMATRIX* out, const Vec3& u, const Vec3& v, float maxAngle,
                          bool normalised, bool proportional);

// The unit mirror image of v at the plane with unit normal n.
void ReflectVector(Vec3* out, const Vec3& v, const Vec3& n);

// ARGB bytes to four floats in [0, 1].
XMath::Color& ColorToFloat4(XMath::Color& colour, uint32_t packed);

// A handle with its distance, as the depth sort moves it.
struct DepthRecord {
    SlgHandle handle;
    float key = 0.0f;
    uint32_t spare = 0;
};
// Sorts records[first..last] (inclusive) into descending key order; equal keys keep no order.
void SortByDistanceDescending(int32_t first, int32_t last, DepthRecord* records);

void BezierPoint3(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t,
                  Vec3* out);

// Inverse of a rotation-and-translation matrix; `out` may be `m`.
void MatrixInverseRigid(D3DXMATRIX* out, const D3DXMATRIX& m);

// The infinite line o + k d against the box's faces (z max, z min, x max, x min, y max, y min):
// 1 with the first two surface points found, else 0 with the outputs untouched.
uint32_t RayHitsBox(const Vec3& o, const Vec3& d, const Vec3& maxCorner, const Vec3& minCorner,
                    Vec3* hit1, Vec3* hit2);

// The quaternion (axis sin(angle / 2), cos(angle / 2)) with the axis normalised.
D3DXQUATERNION QuaternionRotationAxis(const Vec3& axis, float angle);

// Where to aim a shot of `speed` at a target now at t that was at t0 `interval` seconds ago;
// with gravity (positive pulls towards -y) the aim is raised onto the low arc. 1 on
// success; 0 with the unit direction to t for a non-positive speed, interval or distance, and 0
// with the straight lead point when the arc cannot reach it.
uint32_t ComputeLeadPoint(Vec3* out, const Vec3& s, const Vec3& t, const Vec3& t0, float speed,
                          float interval, float gravity);

}  // namespace kivo::game
