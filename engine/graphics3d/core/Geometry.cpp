// Hit tests of the shapes. Each shared routine below is the one computation the operations name;
// comparisons are exact on purpose (callers rely on tangents and touching faces as written).
#include "engine/graphics3d/core/Geometry.h"

#include <bit>
#include <cfloat>
#include <cmath>

#include "engine/graphics3d/core/GeometryLocal.h"
#include "platform/d3d9/D3DXTransforms.h"

namespace XMath {
namespace {

// A zero direction is not allowed.
Vector3 ClosestPointOnLine(const Vector3& o, const Vector3& d, const Vector3& x) {
    // The parameter is measured in lengths of d, so d need not be a unit vector. For o at the
    // origin, d (2, 0, 0) and x (3, 4, 0), t is 6 / 4 = 1.5 and the point is (3, 0, 0).
    const float t = Dot(d, x - o) / Dot(d, d);
    return o + d * t;
}

// True only when q lies beyond the segment's extent on every axis.
bool IsOutsideSegment(const Vector3& q, const Vector3& s, const Vector3& e) {
    const float qs[3] = {q.x, q.y, q.z}, ss[3] = {s.x, s.y, s.z}, es[3] = {e.x, e.y, e.z};
    for (int axis = 0; axis < 3; ++axis) {
        const bool before = qs[axis] < ss[axis];
        const bool after = es[axis] < qs[axis];
        // Equal flags mean q is within the extent on this axis, whichever end is larger: rising
        // from 1 to 5, q = 3 gives false and false; falling from 5 to 1 it gives true and true.
        // One such axis settles the answer.
        if (before == after) return false;
    }
    return true;
}

// Treats the line as endless both ways, so a plane behind the origin is hit as well. A line
// parallel to the plane, even one lying in it, is no hit and leaves out untouched.
bool LinePlane(Vector3& out, const Vector3& o, const Vector3& d, const PlaneNormal& plane) {
    const float den = Dot(d, plane.normal);
    if (den == 0.0f) return false;
    const float t = Dot(plane.point - o, plane.normal) / den;
    out = o + d * t;
    return true;
}

// Only a line whose origin lies strictly on the side opposite to the normal.
bool LinePlaneFace(Vector3& out, const Vector3& o, const Vector3& d, const PlaneNormal& plane) {
    const float den = Dot(d, plane.normal);
    if (den == 0.0f) return false;
    const float num = Dot(plane.point - o, plane.normal);
    // The origin must be behind the plane, but the direction is not tested. With the plane y = 0,
    // normal (0, 1, 0) and an origin at y = -2, directions up and down give t = 2 and t = -2 and
    // reach the same point.
    if (!(num > 0.0f)) return false;
    out = o + d * (num / den);
    return true;
}

bool SegmentPlane(Vector3& out, const Vector3& s, const Vector3& e, const PlaneNormal& plane) {
    const Vector3 d = e - s;
    const float den = Dot(d, plane.normal);
    if (den == 0.0f) return false;
    const float t = Dot(plane.point - s, plane.normal) / den;
    // Both ends count as part of the segment. From y = -1 to y = 3 against the plane y = 0, t is 1
    // / 4. Written as a negation so that a NaN is refused too.
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    out = s + d * t;
    return true;
}

bool SegmentPlaneFace(Vector3& out, const Vector3& s, const Vector3& e, const PlaneNormal& plane) {
    const Vector3 d = e - s;
    const float den = Dot(d, plane.normal);
    if (den == 0.0f) return false;
    const float num = Dot(plane.point - s, plane.normal);
    // A segment that starts exactly on the plane fails here, although SegmentPlane accepts it. As
    // num is positive, the range test on t then also demands that the segment run towards the side
    // the normal points to.
    if (!(num > 0.0f)) return false;
    const float t = num / den;
    if (!(t >= 0.0f && t <= 1.0f)) return false;
    out = s + d * t;
    return true;
}

// Compares squares, so no root is needed. A tangent line is not a hit here, while LineSpherePoint
// accepts one.
bool LineHitsSphere(const Line& line, const Sphere& sphere) {
    const Vector3 q = ClosestPointOnLine(line.origin, line.direction, sphere.center);
    return LengthSquared(q - sphere.center) < sphere.radius * sphere.radius;
}

// The entry point when the sphere lies ahead of the origin (the distance to the closest point
// is taken without sign).
bool LineSpherePoint(Vector3& out, const Line& line, const Sphere& sphere) {
    const Vector3 q = ClosestPointOnLine(line.origin, line.direction, sphere.center);
    const float h2 = LengthSquared(q - sphere.center);
    const float r2 = sphere.radius * sphere.radius;
    // Also keeps the root below from getting a negative number. When the two are equal the line is
    // a tangent and the half chord is zero.
    if (h2 > r2) return false;
    const float length = std::sqrt(LengthSquared(line.direction));
    const Vector3 unit{line.direction.x / length, line.direction.y / length,
                       line.direction.z / length};
    // Distance to the closest point minus half the chord. From the origin along (2, 0, 0) to a
    // sphere at (10, 3, 0) with radius 5, the closest point is 10 away and the half chord is the
    // root of 25 - 9, or 4, which gives (6, 0, 0).
    out = line.origin + unit * (std::sqrt(LengthSquared(q - line.origin)) - std::sqrt(r2 - h2));
    return true;
}

// The stride is in bytes, so the points may sit inside larger vertex records: index 2 with stride
// 32 reads at byte 64. The index is widened before the multiplication so that the product does not
// wrap at 32 bits where size_t is wider.
const Vector3& PointAt(const Vector3* points, unsigned index, unsigned stride) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(points);
    return *reinterpret_cast<const Vector3*>(bytes + static_cast<std::size_t>(index) * stride);
}

}  // namespace

