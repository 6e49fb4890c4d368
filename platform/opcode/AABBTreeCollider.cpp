// Boxes are compared in A's space: B's box is carried over by B-to-A and bounded again by the
// absolute rotation, which contains the true oriented box, so pruning can only keep too much.
// Triangles are compared in world space exactly as the brute-force reference does.
#include "platform/opcode/AABBTreeCollider.h"

#include <algorithm>
#include <cmath>

#include "platform/opcode/TriangleOverlap.h"

namespace Opcode {
namespace {

// Inverse of an affine row-vector matrix, in double; false when singular.
bool InvertAffine(const Matrix4x4& m, double out[4][3]) {
    const double a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const double d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const double g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    // The finite test also catches NaN and infinite matrix entries, which a comparison with zero
    // would let through.
    if (det == 0 || !std::isfinite(det)) return false;
    const double r = 1.0 / det;
    // The adjugate over the determinant gives the inverse of the 3x3 part.
    out[0][0] = (e * i - f * h) * r;
    out[0][1] = (c * h - b * i) * r;
    out[0][2] = (b * f - c * e) * r;
    out[1][0] = (f * g - d * i) * r;
    out[1][1] = (a * i - c * g) * r;
    out[1][2] = (c * d - a * f) * r;
    out[2][0] = (d * h - e * g) * r;
    out[2][1] = (b * g - a * h) * r;
    out[2][2] = (a * e - b * d) * r;
    // The inverse translation is the negated translation carried through the inverted 3x3 part, so
    // rows 0 to 2 must be filled first. With a uniform scale of 2 and an x translation of 6,
    // out[0][0] is 0.5 and out[3][0] is -3.
    for (int col = 0; col < 3; ++col)
        out[3][col] = -(m.m[3][0] * out[0][col] + m.m[3][1] * out[1][col] +
                        m.m[3][2] * out[2][col]);
    return true;
}

// Built once per query and shared by all its node pairs.
struct BoxInA {
    double rot[4][3];  // B's space to A's space
    double absRot[3][3];
    double slack;      // widening of every carried box
};

// Tests A's three axes only, so it may keep boxes that are apart but does not drop ones that meet.
// A B box with half extents of 1, turned 45 degrees about z, reaches 0.707 + 0.707 = 1.414 along x
// before the slack. The strict comparison keeps boxes that just touch.
inline bool Overlap(const AABB& a, const AABB& b, const BoxInA& t) {
    const double c[3] = {b.center.x, b.center.y, b.center.z};
    const double e[3] = {b.extents.x, b.extents.y, b.extents.z};
    const double ac[3] = {a.center.x, a.center.y, a.center.z};
    const double ae[3] = {a.extents.x, a.extents.y, a.extents.z};
    for (int j = 0; j < 3; ++j) {
        const double centre = c[0] * t.rot[0][j] + c[1] * t.rot[1][j] + c[2] * t.rot[2][j] +
                              t.rot[3][j];
        const double extent =
            e[0] * t.absRot[0][j] + e[1] * t.absRot[1][j] + e[2] * t.absRot[2][j] + t.slack;
        if (std::fabs(centre - ac[j]) > extent + ae[j]) return false;
    }
    return true;
}

// An eighth of the true volume, as extents are half sizes; the factor cancels in the comparison.
// It only steers which box is split.
inline double Volume(const AABB& b) {
    return double{b.extents.x} * b.extents.y * b.extents.z;
}

}  // namespace

bool AABBTreeCollider::Collide(BVTCache& cache, const Matrix4x4* worldA,
                               const Matrix4x4* worldB) {
    // Reset before the early returns, so a query that cannot run leaves no contact from the one
    // before.
    contact_ = false;
    pairs_.clear();
    boxTests_ = primTests_ = 0;
    const Model* modelA = cache.Model0;
    const Model* modelB = cache.Model1;
    if (!modelA || !modelB || !modelA->HasTree() || !modelB->HasTree()) return false;
    const Matrix4x4& ma = worldA ? *worldA : kIdentityMatrix;
    const Matrix4x4& mb = worldB ? *worldB : kIdentityMatrix;
    double inverseA[4][3];
    // Only A's matrix has to be invertible; B's is used forward.
    if (!InvertAffine(ma, inverseA)) return false;
    const MeshInterface& meshA = *modelA->GetMeshInterface();
    const MeshInterface& meshB = *modelB->GetMeshInterface();

    auto touch = [&](uint32_t ta, uint32_t tb) {
        Point a[3], b[3];
        meshA.GetTriangle(ta, a);
        meshB.GetTriangle(tb, b);
        for (int k = 0; k < 3; ++k) {
            a[k] = TransformPoint(a[k], ma);
            b[k] = TransformPoint(b[k], mb);
        }
        ++primTests_;
        return TrianglesOverlap(a, b);
    };

    // The index checks must precede `touch`, which reads the meshes unchecked, as the remembered
    // ids may exceed a mesh's present count. All-contacts mode skips the shortcut because one pair
    // would not be the whole answer.
    if (firstContact_ && temporalCoherence_ && cache.previousValid &&
        cache.previous.id0 < meshA.GetNbTriangles() && cache.previous.id1 < meshB.GetNbTriangles() &&
        touch(cache.previous.id0, cache.previous.id1)) {
        pairs_.push_back(cache.previous);
        contact_ = true;
        return true;
    }

    BoxInA t;
    // B to world, then world to A. The fourth column is taken as 0, 0, 0, 1, so only the
    // translation row picks up A's inverse translation.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            t.rot[row][col] = mb.m[row][0] * inverseA[0][col] + mb.m[row][1] * inverseA[1][col] +
                              mb.m[row][2] * inverseA[2][col] + (row == 3 ? inverseA[3][col] : 0);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) t.absRot[row][col] = std::fabs(t.rot[row][col]);
    // Rounding of the world transforms is a few float steps of the largest coordinate involved;
    // a relative margin far above that keeps every touching pair.
    const AABB& rootA = modelA->GetNodes()[0].box;
    const AABB& rootB = modelB->GetNodes()[0].box;
    t.slack = 0;
    auto reach = [](const AABB& b) {
        return std::max({std::fabs(b.center.x), std::fabs(b.center.y), std::fabs(b.center.z)}) +
               std::max({b.extents.x, b.extents.y, b.extents.z});
    };
    double scale = reach(rootA);
    const double carried[3] = {t.rot[3][0], t.rot[3][1], t.rot[3][2]};
    for (double v : carried) scale = std::max(scale, std::fabs(v));
    // The largest column sum bounds how much the rotation and scale can stretch a coordinate of B
    // in A's space.
    scale = std::max(scale, reach(rootB) * std::max({t.absRot[0][0] + t.absRot[1][0] + t.absRot[2][0],
                                                     t.absRot[0][1] + t.absRot[1][1] + t.absRot[2][1],
                                                     t.absRot[0][2] + t.absRot[1][2] + t.absRot[2][2]}));
    // A scale of 100 gives a slack of about 0.01; the tiny constant keeps it above zero when every
    // coordinate is zero.
    t.slack = scale * 1e-4 + 1e-30;

