/*
 * Answers small intersection queries by reducing each to a line parameter t or a few dot products.
 * SegmentHitsQuad chains RayPlaneIntersect, PointOnSegment and up to two PointInTriangle tests,
 * while the three FaceProject wrappers share one routine and differ only in axis order. Nothing is
 * kept between calls.
 */
#include "game/battle/world/CollisionPrimitives.h"

#include <algorithm>
#include <cmath>

#include "game/battle/world/Geometry.h"

namespace kivo::game {

uint32_t RayPlaneIntersect(const Vec3& planePoint, const Vec3& planeNormal, const Vec3& origin,
                           const Vec3& direction, Vec3* hit) {
    const float d = Dot(direction, planeNormal);
    if (std::fabs(d) < 0.001f) {
        *hit = Vec3(0.0f, 0.0f, 0.0f);
        return 0;
    }
    // Solves Dot(origin + direction * t - planePoint, planeNormal) = 0. For the plane y = 0,
    // origin y = 10 and direction y = -0.5, t = -10 / -0.5 = 20.
    const float t = (Dot(planePoint, planeNormal) - Dot(planeNormal, origin)) / d;
    *hit = origin + direction * t;
    return 1;
}

uint32_t PointInTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 n = Cross(b - a, c - a);
    // n follows the winding of a, b, c, so either vertex order gives the same answer.
    return Dot(Cross(a - p, b - p), n) >= 0.0f && Dot(Cross(b - p, c - p), n) >= 0.0f &&
                   Dot(Cross(c - p, a - p), n) >= 0.0f
               ? 1
               : 0;
}

float ClosestPointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3* direction,
                            Vec3* q) {
    // The projection below is not divided by the squared length, so a supplied direction must be
    // of unit length.
    const Vec3 dir = direction != nullptr ? *direction : Normalize(b - a);
    *q = a + dir * Dot(dir, p - a);
    if (PointOnSegment(*q, a, b, &dir) != 0) return Length(p - *q);
    const float da = Length(p - a), db = Length(p - b);
    *q = da <= db ? a : b;
    return da <= db ? da : db;
}

uint32_t SegmentHitsQuad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d,
                         const Vec3* normal, const Vec3& p0, const Vec3& p1, Vec3* hit) {
    const Vec3 n = normal != nullptr ? *normal : Normalize(Cross(b - a, c - a));
    const Vec3 dir = Normalize(p1 - p0);
    Vec3 point;
    if (RayPlaneIntersect(a, n, p0, dir, &point) == 0) return 0;
    // The plane test accepts t of any sign, so crossings outside p0..p1 are dropped here.
    if (PointOnSegment(point, p0, p1, &dir) == 0) return 0;
    // The triangles share the diagonal a..c. The default normal comes from a, b and c alone, so d
    // has to lie in their plane.
    if (PointInTriangle(point, a, b, c) == 0 && PointInTriangle(point, a, c, d) == 0) return 0;
    if (hit != nullptr) *hit = point;
    return 1;
}

namespace {

float& Component(Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float Component(const Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

uint32_t FaceProject(int axis, int other0, int other1, float face, const FaceBounds& bounds,
                     const Vec3& p, const Vec3& target, const Vec3* direction, Vec3* raw,
                     Vec3* clamped) {
    const Vec3 dir = direction != nullptr ? *direction : Normalize(target - p);
    // On this path raw is left unwritten; only clamped is set.
    if (std::fabs(Component(dir, axis)) < 0.001f) {
        *clamped = Vec3(0.0f, 0.0f, 0.0f);
        return 0;
    }
    // t may be negative, as the face can lie behind p. With p at 2, the face at 5 and a direction
    // component of 0.5, t = 6.
    const float t = (face - Component(p, axis)) / Component(dir, axis);
    *raw = p + dir * t;
    Vec3 c;
    Component(c, axis) = face;
    // std::clamp needs each minimum to be no greater than its maximum.
    Component(c, other0) = std::clamp(Component(*raw, other0), bounds.min0, bounds.max0);
    Component(c, other1) = std::clamp(Component(*raw, other1), bounds.min1, bounds.max1);
    *clamped = c;
    return 1;
}

}  // namespace

uint32_t FaceProjectX(float faceX, const FaceBounds& bounds, const Vec3& p, const Vec3& target,
                      const Vec3* direction, Vec3* raw, Vec3* clamped) {
    return FaceProject(0, 1, 2, faceX, bounds, p, target, direction, raw, clamped);
}
uint32_t FaceProjectY(float faceY, const FaceBounds& bounds, const Vec3& p, const Vec3& target,
                      const Vec3* direction, Vec3* raw, Vec3* clamped) {
    return FaceProject(1, 0, 2, faceY, bounds, p, target, direction, raw, clamped);
}
uint32_t FaceProjectZ(float faceZ, const FaceBounds& bounds, const Vec3& p, const Vec3& target,
                      const Vec3* direction, Vec3* raw, Vec3* clamped) {
    return FaceProject(2, 0, 1, faceZ, bounds, p, target, direction, raw, clamped);
}

uint32_t SegmentHitsSphere(const Vec3& a, const Vec3& b, const Vec3& centre, float radius) {
    if (Length(a - centre) <= radius || Length(b - centre) <= radius) return 1;
    const Vec3 dir = Normalize(b - a);
    const Vec3 f = a - centre;
    const float bb = Dot(f, dir);
    const float disc = 4.0f * bb * bb - 4.0f * LengthSq(dir) * (LengthSq(f) - radius * radius);
    if (disc < 0.0f) return 0;
    // Both ends are outside the sphere here. Dots of equal sign put the closest approach beyond
    // one end: with the centre at 0 and radius 1, -5 to -3 gives 15 and misses, -5 to 5 gives -25
    // and hits.
    if (Dot(b - centre, dir) * bb >= 0.0f) return 0;
    return 1;
}

uint32_t SegmentSphereContact(const Vec3& a, const Vec3& b, const Vec3& centre, float radius,
                              Vec3* nearPoint, Vec3* farPoint) {
    const Vec3 dir = Normalize(b - a);
    const float length = Length(b - a);
    const Vec3 f = a - centre;
    const float bb = Dot(f, dir);
    const float qa = LengthSq(dir);
    const float disc = 4.0f * bb * bb - 4.0f * qa * (LengthSq(f) - radius * radius);
    // Tested before the square root and the divisions by qa; both output points stay unwritten
    // when 0 is returned.
    if (disc < 0.0f || qa == 0.0f) return 0;
    const float root = std::sqrt(disc);
    const float t0 = (-2.0f * bb - root) / (2.0f * qa);
    const float t1 = (-2.0f * bb + root) / (2.0f * qa);
    // Starting 5 before the centre with radius 1, the roots are 4 and 6: length 3 fails, length 5
    // passes with farPoint beyond b. A segment wholly inside passes too, since t0 is negative and
    // t1 exceeds length.
    if ((t0 < 0.0f && t1 < 0.0f) || (t0 > length && t1 > length)) return 0;
    *nearPoint = a + dir * t0;
    *farPoint = a + dir * t1;
    return 1;
}

}  // namespace kivo::game