bool Line::GetIntersect(Vector3& out, const Sphere& sphere) const {
    return LineSpherePoint(out, *this, sphere);
}
// The plane test writes out before the inside test runs, so out means something only when the
// result is true. The same holds for the other tests that end in CheckInside.
bool Line::GetIntersect(Vector3& out, const Triangle& triangle) const {
    return LinePlane(out, origin, direction, triangle) && triangle.CheckInside(out);
}
bool Line::GetIntersect(Vector3& out, const PlaneNormal& plane) const {
    return LinePlane(out, origin, direction, plane);
}
bool Line::GetIntersectFace(Vector3& out, const PlaneNormal& plane) const {
    return LinePlaneFace(out, origin, direction, plane);
}
bool Line::GetIntersectFace(Vector3& out, const Triangle& triangle) const {
    return LinePlaneFace(out, origin, direction, triangle);
}

bool Line::TestHit(const Line& other) const {
    const Vector3& a = direction;
    const Vector3& b = other.direction;
    const bool same = a.x == b.x && a.y == b.y && a.z == b.z;
    const bool opposite = a.x == -b.x && a.y == -b.y && a.z == -b.z;
    if (same || opposite)
        return origin.x == other.origin.x && origin.y == other.origin.y &&
               origin.z == other.origin.z;
    // For directions that cross, m is perpendicular to both, and the lines meet when their origins
    // lie equally far along m. Lines along x and y both at z = 1 meet; with one moved to z = 2
    // they miss.
    const Vector3 m = Cross(a, b);
    return Dot(m, origin) == Dot(m, other.origin);
}

bool Line::TestHit(const Sphere& sphere) const { return LineHitsSphere(*this, sphere); }

bool Segment::GetIntersect(Vector3& out, const Triangle& triangle) const {
    return SegmentPlane(out, start, end, triangle) && triangle.CheckInside(out);
}
bool Segment::GetIntersect(Vector3& out, const PlaneNormal& plane) const {
    return SegmentPlane(out, start, end, plane);
}
bool Segment::GetIntersectFace(Vector3& out, const Triangle& triangle) const {
    return SegmentPlaneFace(out, start, end, triangle) && triangle.CheckInside(out);
}
bool Segment::GetIntersectFace(Vector3& out, const PlaneNormal& plane) const {
    return SegmentPlaneFace(out, start, end, plane);
}

