// The field questions of the world: the obstacle cell map, the pointer over the field, a segment
// against the walls and the nearest legal point of a position.
#include <cmath>

#include "game/battle/actors/SlgActor.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Answers position queries against two descriptions of the obstacles: the footprint triangles on
// the ground and the wall quads with their normals. BuildCellMap samples the footprint into a bit
// map of square cells, which TestFieldCell reads and ClampToField uses as a quick filter before
// its search of the walls. The pointer test goes to the triangles directly and the segment test to
// the walls, so neither needs the map. The field is centred on the origin, so its limits are plus
// and minus half its size.
constexpr float kCell = 1000.0f;
constexpr float kPointerMargin = 100.0f;

Vec3 Flat(const Vec3& v) { return Vec3(v.x, 0.0f, v.z); }

}  // namespace

// The result is the cell's bit mask, not 1, so compare it with 0. On a field 16000 wide, x = 2500
// becomes 10500, which is column 10: byte 1 of the row, mask 0x80 >> 2 = 0x20. Without a map every
// point is free.
uint32_t SlgWorld::TestFieldCell(const D3DXVECTOR3& point) const {
    if (fieldCells.empty()) return 0;
    const float x = static_cast<float>(fieldWidth >> 1) + point.x;
    const float z = static_cast<float>(fieldDepth >> 1) + point.z;
    // Points off the map (and NaN) hold no obstacle; the map is never read outside.
    if (!(x >= 0.0f && x < static_cast<float>(fieldWidth)) ||
        !(z >= 0.0f && z < static_cast<float>(fieldDepth))) {
        return 0;
    }
    const uint32_t column = static_cast<uint32_t>(x) / 1000;
    const uint32_t row = static_cast<uint32_t>(z) / 1000;
    // A size that is no multiple of 1000 leaves a strip past the last whole cell: at width 10500,
    // x = 10200 would be column 10 of 10.
    if (column >= fieldWidth / 1000 || row >= fieldDepth / 1000) return 0;
    return fieldCells[row * fieldRowBytes + column / 8] & (0x80u >> (column & 7));
}

// A size of zero or one that is not a multiple of 1000 returns 0 and leaves the previous map as it
// was.
int32_t SlgWorld::BuildCellMap() {
    if (fieldWidth == 0 || fieldDepth == 0 || fieldWidth % 1000 != 0 || fieldDepth % 1000 != 0) {
        return 0;
    }
    const uint32_t columns = fieldWidth / 1000;
    const uint32_t rows = fieldDepth / 1000;
    // Rows rounded up to whole bytes; the bits past the field stay clear.
    fieldRowBytes = (columns + 7) / 8;
    fieldCells.assign(static_cast<std::size_t>(fieldRowBytes) * rows, 0);
    const int64_t halfWidth = fieldWidth >> 1;
    const int64_t halfDepth = fieldDepth >> 1;
    for (uint32_t r = 0; r < rows; ++r) {
        // Signed arithmetic is needed because the cells before the centre have negative corners:
        // with a depth of 16000, row 7 starts at -1000.
        const auto z0 = static_cast<float>(static_cast<int64_t>(r) * 1000 - halfDepth);
        for (uint32_t c = 0; c < columns; ++c) {
            const auto x0 = static_cast<float>(static_cast<int64_t>(c) * 1000 - halfWidth);
            const Vec3 p0(x0, 0.0f, z0), p1(x0 + kCell, 0.0f, z0);
            const Vec3 p2(x0 + kCell, 0.0f, z0 + kCell), p3(x0, 0.0f, z0 + kCell);
            // The four corners alone decide whether the cell is marked.
            if (AnyPointOverObstacle(p0, p1, p2, p3) != 0) {
                fieldCells[r * fieldRowBytes + c / 8] |= static_cast<uint8_t>(0x80u >> (c & 7));
            }
        }
    }
    return 1;
}

uint32_t SlgWorld::AnyPointOverObstacle(const D3DXVECTOR3& p0, const D3DXVECTOR3& p1,
                                        const D3DXVECTOR3& p2, const D3DXVECTOR3& p3) const {
    const auto& v = footprint.vertices;
    for (const auto& t : footprint.triangles) {
        for (const Vec3* p : {&p0, &p1, &p2, &p3}) {
            if (PointInTriangle(*p, v[t[0]], v[t[1]], v[t[2]]) != 0) return 1;
        }
    }
    return 0;
}

uint32_t SlgWorld::IsPointerOffField() const {
    // The distance along the ray at which y becomes 0: an origin height of 500 and a direction y
    // of -0.5 give t = 1000.
    const float t = -mouseRayOrigin.y / mouseRayDir.y;
    const Vec3 g = mouseRayOrigin + mouseRayDir * t;
    const float halfWidth = static_cast<float>(fieldWidth) * 0.5f;
    const float halfDepth = static_cast<float>(fieldDepth) * 0.5f;
    // The margin shrinks the field: at a width of 10000, any x beyond 4900 already counts as off.
    if (g.x - kPointerMargin < -halfWidth || g.x + kPointerMargin > halfWidth ||
        g.z - kPointerMargin < -halfDepth || g.z + kPointerMargin > halfDepth) {
        return 1;
    }
    const auto& v = footprint.vertices;
    for (const auto& tri : footprint.triangles) {
        if (PointInTriangle(g, v[tri[0]], v[tri[1]], v[tri[2]]) != 0) return 1;
    }
    return 0;
}