    const std::vector<TreeNode>& nodesA = modelA->GetNodes();
    const std::vector<TreeNode>& nodesB = modelB->GetNodes();
    stack_.clear();
    // Pairs on this stack hold node indices, not triangle ids; node 0 is the root of each tree.
    stack_.push_back({0, 0});
    while (!stack_.empty()) {
        const Pair p = stack_.back();
        stack_.pop_back();
        const TreeNode& a = nodesA[p.id0];
        const TreeNode& b = nodesB[p.id1];
        ++boxTests_;
        if (!Overlap(a.box, b.box, t)) continue;
        // `children` is the index of the first of two adjacent children, and 0 marks a leaf.
        if (!a.children && !b.children) {
            if (touch(a.triangle, b.triangle)) {
                pairs_.push_back({a.triangle, b.triangle});
                if (firstContact_) break;
            }
            continue;
        }
        // Split the bigger box; pushed in reverse so the first child is visited first.
        if (!b.children || (a.children && Volume(a.box) >= Volume(b.box))) {
            stack_.push_back({a.children + 1, p.id1});
            stack_.push_back({a.children, p.id1});
        } else {
            stack_.push_back({p.id0, b.children + 1});
            stack_.push_back({p.id0, b.children});
        }
    }
    contact_ = !pairs_.empty();
    if (contact_) {
        // Remembered in both modes. A query without contact leaves the older pair in place, which
        // is harmless because it is tested again before use.
        cache.previous = pairs_.front();
        cache.previousValid = true;
    }
    return true;
}

}  // namespace Opcode