// Tries the point of the segment's line nearest to the given point, then the start, then the end,
// and reports the first that is in range. The start wins even when the end is nearer. On false,
// out still holds the point on the line.
bool RangedSegment::GetIntersect(Vector3& out, const Vector3& point) const {
    const float r2 = range * range;
    const Vector3 q = ClosestPointOnLine(start, end - start, point);
    out = q;
    // Strictly within range here, whereas the end points below also accept a distance of exactly
    // the range.
    if (LengthSquared(point - q) < r2 && !IsOutsideSegment(q, start, end)) return true;
    if (LengthSquared(start - point) <= r2) {
        out = start;
        return true;
    }
    if (LengthSquared(end - point) <= r2) {
        out = end;
        return true;
    }
    return false;
}

bool PlaneNormal::GetIntersect(Vector3& out, const Segment& segment) const {
    return SegmentPlane(out, segment.start, segment.end, *this);
}
bool PlaneNormal::GetIntersect(Vector3& out, const Line& line) const {
    return LinePlane(out, line.origin, line.direction, *this);
}
bool PlaneNormal::GetIntersectFace(Vector3& out, const Segment& segment) const {
    return SegmentPlaneFace(out, segment.start, segment.end, *this);
}
bool PlaneNormal::GetIntersectFace(Vector3& out, const Line& line) const {
    return LinePlaneFace(out, line.origin, line.direction, *this);
}

bool Triangle::GetIntersect(Vector3& out, const Segment& segment) const {
    return SegmentPlane(out, segment.start, segment.end, *this) && CheckInside(out);
}
bool Triangle::GetIntersect(Vector3& out, const Line& line) const {
    return LinePlane(out, line.origin, line.direction, *this) && CheckInside(out);
}
bool Triangle::GetIntersectFace(Vector3& out, const Segment& segment) const {
    return SegmentPlaneFace(out, segment.start, segment.end, *this) && CheckInside(out);
}
bool Triangle::GetIntersectFace(Vector3& out, const Line& line) const {
    return PlaneNormal::GetIntersectFace(out, line);
}

// Expects q in the triangle's plane. Each cross product belongs to one edge as seen from q;
// inside, they all point the same way, whatever the winding. For (0,0,0), (4,0,0), (0,4,0) and q
// (1,1,0) the z parts are 4, 8 and 4; for q (3,3,0) they start 12, -8, and the sign change rejects
// it.
bool Triangle::CheckInside(const Vector3& q) const {
    const Vector3 a[3] = {vertex[0] - q, vertex[1] - q, vertex[2] - q};
    Vector3 sum{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const Vector3 c = Cross(a[i], a[(i + 1) % 3]);
        // Zero passes: the sum is still zero in the first round, and a point on an edge gives a
        // zero product, so edges and corners count as inside.
        if (Dot(c, sum) < 0.0f) return false;
        sum = sum + c;
    }
    return true;
}

bool Triangle::GetIntersectFace(Vector3& /*out*/, const Sphere& sphere) const {
    // Positive when the centre lies on the side the normal points away from. With the plane y = 0,
    // normal (0, 1, 0) and radius 3, a centre at y = -2 gives 2 and passes, while one at y = 2
    // gives -2 and fails. A sphere just touching the plane passes.
    const float distance = Dot(point - sphere.center, normal);
    if (!(distance >= 0.0f && distance <= sphere.radius)) return false;
    // The centre's projection onto the plane (the normal is taken as unit length).
    return CheckInside(sphere.center + normal * distance);
}

bool Triangle::GetIntersectEdge(Vector3& out, const Sphere& sphere) const {
    const float r2 = sphere.radius * sphere.radius;
    // Edges are tried in vertex order and the first one in reach is returned, which need not be
    // the nearest. The modulo closes the loop from the last vertex to the first.
    for (int i = 0; i < 3; ++i) {
        const Vector3& a = vertex[i];
        const Vector3& b = vertex[(i + 1) % 3];
        const Vector3 q = ClosestPointOnLine(a, b - a, sphere.center);
        out = q;
        if (LengthSquared(sphere.center - q) <= r2 && !IsOutsideSegment(q, a, b)) return true;
    }
    float nearest = FLT_MAX;
    bool found = false;
    for (const Vector3& v : vertex) {
        const float d2 = LengthSquared(sphere.center - v);
        if (d2 <= nearest) {
            nearest = d2;
            out = v;
            found = true;
        }
    }
    return found;
}

