// The small geometric tests under the world's collision and field queries: a ray against a plane,
// a point against a triangle's prism, the nearest point of a segment, a segment against a quad,
// a point projected onto a box face and a segment against a sphere.
#pragma once

#include <cstdint>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

// The line origin + t direction (t of any sign) against the plane; 0 with hit = 0 when the
// direction is within 0.001 of parallel to the plane.
uint32_t RayPlaneIntersect(const Vec3& planePoint, const Vec3& planeNormal, const Vec3& origin,
                           const Vec3& direction, Vec3* hit);

// 1 when p's projection along the triangle's normal falls inside it, edges included; 0 for NaN.
[[nodiscard]] uint32_t PointInTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// The point q of the segment a..b nearest to p (the foot of p when it lies on the segment, else
// the nearer end) and its distance from p. `direction`, when given, is the unit direction a..b.
float ClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3* direction,
                            Vec3* q);

// 1 when the segment p0..p1 crosses the quad a, b, c, d (as the triangles a b c and a c d);
// `normal` defaults to the quad's own, `hit` receives the crossing when given.
uint32_t SegmentHitsQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                         const Vec3* normal, const Vec3& p0, const Vec3& p1, Vec3* hit);

// A box face at a fixed coordinate and the ranges of the other two axes.
struct FaceBounds {
    float min0, max0;  // first other axis (y for an x face, x for y and z faces)
    float min1, max1;  // second other axis (z for x and y faces, y for a z face)
};
// The line from p towards `target` (or along `direction`, when given) on the face plane: raw is
// the plane point, clamped the same point held inside the face. 0 when the line is within 0.001
// of parallel to the face (clamped = 0).
uint32_t FaceProjectX(float faceX, const FaceBounds& bounds, const Vec3& p, const Vec3& target,
                      const Vec3* direction, Vec3* raw, Vec3* clamped);
uint32_t FaceProjectY(float faceY, const FaceBounds& bounds, const Vec3& p, const Vec3& target,
                      const Vec3* direction, Vec3* raw, Vec3* clamped);
uint32_t FaceProjectZ(float faceZ, const FaceBounds& bounds, const Vec3& p, const Vec3& target,
                      const Vec3* direction, Vec3* raw, Vec3* clamped);

// 1 when the segment a..b reaches within `radius` of the centre.
[[nodiscard]] uint32_t SegmentHitsSphere(const Vec3& a, const Vec3& b, const Vec3& centre,
                                         float radius);
// Where the line through a and b meets the sphere, nearer root first; 1 when the segment reaches
// the surface (the roots are not both before a or both beyond b).
uint32_t SegmentSphereContact(const Vec3& a, const Vec3& b, const Vec3& centre, float radius,
                              Vec3* nearPoint, Vec3* farPoint);

}  // namespace kivo::game
