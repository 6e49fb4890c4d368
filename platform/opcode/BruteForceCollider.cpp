// Quadratic on purpose: the vertices are carried to world space once, then every pair is tested.
#include "platform/opcode/BruteForceCollider.h"

#include "platform/opcode/TriangleOverlap.h"

namespace Opcode {

// Carries the vertices of both meshes into world space, then runs TrianglesOverlap on the triangle
// pairs in nested loops, collecting the indices of those that touch.
bool BruteForceCollide(const MeshInterface& a, const Matrix4x4* worldA, const MeshInterface& b,
                       const Matrix4x4* worldB, bool firstContact, std::vector<Pair>& pairs) {
    pairs.clear();
    const Matrix4x4& ma = worldA ? *worldA : kIdentityMatrix;
    const Matrix4x4& mb = worldB ? *worldB : kIdentityMatrix;
    std::vector<Point> wa(a.GetNbVertices()), wb(b.GetNbVertices());
    // TransformPoint gives the same floats here as in the tree collider's per-corner calls, so
    // transforming shared vertices just once changes no result.
    for (uint32_t i = 0; i < a.GetNbVertices(); ++i) wa[i] = TransformPoint(a.GetVerts()[i], ma);
    for (uint32_t i = 0; i < b.GetNbVertices(); ++i) wb[i] = TransformPoint(b.GetVerts()[i], mb);
    for (uint32_t i = 0; i < a.GetNbTriangles(); ++i) {
        const IndexedTriangle& ta = a.GetTris()[i];
        const Point pa[3] = {wa[ta.v[0]], wa[ta.v[1]], wa[ta.v[2]]};
        for (uint32_t j = 0; j < b.GetNbTriangles(); ++j) {
            const IndexedTriangle& tb = b.GetTris()[j];
            const Point pb[3] = {wb[tb.v[0]], wb[tb.v[1]], wb[tb.v[2]]};
            if (!TrianglesOverlap(pa, pb)) continue;
            pairs.push_back({i, j});
            if (firstContact) return true;
        }
    }
    // In first-contact mode this is reached only when nothing touched, so it returns false there.
    return !pairs.empty();
}

}  // namespace Opcode
