// The engine's geometry vocabulary: vectors, colours, matrices and the shapes with their hit
// tests.
//
// Callers build these types themselves and call the shapes' virtual operations, so the field
// order and the order of the virtual operations below are part of the library's interface. The
// shapes are small values without virtual destructors, copied freely. All arithmetic is single
// precision and every comparison is exact; each operation says whether its test is inclusive or
// strict. `out` receives a point; where an operation fails it leaves `out` untouched unless it
// says otherwise.
#pragma once

#include "engine/graphics3d/TessarineApi.h"

namespace XMath {

struct Vector3 {
    float x, y, z;
};

struct Color {
    float r, g, b, a;  // nominally 0 to 1
};

// Row-major; rows are basis vectors and the fourth row is the translation; points are row
// vectors multiplied on the left (p' = p x M): the layout of the D3DX matrix.
struct Matrix {
    float m[4][4];
};

class Sphere;
class Triangle;
class PlaneNormal;

// The infinite line origin + t direction (the direction need not be unit length).
class TESSARINE_API Line {
  public:
    Line() = default;
    Line(const Vector3& lineOrigin, const Vector3& lineDirection)
        : origin(lineOrigin), direction(lineDirection) {}

    // Entry point into the sphere along the direction; a tangent line meets it.
    virtual bool GetIntersect(Vector3& out, const Sphere& sphere) const;
    // Line-plane point, then inside the triangle (`out` holds the plane point either way).
    virtual bool GetIntersect(Vector3& out, const Triangle& triangle) const;
    // False only for a line parallel to the plane (even one lying in it).
    virtual bool GetIntersect(Vector3& out, const PlaneNormal& plane) const;
    // Only from the side opposite to the normal: the origin strictly behind the plane.
    virtual bool GetIntersectFace(Vector3& out, const PlaneNormal& plane) const;
    // The triangle's plane only; its edges are not tested.
    virtual bool GetIntersectFace(Vector3& out, const Triangle& triangle) const;
    // Parallel lines hit only with equal origins; others when coplanar by exact products.
    virtual bool TestHit(const Line& other) const;
    // Strict: a tangent line does not hit.
    virtual bool TestHit(const Sphere& sphere) const;

    Vector3 origin;
    Vector3 direction;
};

// From `start` to `end`, both ends included.
class TESSARINE_API Segment {
  public:
    Segment() = default;
    Segment(const Vector3& segmentStart, const Vector3& segmentEnd)
        : start(segmentStart), end(segmentEnd) {}

    virtual bool GetIntersect(Vector3& out, const Triangle& triangle) const;
    virtual bool GetIntersect(Vector3& out, const PlaneNormal& plane) const;
    virtual bool GetIntersectFace(Vector3& out, const Triangle& triangle) const;
    virtual bool GetIntersectFace(Vector3& out, const PlaneNormal& plane) const;

    Vector3 start;
    Vector3 end;
};

// A segment with a radius: a capsule.
class TESSARINE_API RangedSegment {
  public:
    RangedSegment() = default;
    RangedSegment(const Vector3& segmentStart, const Vector3& segmentEnd, float segmentRange)
        : start(segmentStart), end(segmentEnd), range(segmentRange) {}

    // Whether `point` lies within `range` of the segment: `out` is the closest point of the
    // segment's body, or the end within range (start first).
    virtual bool GetIntersect(Vector3& out, const Vector3& point) const;

    Vector3 start;
    Vector3 end;
    float range;
};

// The plane through `point` with `normal` (not normalised by any operation).
class TESSARINE_API PlaneNormal {
  public:
    PlaneNormal() = default;
    PlaneNormal(const Vector3& planeNormal, const Vector3& planePoint)
        : normal(planeNormal), point(planePoint) {}

    virtual bool GetIntersect(Vector3& out, const Segment& segment) const;
    virtual bool GetIntersect(Vector3& out, const Line& line) const;
    virtual bool GetIntersectFace(Vector3& out, const Segment& segment) const;
    virtual bool GetIntersectFace(Vector3& out, const Line& line) const;

    Vector3 normal;
    Vector3 point;
};

// A triangle over its plane; the caller fills the plane from the vertices.
class TESSARINE_API Triangle : public PlaneNormal {
  public:
    Triangle() = default;
    Triangle(const Vector3& planeNormal, const Vector3& planePoint, const Vector3& v0,
             const Vector3& v1, const Vector3& v2)
        : PlaneNormal(planeNormal, planePoint), vertex{v0, v1, v2} {}

    bool GetIntersect(Vector3& out, const Segment& segment) const override;
    bool GetIntersect(Vector3& out, const Line& line) const override;
    bool GetIntersectFace(Vector3& out, const Segment& segment) const override;
    // The plane's test: no inside test.
    bool GetIntersectFace(Vector3& out, const Line& line) const override;
    // Edges and vertices count as inside; `q` need not lie in the plane.
    virtual bool CheckInside(const Vector3& q) const;
    // A sphere touching the face from the side opposite to the normal (0 <= distance <=
    // radius) whose centre projects inside the triangle. Never writes `out`.
    virtual bool GetIntersectFace(Vector3& out, const Sphere& sphere) const;
    // The first edge (0-1, 1-2, 2-0) within the radius, `out` its closest point; otherwise
    // `out` is the vertex nearest to the centre (the later one on a tie) and the result is
    // true, with no radius test, unless the coordinates are not finite.
    virtual bool GetIntersectEdge(Vector3& out, const Sphere& sphere) const;

    Vector3 vertex[3];
};

// Axis-aligned.
class TESSARINE_API Box {
  public:
    Box() = default;
    Box(const Vector3& boxMin, const Vector3& boxMax) : min(boxMin), max(boxMax) {}
    // All six bounds set to one value.
    explicit Box(float bound) : min{bound, bound, bound}, max{bound, bound, bound} {}

    // Count 0: the zero box. A null pointer: false, nothing changed. Points lie `stride` bytes
    // apart.
    virtual bool CalcBoundingBox(unsigned count, const Vector3* points, unsigned stride);
    // Inclusive.
    virtual bool TestPoint(const Vector3& point) const;
    // Strict: boxes that only touch do not hit.
    virtual bool TestHit(const Box& other) const;

    Vector3 min;
    Vector3 max;
};

class TESSARINE_API Sphere {
  public:
    Sphere() = default;
    Sphere(const Vector3& sphereCenter, float sphereRadius)
        : center(sphereCenter), radius(sphereRadius) {}

    // Centre at the mean of the points, radius to the farthest of them. Count 0: zero sphere.
    virtual bool CalcMeanBoundingSphere(unsigned count, const Vector3* points, unsigned stride);
    // Strict; `offset` is relative to the centre.
    virtual bool TestPoint(const Vector3& offset) const;
    virtual bool GetIntersect(Vector3& out, const Line& line) const;
    // Strict: touching spheres do not hit.
    virtual bool TestHit(const Sphere& other) const;
    virtual bool TestHit(const Line& line) const;

    Vector3 center;
    float radius;
};

// The transpose, and the general 4x4 inverse as D3DX computes it (a singular matrix gives the
// zero matrix).
TESSARINE_API Matrix MatrixTranspose(const Matrix& m);
TESSARINE_API Matrix MatrixInverse(const Matrix& m);

}  // namespace XMath