bool Box::CalcBoundingBox(unsigned count, const Vector3* points, unsigned stride) {
    // Tested before the pointer, so an empty set succeeds even with null points and gives a box of
    // no size at the origin. Null with a count fails and leaves the box as it was.
    if (count == 0) {
        min = max = Vector3{0.0f, 0.0f, 0.0f};
        return true;
    }
    if (!points) return false;
    min = max = points[0];
    for (unsigned i = 0; i < count; ++i) {
        const Vector3& p = PointAt(points, i, stride);
        float* lo[3] = {&min.x, &min.y, &min.z};
        float* hi[3] = {&max.x, &max.y, &max.z};
        const float v[3] = {p.x, p.y, p.z};
        for (int axis = 0; axis < 3; ++axis) {
            // Starting from the first point keeps min at or below max, so a value can pass only
            // one of the two bounds and the else loses nothing.
            if (v[axis] < *lo[axis])
                *lo[axis] = v[axis];
            else if (v[axis] > *hi[axis])
                *hi[axis] = v[axis];
        }
    }
    return true;
}

bool Box::TestPoint(const Vector3& p) const {
    return min.x <= p.x && p.x <= max.x && min.y <= p.y && p.y <= max.y && min.z <= p.z &&
           p.z <= max.z;
}

// Boxes that only share a face do not hit: 0 to 1 and 1 to 2 fail on 1 > 1, although TestPoint
// puts x = 1 in both.
bool Box::TestHit(const Box& other) const {
    return min.x < other.max.x && max.x > other.min.x && min.y < other.max.y &&
           max.y > other.min.y && min.z < other.max.z && max.z > other.min.z;
}

// Centres on the average of the points, so the sphere holds them all but need not be the smallest.
// Points at x = 0, 0 and 9 give centre 3 and radius 6, where 4.5 would do around their middle.
bool Sphere::CalcMeanBoundingSphere(unsigned count, const Vector3* points, unsigned stride) {
    if (count == 0) {
        center = Vector3{0.0f, 0.0f, 0.0f};
        radius = 0.0f;
        return true;
    }
    if (!points) return false;
    Vector3 sum{0.0f, 0.0f, 0.0f};
    for (unsigned i = 0; i < count; ++i) sum = sum + PointAt(points, i, stride);
    center = sum * (1.0f / static_cast<float>(count));
    float farthest = 0.0f;
    // A second pass, because the distances need the finished centre. Squares are compared and a
    // single root taken at the end.
    for (unsigned i = 0; i < count; ++i) {
        const float d2 = LengthSquared(PointAt(points, i, stride) - center);
        if (d2 > farthest) farthest = d2;
    }
    radius = std::sqrt(farthest);
    return true;
}

// Takes the point relative to the centre, not a world position; the caller subtracts first. A
// point on the surface is outside.
bool Sphere::TestPoint(const Vector3& offset) const {
    return LengthSquared(offset) < radius * radius;
}

bool Sphere::GetIntersect(Vector3& out, const Line& line) const {
    return LineSpherePoint(out, line, *this);
}

bool Sphere::TestHit(const Sphere& other) const {
    const float reach = radius + other.radius;
    const Vector3 extent{reach, reach, reach};
    // Cheap rejection by axis before the distance is computed. The box includes its faces, so the
    // strict comparison below decides: radii 2 and 3 with centres 5 apart pass here but fail on 25
    // < 25, so touching spheres do not hit.
    if (!Box(other.center - extent, other.center + extent).TestPoint(center)) return false;
    return LengthSquared(center - other.center) < reach * reach;
}

bool Sphere::TestHit(const Line& line) const { return LineHitsSphere(line, *this); }

Matrix MatrixTranspose(const Matrix& m) {
    D3DXMATRIX r = std::bit_cast<D3DXMATRIX>(m);
    // Source and result are the same matrix, so this relies on the call allowing that.
    D3DXMatrixTranspose(&r, &r);
    return std::bit_cast<Matrix>(r);
}

// The result carries no sign of failure, so the caller must pass a matrix that can be inverted.
Matrix MatrixInverse(const Matrix& m) {
    const D3DXMATRIX source = std::bit_cast<D3DXMATRIX>(m);
    D3DXMATRIX r{};
    D3DXMatrixInverse(&r, nullptr, &source);
    return std::bit_cast<Matrix>(r);
}

}  // namespace XMath
