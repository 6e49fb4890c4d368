// Interval test after the classic plane-distance rejection. Distances are taken exactly as
// computed (no snapping of small values to zero), which keeps the test symmetric in practice and
// identical for every caller.
#include "platform/opcode/TriangleOverlap.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Opcode {
namespace {

inline Point Sub(const Point& a, const Point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Point Cross(const Point& a, const Point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Dot(const Point& a, const Point& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Axis(const Point& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

inline int LargestAxis(const Point& n) {
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az) return 0;
    return ay >= az ? 1 : 2;
}

bool SameStrictSign(const float d[3]) {
    return (d[0] > 0 && d[1] > 0 && d[2] > 0) || (d[0] < 0 && d[1] < 0 && d[2] < 0);
}

// The interval one triangle cuts from the planes' common line, as projections on `axis`.
// False when the triangle lies in the other plane (all distances zero).
bool Interval(const Point t[3], const float d[3], int axis, float& lo, float& hi) {
    int iso;
    if (d[0] * d[1] > 0) {
        iso = 2;
    } else if (d[0] * d[2] > 0) {
        iso = 1;
    } else if (d[1] * d[2] > 0 || d[0] != 0) {
        iso = 0;
    } else if (d[1] != 0) {
        iso = 1;
    } else if (d[2] != 0) {
        iso = 2;
    } else {
        return false;
    }
    const int a = (iso + 1) % 3, b = (iso + 2) % 3;
    const float p = Axis(t[iso], axis);
    // d[iso] - d[a] is never zero: the isolated vertex is alone on its side or alone off the plane.
    lo = p + (Axis(t[a], axis) - p) * d[iso] / (d[iso] - d[a]);
    hi = p + (Axis(t[b], axis) - p) * d[iso] / (d[iso] - d[b]);
    if (lo > hi) std::swap(lo, hi);
    return true;
}

struct P2 {
    float u, v;
};

inline float Orient(const P2& a, const P2& b, const P2& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

inline bool OnSegment(const P2& a, const P2& b, const P2& p) {
    return std::min(a.u, b.u) <= p.u && p.u <= std::max(a.u, b.u) && std::min(a.v, b.v) <= p.v &&
           p.v <= std::max(a.v, b.v);
}

bool SegmentsMeet(const P2& a, const P2& b, const P2& c, const P2& d) {
    const float o1 = Orient(a, b, c), o2 = Orient(a, b, d);
    const float o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0)))
        return true;
    return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) ||
           (o3 == 0 && OnSegment(c, d, a)) || (o4 == 0 && OnSegment(c, d, b));
}

// Inclusive of the edges, either winding.
bool InsideTriangle(const P2 t[3], const P2& p) {
    const float e0 = Orient(t[0], t[1], p), e1 = Orient(t[1], t[2], p), e2 = Orient(t[2], t[0], p);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

bool CoplanarOverlap(const Point a[3], const Point b[3], const Point& normal) {
    // Drop the normal's largest axis: the projection then keeps the triangles' shapes non-flat.
    const int drop = LargestAxis(normal);
    const int u = drop == 0 ? 1 : 0, v = drop == 2 ? 1 : 2;
    P2 pa[3], pb[3];
    for (int i = 0; i < 3; ++i) {
        pa[i] = {Axis(a[i], u), Axis(a[i], v)};
        pb[i] = {Axis(b[i], u), Axis(b[i], v)};
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (SegmentsMeet(pa[i], pa[(i + 1) % 3], pb[j], pb[(j + 1) % 3])) return true;
    return InsideTriangle(pb, pa[0]) || InsideTriangle(pa, pb[0]);
}

}  // namespace

bool TrianglesOverlap(const Point a[3], const Point b[3]) {
    const Point nb = Cross(Sub(b[1], b[0]), Sub(b[2], b[0]));
    const float ob = Dot(nb, b[0]);
    const float da[3] = {Dot(nb, a[0]) - ob, Dot(nb, a[1]) - ob, Dot(nb, a[2]) - ob};
    if (SameStrictSign(da)) return false;

    const Point na = Cross(Sub(a[1], a[0]), Sub(a[2], a[0]));
    const float oa = Dot(na, a[0]);
    const float db[3] = {Dot(na, b[0]) - oa, Dot(na, b[1]) - oa, Dot(na, b[2]) - oa};
    if (SameStrictSign(db)) return false;

    const Point line = Cross(na, nb);
    float aLo, aHi, bLo, bHi;
    if (line.x == 0 && line.y == 0 && line.z == 0) {
        // Parallel planes that were not rejected are the same plane (or a triangle is flat).
        const Point n = (na.x != 0 || na.y != 0 || na.z != 0) ? na : nb;
        return CoplanarOverlap(a, b, n);
    }
    const int axis = LargestAxis(line);
    if (!Interval(a, da, axis, aLo, aHi)) return CoplanarOverlap(a, b, nb);
    if (!Interval(b, db, axis, bLo, bHi)) return CoplanarOverlap(a, b, na);
    return aLo <= bHi && bLo <= aHi;
}

}  // namespace Opcode