// A wall blocks when its plane is crossed strictly between a and b and the crossing lies within
// the wall's width. When a equals b the length is 0, no crossing can be nearer, and the segment is
// clear.
uint32_t SlgWorld::IsSegmentClear(const D3DXVECTOR3& a, const D3DXVECTOR3& b) const {
    const Vec3 dir = Normalize(b - a);
    const float length = Length(b - a);
    const float halfWidth = static_cast<float>(fieldWidth) * 0.5f;
    const float halfDepth = static_cast<float>(fieldDepth) * 0.5f;
    for (std::size_t i = 0; i < walls.quads.size(); ++i) {
        const auto& q = walls.quads[i];
        const Vec3& v0 = walls.vertices[q[0]];
        Vec3 hit;
        if (RayPlaneIntersect(v0, walls.quadNormals[i], a, dir, &hit) == 0) continue;
        if (!(std::fabs(hit.x) <= halfWidth && hit.y >= -kFieldHeightLimit &&
              hit.y <= kFieldHeightLimit && std::fabs(hit.z) <= halfDepth)) {
            continue;
        }
        if (!(Length(hit - a) < length && Dot(hit - a, dir) > 0.0f)) continue;
        // The diagonal from corner 0 to corner 2, flattened, gives an upright wall's run along the
        // ground. Height is left out here, so the wall blocks up to the field's height limit.
        const Vec3 e = Flat(walls.vertices[q[2]] - v0);
        const Vec3 w = Flat(hit - v0);
        if (Dot(e, w) >= 0.0f && LengthSq(w) < LengthSq(e)) return 0;
    }
    return 1;
}

uint32_t SlgWorld::ClampToField(const D3DXVECTOR3& p, D3DXVECTOR3* normal,
                                D3DXVECTOR3* point) const {
    const auto halfWidth = static_cast<float>(fieldWidth >> 1);
    const auto halfDepth = static_cast<float>(fieldDepth >> 1);
    const auto report = [&](const Vec3& n, const Vec3& q) {
        if (normal != nullptr) *normal = n;
        if (point != nullptr) *point = q;
        return 1u;
    };
    // One side is handled per call, x before z. With half sizes of 5000, (6000, 0, 7000) is moved
    // to (5000, 0, 7000), and a second call is needed for z. The normal points into the field.
    if (p.x > halfWidth) return report(Vec3(-1, 0, 0), Vec3(halfWidth, p.y, p.z));
    if (p.x < -halfWidth) return report(Vec3(1, 0, 0), Vec3(-halfWidth, p.y, p.z));
    if (p.z > halfDepth) return report(Vec3(0, 0, -1), Vec3(p.x, p.y, halfDepth));
    if (p.z < -halfDepth) return report(Vec3(0, 0, 1), Vec3(p.x, p.y, -halfDepth));
    if (TestFieldCell(p) == 0) return 0;

    float best = 999999.0f;
    int bestWall = -1;
    Vec3 bestPoint;
    const auto& v = walls.vertices;
    for (std::size_t i = 0; i < walls.quads.size(); ++i) {
        const auto& q = walls.quads[i];
        const Vec3& n = walls.quadNormals[i];
        Vec3 foot;
        // Dropping p along the wall's normal gives its foot on the wall's plane, which is the
        // nearest point only if it falls inside the quad.
        if (RayPlaneIntersect(v[q[0]], n, p, -n, &foot) == 0) continue;
        Vec3 candidate = foot;
        float distance;
        if (PointInTriangle(foot, v[q[0]], v[q[1]], v[q[2]]) != 0 ||
            PointInTriangle(foot, v[q[0]], v[q[2]], v[q[3]]) != 0) {
            distance = Length(foot - p);
        } else {
            distance = 999999.0f;
            for (int e = 0; e < 4; ++e) {
                Vec3 onEdge;
                // With the foot outside the quad, the nearest point lies on one of the four edges;
                // (e + 1) & 3 closes the ring from corner 3 to 0.
                const float d = ClosestPointOnSegment(p, v[q[e]], v[q[(e + 1) & 3]], nullptr, &onEdge);
                if (d < distance) {
                    distance = d;
                    candidate = onEdge;
                }
            }
        }
        if (distance < best) {
            best = distance;
            bestWall = static_cast<int>(i);
            bestPoint = candidate;
        }
    }
    if (bestWall < 0) return 0;
    const Vec3& wallNormal = walls.quadNormals[bestWall];
    // A marked cell can also hold free ground. Only if the way to the nearest wall runs along its
    // normal is p behind the wall; otherwise the result is 0 and the outputs stay untouched.
    if (Dot(Normalize(bestPoint - p), wallNormal) >= 0.0f) return report(wallNormal, bestPoint);
    return 0;
}

}  // namespace kivo::game
