// Segments against a model's bounding box, in the model's own frame.
#include <cstring>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {
namespace {

// Both tests carry the segment into the model's frame with the inverse world matrix, where the box
// is axis-aligned and each face lies on a plane of one coordinate, and bring the resulting point
// back with the world matrix. ReadModelFrame fetches the matrices and box corners anew for each
// call. SegmentHitsModelBox needs a crossing within a face and picks the nearest;
// SegmentNearModelBox also accepts a crossing beside a face, up to a limit.
struct ModelFrame {
    D3DXMATRIX world;
    D3DXMATRIX inverse;
    Vec3 min, max;
};

// Fails without an object manager, when either engine query returns non-zero, or when the world
// matrix has no inverse. The output may then be partly filled, so callers return without using it.
bool ReadModelFrame(Farhollow::CMObjMgr* objects, Farhollow::Handle<Farhollow::tagModel> model,
                    ModelFrame* out) {
    if (objects == nullptr) return false;
    XMath::Matrix m;
    XMath::Box box(0.0f);
    if (objects->GetWorldMatrix(model, m) != 0 || objects->GetBoundaryBox(model, box) != 0) {
        return false;
    }
    std::memcpy(out->world.m, m.m, sizeof m.m);
    if (D3DXMatrixInverse(&out->inverse, nullptr, &out->world) == nullptr) return false;
    out->min = Vec3(box.min.x, box.min.y, box.min.z);
    out->max = Vec3(box.max.x, box.max.y, box.max.z);
    return true;
}

Vec3 Unit(int axis, float sign) {
    return Vec3(axis == 0 ? sign : 0.0f, axis == 1 ? sign : 0.0f, axis == 2 ? sign : 0.0f);
}

bool InsideBox(const Vec3& p, const Vec3& min, const Vec3& max) {
    for (int a = 0; a < 3; ++a) {
        // Points on the surface count as inside. The negated test also puts a NaN coordinate
        // outside.
        if (!(Axis(p, a) >= Axis(min, a) && Axis(p, a) <= Axis(max, a))) return false;
    }
    return true;
}

}  // namespace

bool SlgWorld::SegmentHitsModelBox(Farhollow::Handle<Farhollow::tagModel> model,
                                   const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* point,
                                   D3DXVECTOR3* normal) const {
    ModelFrame f;
    if (!ReadModelFrame(objectManager, model, &f)) return false;
    const Vec3 p0 = TransformCoord(a, f.inverse), p1 = TransformCoord(b, f.inverse);
    // A start inside the box is a hit at once, and point and normal keep whatever the caller had
    // in them.
    if (InsideBox(p0, f.min, f.max)) return true;
    const Vec3 dir = Normalize(p1 - p0);
    // +y, -y, +x, -x, +z, -z
    static constexpr int kAxes[] = {1, 1, 0, 0, 2, 2};
    int found = 0;
    float best = 0.0f;
    Vec3 bestPoint(0, 0, 0), bestNormal(0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        const int axis = kAxes[i];
        // Even entries are upper faces and odd ones lower: i = 3 is axis 0, lower, so -x.
        const bool upper = i % 2 == 0;
        const float plane = Axis(upper ? f.max : f.min, axis);
        // Only ends strictly on opposite sides pass. For a plane at 10, ends at 14 and 4 give 4 *
        // -6 = -24 and go on, while 14 and 10 give 0 and are skipped. A zero-length segment gives
        // a square and is skipped too.
        if ((Axis(p0, axis) - plane) * (Axis(p1, axis) - plane) >= 0.0f) continue;
        const Vec3 n = Unit(axis, upper ? 1.0f : -1.0f);
        Vec3 hit;
        if (RayPlaneIntersect(upper ? f.max : f.min, n, p0, dir, &hit) == 0) continue;
        bool onFace = true;
        for (int other = 0; other < 3; ++other) {
            // The face's own axis is left out, since rounding could put the hit slightly off the
            // plane.
            if (other == axis) continue;
            onFace = onFace && Axis(hit, other) >= Axis(f.min, other) &&
                     Axis(hit, other) <= Axis(f.max, other);
        }
        if (!onFace) continue;
        // Measured in the model's frame, which is enough for choosing: the world matrix keeps the
        // order of points along a line.
        const float distance = Length(hit - p0);
        if (found == 0 || distance < best) {
            best = distance;
            bestPoint = hit;
            bestNormal = n;
        }
        if (++found == 2) break;
    }
    if (found == 0) return false;
    *point = TransformCoord(bestPoint, f.world);
    *normal = Normalize(TransformNormal(bestNormal, f.world));
    return true;
}

uint32_t SlgWorld::SegmentNearModelBox(Farhollow::Handle<Farhollow::tagModel> model,
                                       const D3DXVECTOR3& a, const D3DXVECTOR3& b, float limit,
                                       D3DXVECTOR3* point) const {
    ModelFrame f;
    if (!ReadModelFrame(objectManager, model, &f)) return 0;
    const Vec3 p0 = TransformCoord(a, f.inverse), p1 = TransformCoord(b, f.inverse);
    float best = 999999.0f;
    Vec3 bestPoint(0, 0, 0);
    for (int axis = 0; axis < 3; ++axis) {
        for (const bool upper : {true, false}) {
            const float plane = Axis(upper ? f.max : f.min, axis);
            if ((Axis(p0, axis) - plane) * (Axis(p1, axis) - plane) >= 0.0f) continue;
            Vec3 raw, clamped;
            uint32_t ok = 0;
            if (axis == 0) {
                const FaceBounds bounds{f.min.y, f.max.y, f.min.z, f.max.z};
                ok = FaceProjectX(plane, bounds, p0, p1, nullptr, &raw, &clamped);
            } else if (axis == 1) {
                const FaceBounds bounds{f.min.x, f.max.x, f.min.z, f.max.z};
                ok = FaceProjectY(plane, bounds, p0, p1, nullptr, &raw, &clamped);
            } else {
                const FaceBounds bounds{f.min.x, f.max.x, f.min.y, f.max.y};
                ok = FaceProjectZ(plane, bounds, p0, p1, nullptr, &raw, &clamped);
            }
            if (ok == 0) continue;
            // The gap between the crossing and its clamped position; it is 0 when clamping did not
            // move the point.
            const float distance = Length(clamped - raw);
            if (distance < best) {
                best = distance;
                bestPoint = clamped;
            }
        }
    }
    // A gap equal to the limit is a miss. The limit is in model units, so on a model scaled by 2 a
    // limit of 10 reaches 20 in the world.
    if (best >= limit) return 0;
    *point = TransformCoord(bestPoint, f.world);
    return 1;
}

}  // namespace kivo::game
