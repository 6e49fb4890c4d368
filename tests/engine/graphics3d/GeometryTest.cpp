// Hit tests of the geometry shapes; every expected value is exact.
#include <gtest/gtest.h>

#include <functional>

#include "engine/graphics3d/core/Geometry.h"

namespace {

using XMath::Box;
using XMath::Line;
using XMath::PlaneNormal;
using XMath::RangedSegment;
using XMath::Segment;
using XMath::Sphere;
using XMath::Triangle;
using XMath::Vector3;

// A marker that no case computes, so finding it afterwards shows that the output was left alone.
constexpr Vector3 kUntouched{-99.0f, -99.0f, -99.0f};

// The plane z = 0 facing +z, and a triangle in it.
const PlaneNormal kFloor({0, 0, 1}, {0, 0, 0});
// The first two arguments repeat the normal and point of kFloor; the corners follow. The legs run
// 4 along x and 4 along y, so a point of the plane is inside when x and y are not negative and x +
// y is at most 4.
const Triangle kTriangle({0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {4, 0, 0}, {0, 4, 0});

struct HitCase {
    const char* name;
    // A std::function rather than a plain function pointer, because some cases capture a local
    // shape. Those captures are by reference, so the cases must run before that local goes away,
    // as they do inside RunCases.
    std::function<bool(Vector3& out)> test;
    bool expected;
    Vector3 out;  // expected `out` afterwards (kUntouched: not written)
};

void RunCases(const std::vector<HitCase>& cases) {
    for (const HitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for every case, so one case cannot pass on what an earlier one wrote. The
        // comparisons are exact, which works because the inputs are chosen to give results without
        // rounding.
        Vector3 out = kUntouched;
        EXPECT_EQ(c.test(out), c.expected);
        EXPECT_EQ(out.x, c.out.x);
        EXPECT_EQ(out.y, c.out.y);
        EXPECT_EQ(out.z, c.out.z);
    }
}

TEST(GeometryTest, LinesAndSegmentsAgainstPlanesAndTriangles) {
    // 1 / (1 - 1/1024) is just above 1.
    const float nearEnd = -1.0f / 1024.0f;
    RunCases({
        {"line parallel to the plane",
         [](Vector3& o) {
             // The direction has no part along the normal, so there is no single crossing point to
             // solve for; the answer is false and the output stays as it was.
             return Line({0, 0, 5}, {1, 0, 0}).GetIntersect(o, kFloor);
         },
         false, kUntouched},
        {"line lying in the plane",
         [](Vector3& o) {
             // A line inside the plane is treated like a parallel one and does not count as a hit,
             // although all its points lie in the plane.
             return Line({0, 0, 0}, {1, 0, 0}).GetIntersect(o, kFloor);
         },
         false, kUntouched},
        {"line lying in the triangle's plane",
         [](Vector3& o) {
             return Line({1, 1, 0}, {1, 0, 0}).GetIntersect(o, kTriangle);
         },
         false, kUntouched},
        {"plane's form of the parallel line",
         [](Vector3& o) {
             return kFloor.GetIntersect(o, Line({0, 0, 5}, {0, 1, 0}));
         },
         false, kUntouched},
        {"line crossing the plane",
         [](Vector3& o) {
             // The start is 3 below the plane and the direction gains 1 per unit, so t = 3 and the
             // point is (1, 2, -3 + 3).
             return Line({1, 2, -3}, {0, 0, 1}).GetIntersect(o, kFloor);
         },
         true,
         {1, 2, 0}},
        {"line pointing away still meets the plane",
         [](Vector3& o) {
             // A line runs both ways: here t = -3, and (1, 2, -3) - 3 x (0, 0, -1) gives the same
             // point as before.
             return Line({1, 2, -3}, {0, 0, -1}).GetIntersect(o, kFloor);
         },
         true,
         {1, 2, 0}},
        {"face test from behind the plane",
         [](Vector3& o) {
             // The face form accepts a start only on the side that the normal points away from;
             // this one lies at z = -3, under a normal of +z.
             return Line({1, 2, -3}, {0, 0, 1}).GetIntersectFace(o, kFloor);
         },
         true,
         {1, 2, 0}},
        {"face test from the normal's side",
         [](Vector3& o) {
             return Line({1, 2, 3}, {0, 0, -1}).GetIntersectFace(o, kFloor);
         },
         false, kUntouched},
        {"face test from the plane itself",
         [](Vector3& o) {
             // The side test is strict: a start at distance 0 is not behind the plane, so it is
             // refused.
             return Line({1, 2, 0}, {0, 0, 1}).GetIntersectFace(o, kFloor);
         },
         false, kUntouched},
        {"face test, plane's form",
         [](Vector3& o) {
             return kFloor.GetIntersectFace(o, Line({1, 2, -3}, {0, 0, 1}));
         },
         true,
         {1, 2, 0}},
        {"segment ending on the plane (t = 1)",
         [](Vector3& o) {
             // Both ends of a segment belong to it. Here t is exactly 1 and still hits; the next
             // case ends 1/1024 earlier and misses.
             return Segment({0, 0, -1}, {0, 0, 0}).GetIntersect(o, kFloor);
         },
         true,
         {0, 0, 0}},
        {"segment ending just short of the plane",
         [nearEnd](Vector3& o) {
             return Segment({0, 0, -1}, {0, 0, nearEnd}).GetIntersect(o, kFloor);
         },
         false, kUntouched},
        {"segment starting on the plane (t = 0)",
         [](Vector3& o) {
             return kFloor.GetIntersect(o, Segment({3, 0, 0}, {3, 0, 1}));
         },
         true,
         {3, 0, 0}},
        {"face test rejects a segment starting on the plane",
         [](Vector3& o) {
             // The same segment that hits in the plain test above, refused here because its start
             // is on the plane rather than behind it.
             return Segment({3, 0, 0}, {3, 0, 1}).GetIntersectFace(o, kFloor);
         },
         false, kUntouched},
        {"face test of a segment from behind",
         [](Vector3& o) {
             // From z = -2 to z = 2 the plane is reached at t = 2 / 4 = 0.5.
             return kFloor.GetIntersectFace(o, Segment({0, 1, -2}, {0, 1, 2}));
         },
         true,
         {0, 1, 0}},
        {"face test of a segment that stops short",
         [](Vector3& o) {
             // The plane would be reached at t = 2 / 1 = 2, beyond the end of the segment.
             return Segment({0, 1, -2}, {0, 1, -1}).GetIntersectFace(o, kFloor);
         },
         false, kUntouched},
        {"line through the triangle",
         [](Vector3& o) {
             return Line({1, 1, -3}, {0, 0, 1}).GetIntersect(o, kTriangle);
         },
         true,
         {1, 1, 0}},
        {"line past the triangle keeps the plane point",
         [](Vector3& o) {
             // The plane point is written before the corners are tested: 3 + 3 is more than 4, so
             // the result is false, yet the output has changed. Callers must go by the return
             // value and not by the output.
             return Line({3, 3, -3}, {0, 0, 1}).GetIntersect(o, kTriangle);
         },
         false,
         {3, 3, 0}},
        {"triangle's form of the line",
         [](Vector3& o) {
             return kTriangle.GetIntersect(o, Line({1, 1, -3}, {0, 0, 1}));
         },
         true,
         {1, 1, 0}},
        {"line face test tests only the plane",
         [](Vector3& o) {
             // The face form for a line skips the inside test, so the very point that the previous
             // form refused now counts as a hit.
             return Line({3, 3, -3}, {0, 0, 1}).GetIntersectFace(o, kTriangle);
         },
         true,
         {3, 3, 0}},
        {"triangle's face test of a line tests only the plane",
         [](Vector3& o) {
             return kTriangle.GetIntersectFace(o, Line({3, 3, -3}, {0, 0, 1}));
         },
         true,
         {3, 3, 0}},
        {"segment through the triangle",
         [](Vector3& o) {
             return Segment({1, 1, -1}, {1, 1, 1}).GetIntersect(o, kTriangle);
         },
         true,
         {1, 1, 0}},
        {"segment through the plane beside the triangle",
         [](Vector3& o) {
             // Crosses the plane at t = 0.5 in (5, 1, 0), beyond the corner at x = 4. As with a
             // line, the plane point is kept on a miss.
             return kTriangle.GetIntersect(o, Segment({5, 1, -1}, {5, 1, 1}));
         },
         false,
         {5, 1, 0}},
        {"segment face test through the triangle from behind",
         [](Vector3& o) {
             return Segment({1, 1, -1}, {1, 1, 1}).GetIntersectFace(o, kTriangle);
         },
         true,
         {1, 1, 0}},
        {"segment face test from the front",
         [](Vector3& o) {
             // A start on the normal's side is refused before any point is written, unlike a miss
             // beside the triangle.
             return kTriangle.GetIntersectFace(o, Segment({1, 1, 1}, {1, 1, -1}));
         },
         false, kUntouched},
    });
}

TEST(GeometryTest, TriangleInsideAndSphereTests) {
    RunCases({
        {"own vertex is inside",
         [](Vector3&) {
             // Corners and edges belong to the triangle: this case and the two after it have to
             // hold for two triangles sharing an edge to leave no gap between them.
             return kTriangle.CheckInside({4, 0, 0});
         },
         true, kUntouched},
        {"edge midpoint is inside",
         [](Vector3&) {
             return kTriangle.CheckInside({2, 0, 0});
         },
         true, kUntouched},
        {"hypotenuse midpoint is inside",
         [](Vector3&) {
             return kTriangle.CheckInside({2, 2, 0});
         },
         true, kUntouched},
        {"interior point",
         [](Vector3&) {
             return kTriangle.CheckInside({1, 1, 0});
         },
         true, kUntouched},
        {"beyond the hypotenuse",
         [](Vector3&) {
             return kTriangle.CheckInside({3, 3, 0});
         },
         false, kUntouched},
        {"beside an edge",
         [](Vector3&) {
             return kTriangle.CheckInside({-1, 1, 0});
         },
         false, kUntouched},
        {"just off the plane above the interior",
         [](Vector3&) {
             // The point is 0.25 above the plane and still passes, so CheckInside does not prove
             // that a point lies in the plane. The caller has to establish that first.
             return kTriangle.CheckInside({1, 1, 0.25f});
         },
         true, kUntouched},
        {"sphere touching the face from behind",
         [](Vector3& o) {
             // The centre is 0.5 behind the plane, within the radius of 1, and its foot (1, 1, 0)
             // is inside the triangle. No contact point is written, even on a hit.
             return kTriangle.GetIntersectFace(o, Sphere({1, 1, -0.5f}, 1));
         },
         true, kUntouched},
        {"sphere exactly one radius behind",
         [](Vector3& o) {
             // A distance equal to the radius still counts here, whereas two spheres that merely
             // touch do not hit each other.
             return kTriangle.GetIntersectFace(o, Sphere({1, 1, -1}, 1));
         },
         true, kUntouched},
        {"sphere on the normal's side",
         [](Vector3& o) {
             // The sphere cuts the plane, but its centre is on the normal's side, and the face
             // test is one-sided for spheres as well.
             return kTriangle.GetIntersectFace(o, Sphere({1, 1, 0.5f}, 1));
         },
         false, kUntouched},
        {"sphere behind the plane beside the triangle",
         [](Vector3& o) {
             // Near enough to the plane, but the foot (3, 3, 0) lies beyond the hypotenuse.
             return kTriangle.GetIntersectFace(o, Sphere({3, 3, -0.5f}, 1));
         },
         false, kUntouched},
        {"sphere reaching an edge",
         [](Vector3& o) {
             // The nearest point of the bottom edge is (2, 0, 0), 0.5 from the centre and so
             // within the radius; unlike the face test, this one writes the point.
             return kTriangle.GetIntersectEdge(o, Sphere({2, -0.5f, 0}, 1));
         },
         true,
         {2, 0, 0}},
        // Far away: vertices 1 and 2 are equally near (236); the later one wins, no radius test.
        {"far sphere gives the nearest vertex",
         [](Vector3& o) {
             return kTriangle.GetIntersectEdge(o, Sphere({10, 10, 10}, 1));
         },
         true,
         {0, 4, 0}},
    });
}

TEST(GeometryTest, LinesAndSpheres) {
    const Sphere unit({0, 0, 0}, 1);
    RunCases({
        {"tangent line does not hit",
         [&](Vector3&) {
             return Line({-5, 1, 0}, {1, 0, 0}).TestHit(unit);
         },
         false, kUntouched},
        {"tangent line, sphere's form",
         [&](Vector3&) {
             return unit.TestHit(Line({-5, 1, 0}, {1, 0, 0}));
         },
         false, kUntouched},
        // q = (0, 1, 0), h^2 = r^2, |q - o| = 5: the tangent point.
        {"tangent line intersects at the tangent point",
         [&](Vector3& o) {
             return Line({-5, 1, 0}, {1, 0, 0}).GetIntersect(o, unit);
         },
         true,
         {0, 1, 0}},
        // |q - o| = 5, sqrt(1 - 0) = 1, unit direction: o + 4 (1, 0, 0).
        {"entry point of a line through the centre",
         [&](Vector3& o) {
             return unit.GetIntersect(o, Line({-5, 0, 0}, {2, 0, 0}));
         },
         true,
         {-1, 0, 0}},
        {"line through the centre hits",
         [&](Vector3&) {
             // At y = 0.5 the line passes half a radius from the centre, clear of the tangent
             // limit.
             return Line({-5, 0.5f, 0}, {1, 0, 0}).TestHit(unit);
         },
         true, kUntouched},
        {"line passing by",
         [&](Vector3& o) {
             // The distance of 2 exceeds the radius, and on this miss the output is left alone.
             return Line({-5, 2, 0}, {1, 0, 0}).GetIntersect(o, unit);
         },
         false, kUntouched},
        {"parallel lines, different origins",
         [](Vector3&) {
             // Parallel lines have no unique common perpendicular, so they need an answer of their
             // own: these two are 1 apart and miss, and the next two cases share an origin and
             // hit.
             return Line({0, 0, 0}, {1, 0, 0}).TestHit(Line({0, 1, 0}, {1, 0, 0}));
         },
         false, kUntouched},
        {"parallel lines, same origin",
         [](Vector3&) {
             return Line({0, 1, 0}, {1, 0, 0}).TestHit(Line({0, 1, 0}, {1, 0, 0}));
         },
         true, kUntouched},
        {"opposite lines, same origin",
         [](Vector3&) {
             // The second direction is the first times -1, so the lines are still parallel, and
             // the shared origin decides.
             return Line({0, 1, 0}, {1, 2, 0}).TestHit(Line({0, 1, 0}, {-1, -2, 0}));
         },
         true, kUntouched},
        {"skew lines",
         [](Vector3&) {
             // The directions differ, but the lines stay 1 apart along z, so neither meets the
             // other.
             return Line({0, 0, 0}, {1, 0, 0}).TestHit(Line({0, 0, 1}, {0, 1, 0}));
         },
         false, kUntouched},
        {"crossing lines",
         [](Vector3&) {
             // They meet at (3, 0, 0), which the first line reaches at 3 and the second at 2.
             return Line({0, 0, 0}, {1, 0, 0}).TestHit(Line({3, -2, 0}, {0, 1, 0}));
         },
         true, kUntouched},
    });
}

TEST(GeometryTest, BoxesSpheresAndCapsules) {
    const Box cube({0, 0, 0}, {1, 1, 1});
    RunCases({
        {"boxes sharing a face do not hit",
         [&](Vector3&) {
             // The x ranges are 0 to 1 and 1 to 2. Boxes need a real overlap, so a shared face is
             // not a hit, although TestPoint below counts a point on a face as inside.
             return cube.TestHit(Box({1, 0, 0}, {2, 1, 1}));
         },
         false, kUntouched},
        {"overlapping boxes hit",
         [&](Vector3&) {
             return cube.TestHit(Box({0.5f, 0.5f, 0.5f}, {2, 2, 2}));
         },
         true, kUntouched},
        {"point on a face is in the box",
         [&](Vector3&) {
             return cube.TestPoint({1, 0.5f, 0.5f});
         },
         true, kUntouched},
        {"point just outside the box",
         [&](Vector3&) {
             // The literal rounds to the next float above 1, so this is the smallest possible step
             // outside the face.
             return cube.TestPoint({1.0000001f, 0.5f, 0.5f});
         },
         false, kUntouched},
        {"box of one value",
         [](Vector3&) {
             // The one value fills both corners, so the box is the single point (2, 2, 2), which
             // passes only because the limits are included.
             return Box(2.0f).TestPoint({2, 2, 2});
         },
         true, kUntouched},
        {"touching spheres do not hit",
         [](Vector3&) {
             // The centres are 2 apart, exactly the sum of the radii, and the test is strict.
             return Sphere({0, 0, 0}, 1).TestHit(Sphere({2, 0, 0}, 1));
         },
         false, kUntouched},
        {"overlapping spheres hit",
         [](Vector3&) {
             return Sphere({0, 0, 0}, 1).TestHit(Sphere({1.5f, 0, 0}, 1));
         },
         true, kUntouched},
        {"far spheres fail the box step",
         [](Vector3&) {
             // The spheres span -1 to 1 and 8 to 10 along z, so their bounding boxes are already
             // apart.
             return Sphere({0, 0, 0}, 1).TestHit(Sphere({0, 0, 9}, 1));
         },
         false, kUntouched},
        {"offset on the surface is outside",
         [](Vector3&) {
             // The argument is an offset from the centre, not a position. Its length of 1 equals
             // the radius, and the surface does not count as inside.
             return Sphere({7, 7, 7}, 1).TestPoint({1, 0, 0});
         },
         false, kUntouched},
        {"offset is relative to the centre",
         [](Vector3&) {
             // Read as a position, (0.5, 0, 0) would be far from a centre at (7, 7, 7); it passes
             // because it is measured from that centre.
             return Sphere({7, 7, 7}, 1).TestPoint({0.5f, 0, 0});
         },
         true, kUntouched},
        // t = 24 / 48 = 0.5: q = (2, 2, 2), |x - q|^2 = 0.5.
        {"point beside the capsule's body",
         [](Vector3& o) {
             return RangedSegment({0, 0, 0}, {4, 4, 4}, 1).GetIntersect(o, {2.5f, 1.5f, 2});
         },
         true,
         {2, 2, 2}},
        {"point just beyond the end gives the end",
         [](Vector3& o) {
             // t = 54 / 48 = 1.125 is past the end, so the end itself is the nearest point. It is
             // sqrt(0.75), about 0.87, away and within the radius of 1.
             return RangedSegment({0, 0, 0}, {4, 4, 4}, 1).GetIntersect(o, {4.5f, 4.5f, 4.5f});
         },
         true,
         {4, 4, 4}},
        {"point just before the start gives the start",
         [](Vector3& o) {
             return RangedSegment({0, 0, 0}, {4, 4, 4}, 1).GetIntersect(o, {-0.5f, -0.5f, -0.5f});
         },
         true,
         {0, 0, 0}},
        // On an axis-aligned segment the flat axes are never "beyond": the line point counts.
        {"beyond an axis-aligned segment's end",
         [](Vector3& o) {
             // t = 18 / 16 = 1.125 is past the end here too, but the output is the unclamped point
             // (4.5, 0, 0) and not the end (4, 0, 0).
             return RangedSegment({0, 0, 0}, {4, 0, 0}, 1).GetIntersect(o, {4.5f, 0, 0});
         },
         true,
         {4.5f, 0, 0}},
        {"point out of range keeps the line point",
         [](Vector3& o) {
             // t = 108 / 48 = 2.25, and the end is about 8.7 away, so the result is false; the
             // output still receives the line point, as in the plane tests.
             return RangedSegment({0, 0, 0}, {4, 4, 4}, 1).GetIntersect(o, {9, 9, 9});
         },
         false,
         {9, 9, 9}},
    });
}

TEST(GeometryTest, BoundingBoxAndSphereOfPoints) {
    // The extra float makes the stride 16 bytes instead of 12, so code that ignored the stride
    // would read pad as a coordinate.
    struct Padded {
        Vector3 p;
        float pad;
    };
    const Padded points[] = {{{1, 5, -2}, 0}, {{-3, 2, 4}, 0}, {{2, -1, 0}, 0}};
    // Starts with values larger than those of the points: a box that was merely widened would keep
    // 9 as its maximum.
    Box box({9, 9, 9}, {9, 9, 9});
    EXPECT_TRUE(box.CalcBoundingBox(3, &points[0].p, sizeof(Padded)));
    EXPECT_EQ(box.min.x, -3);
    EXPECT_EQ(box.min.y, -1);
    EXPECT_EQ(box.min.z, -2);
    EXPECT_EQ(box.max.x, 2);
    EXPECT_EQ(box.max.y, 5);
    EXPECT_EQ(box.max.z, 4);

    // No points is a valid request even with a null pointer, and it resets the box to zero.
    EXPECT_TRUE(box.CalcBoundingBox(0, nullptr, 12));
    EXPECT_EQ(box.min.x, 0);
    EXPECT_EQ(box.max.z, 0);
    box = Box({9, 9, 9}, {9, 9, 9});
    // A null pointer with a count above zero fails, and the box must keep its old values.
    EXPECT_FALSE(box.CalcBoundingBox(1, nullptr, 12));
    EXPECT_EQ(box.min.x, 9);

    Sphere sphere({9, 9, 9}, 9);
    const Vector3 one{3, -4, 5};
    EXPECT_TRUE(sphere.CalcMeanBoundingSphere(1, &one, sizeof(Vector3)));
    EXPECT_EQ(sphere.center.x, 3);
    EXPECT_EQ(sphere.center.y, -4);
    EXPECT_EQ(sphere.center.z, 5);
    EXPECT_EQ(sphere.radius, 0);
    const Vector3 pair[] = {{0, 0, 0}, {2, 0, 0}};
    // The centre is the mean of the points, (1, 0, 0), and the radius is the greatest distance
    // from it, here 1 to either point.
    EXPECT_TRUE(sphere.CalcMeanBoundingSphere(2, pair, sizeof(Vector3)));
    EXPECT_EQ(sphere.center.x, 1);
    EXPECT_EQ(sphere.radius, 1);
    EXPECT_FALSE(sphere.CalcMeanBoundingSphere(2, nullptr, sizeof(Vector3)));
    // As with the box, an empty set succeeds and clears the sphere. The centre was at x = 1
    // before, so the zeros checked below come from this call.
    EXPECT_TRUE(sphere.CalcMeanBoundingSphere(0, nullptr, sizeof(Vector3)));
    EXPECT_EQ(sphere.radius, 0);
    EXPECT_EQ(sphere.center.x, 0);
}

TEST(GeometryTest, VirtualOperationsDispatchThroughTheTriangle) {
    // The triangle forms call CheckInside through the virtual table: a caller's override counts.
    struct Everywhere : Triangle {
        using Triangle::Triangle;
        bool CheckInside(const Vector3&) const override { return true; }
    };
    const Everywhere everywhere({0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Vector3 out = kUntouched;
    // The plane point (7, 7, 0) is far outside the small triangle, so only the override can make
    // this true.
    EXPECT_TRUE(Line({7, 7, -1}, {0, 0, 1}).GetIntersect(out, everywhere));
    EXPECT_EQ(out.x, 7);
    // The conversion shows that a triangle can be passed wherever a plane is expected; the segment
    // meets z = 0 at t = 0.5, in (5, 5, 0).
    const PlaneNormal& asPlane = everywhere;
    EXPECT_TRUE(asPlane.GetIntersect(out, Segment({5, 5, -1}, {5, 5, 1})));
    EXPECT_EQ(out.x, 5);
}

TEST(GeometryTest, MatrixHelpers) {
    XMath::Matrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c);
    // Each element is 4 * row + column, so all sixteen differ and a wrong swap shows: t[0][3] must
    // be m[3][0] = 12, and t[3][0] must be m[0][3] = 3.
    const XMath::Matrix t = XMath::MatrixTranspose(m);
    EXPECT_EQ(t.m[0][3], 12);
    EXPECT_EQ(t.m[3][0], 3);
    // diag(2, 4, 8) with translation (1, 2, 3): the inverse halves, quarters, eighths and
    // moves back by (-1/2, -2/4, -3/8).
    const XMath::Matrix a{{{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 8, 0}, {1, 2, 3, 1}}};
    // The scales are powers of two, so the reciprocals are exact floats and can be compared
    // without a tolerance.
    const XMath::Matrix inverse = XMath::MatrixInverse(a);
    EXPECT_EQ(inverse.m[0][0], 0.5f);
    EXPECT_EQ(inverse.m[1][1], 0.25f);
    EXPECT_EQ(inverse.m[2][2], 0.125f);
    EXPECT_EQ(inverse.m[3][0], -0.5f);
    EXPECT_EQ(inverse.m[3][1], -0.5f);
    EXPECT_EQ(inverse.m[3][2], -0.375f);
    EXPECT_EQ(inverse.m[3][3], 1.0f);
}

}  // namespace
