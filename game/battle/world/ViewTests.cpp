// Segments against the camera's full view volume: whether a segment shows, where it leaves the
// screen's side, and where it enters and exits the volume.
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// With row vectors the left matrix acts first, so extra is applied to a point before the view.
D3DXMATRIX ViewTransform(const D3DXMATRIX& view, const D3DXMATRIX* extra) {
    if (extra == nullptr) return view;
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, extra, &view);
    return m;
}

uint32_t HitsFace(const ViewVolume& v, int face, const Vec3& p0, const Vec3& p1, Vec3* hit) {
    const auto& q = v.faces[face];
    return SegmentHitsQuad(q[0], q[1], q[2], q[3], &v.normals[face], p0, p1, hit);
}

}  // namespace

void SlgWorld::BuildViewVolumes(float fov, float aspect) {
    viewVolume = BuildViewVolume(fov, aspect, nearClip, farClip, 2.0f);
    narrowViewVolume = BuildViewVolume(fov, aspect, nearClip, farClip, 4.0f);
}

// Goes from cheap rejections to exact face tests. Only transform 1 converts the points; with other
// values they must already be in view space, and extra is ignored.
uint32_t SlgWorld::SegmentInView(const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                 const D3DXMATRIX* extra, uint32_t transform) const {
    Vec3 p0 = a, p1 = b;
    if (transform == 1) {
        const D3DXMATRIX m = ViewTransform(viewMatrix, extra);
        p0 = TransformCoord(a, m);
        p1 = TransformCoord(b, m);
    }
    const ViewVolume& v = viewVolume;
    if ((p0.z < v.nearZ && p1.z < v.nearZ) || (p0.z > v.farZ && p1.z > v.farZ)) return 0;
    bool inside0 = true, inside1 = true;
    for (int face = ViewVolume::kLeft; face <= ViewVolume::kBottom; ++face) {
        const float d0 = v.Inside(face, p0), d1 = v.Inside(face, p1);
        // The volume is convex, so two ends outside the same side plane put the whole segment
        // outside.
        if (d0 < 0.0f && d1 < 0.0f) return 0;
        inside0 = inside0 && d0 >= 0.0f;
        inside1 = inside1 && d1 >= 0.0f;
    }
    if (inside0 || inside1) return 1;
    Vec3 hit;
    // Each end is now outside some side plane, but the segment may still cut through the volume,
    // so the faces themselves decide.
    for (int face = 0; face < 6; ++face) {
        if (HitsFace(v, face, p0, p1, &hit) != 0) return 1;
    }
    return 0;
}

// Among the side faces hit, keeps the point on the face whose outward normal agrees best with the
// direction from a to b, which is where the segment leaves. Near and far faces do not count.
// Without a hit it returns 0 and leaves point unwritten.
uint32_t SlgWorld::ClipToViewEdge(const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                  const D3DXMATRIX* extra, D3DXVECTOR3* point) const {
    const D3DXMATRIX m = ViewTransform(viewMatrix, extra);
    const Vec3 p0 = TransformCoord(a, m), p1 = TransformCoord(b, m);
    const Vec3 dir = Normalize(p1 - p0);
    float best = -1.0f;
    bool found = false;
    Vec3 bestHit;
    for (int face = ViewVolume::kLeft; face <= ViewVolume::kBottom; ++face) {
        Vec3 hit;
        if (HitsFace(viewVolume, face, p0, p1, &hit) == 0) continue;
        const float alignment = Dot(viewVolume.normals[face], dir);
        // A segment crossing from left to right scores negative on the left face and positive on
        // the right, so the right hit wins. The found flag lets the first hit in whatever its
        // score.
        if (!found || alignment > best) {
            best = alignment;
            bestHit = hit;
            found = true;
        }
    }
    if (!found) return 0;
    // The hit is in view space; the inverse of m brings it back to the space of a and b.
    D3DXMATRIX back;
    MatrixInverseRigid(&back, m);
    *point = TransformCoord(bestHit, back);
    return 1;
}

// Returns how many faces were hit, not a plain flag. A result of 1 does not prove that entry or
// exit was written, since it can also come from the path without crossings. With one crossing only
// one of the two is set.
uint32_t SlgWorld::ClipSegmentToView(const D3DXVECTOR3& a, const D3DXVECTOR3& b,
                                     const D3DXMATRIX* extra, D3DXVECTOR3* entry,
                                     D3DXVECTOR3* exit) const {
    const D3DXMATRIX m = ViewTransform(viewMatrix, extra);
    const Vec3 p0 = TransformCoord(a, m), p1 = TransformCoord(b, m);
    const ViewVolume& v = viewVolume;
    const float zMin = p0.z < p1.z ? p0.z : p1.z, zMax = p0.z < p1.z ? p1.z : p0.z;
    if (zMax < v.nearZ || zMin > v.farZ) return 0;
    D3DXMATRIX back;
    MatrixInverseRigid(&back, m);
    const Vec3 dir = Normalize(p1 - p0);
    uint32_t crossings = 0;
    // Normals point outward, so a segment running against a face's normal is entering there, and
    // otherwise it is leaving.
    for (int face = 0; face < 6; ++face) {
        Vec3 hit;
        if (HitsFace(v, face, p0, p1, &hit) == 0) continue;
        *(Dot(dir, v.normals[face]) < 0.0f ? entry : exit) = TransformCoord(hit, back);
        ++crossings;
    }
    if (crossings != 0) return crossings;
    return v.Inside(ViewVolume::kBottom, p0) >= 0.0f ? 1 : 0;
}

}  // namespace kivo::game
