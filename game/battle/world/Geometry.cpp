/*
 * Free functions without shared state, which write their results through the out parameter and
 * report the case taken in the return value. The rotations build on one another:
 * MatrixRotateTowards hands a turn within its limit to MatrixRotateFromTo and otherwise makes a
 * quaternion with QuaternionRotationAxis, as ComputeLeadPoint does to raise its aim. Quaternions
 * become matrices through D3DX. RayHitsBox collects its points from FaceHit, one face at a time.
 */
#include "game/battle/world/Geometry.h"

#include <cmath>
#include <utility>

#include "game/battle/world/Vec3.h"

namespace kivo::game {

// The foot of p on the line is compared with p for the sideways distance, then the position along
// the line with the length. For a segment from 0 to 10 on x, position 10 passes and 0 does not. A
// given direction must have unit length.
uint32_t PointOnSegment(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3* direction) {
    const Vec3 d = direction != nullptr ? *direction : Normalize(b - a);
    const float t = Dot(p, d) - Dot(a, d);
    const Vec3 foot = a + d * t;
    if (Length(p - foot) > 0.01f) return 0;
    const float s = Dot(p - a, d);
    const float e = Dot(b - a, d);
    return s > 0.0f && s <= e ? 1 : 0;
}

D3DXQUATERNION QuaternionRotationAxis(const Vec3& axis, float angle) {
    const Vec3 n = Normalize(axis);
    const float s = std::sin(angle * 0.5f);
    return {n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f)};
}

uint32_t MatrixRotateFromTo(D3DXMATRIX* out, const Vec3& u0, const Vec3& v0, bool normalised) {
    const Vec3 u = normalised ? u0 : Normalize(u0);
    const Vec3 v = normalised ? v0 : Normalize(v0);
    const Vec3 c = Cross(u, v);
    const float e = Dot(u, v);
    // Near opposite directions s approaches 0 and the division below would fail. Equal directions
    // also have a tiny cross product, but there e is positive and s is 2, so they take the normal
    // way.
    if (LengthSq(c) < 1.1920929e-06f && e < 0.0f) {
        *out = D3DXMATRIX{};
        out->m[0][0] = out->m[1][1] = out->m[2][2] = -1.0f;
        out->m[3][3] = 1.0f;
        return 0;
    }
    // s is twice the cosine of half the angle, which gives the quaternion without trigonometry: at
    // 90 degrees e = 0, s = 1.414, and both w and the length of the vector part are 0.707.
    const float s = std::sqrt(2.0f * (1.0f + e));
    const D3DXQUATERNION q{c.x / s, c.y / s, c.z / s, s * 0.5f};
    D3DXMatrixRotationQuaternion(out, &q);
    return 1;
}

float MatrixRotateTowards(D3DXMATRIX* out, const Vec3& u0, const Vec3& v0, float maxAngle,
                          bool normalised, bool proportional) {
    const Vec3 u = normalised ? u0 : Normalize(u0);
    const Vec3 v = normalised ? v0 : Normalize(v0);
    float e = Dot(u, v);
    // Rounding can push the dot product of unit vectors past 1, where acos gives NaN.
    if (e >= 1.0f) e = 1.0f;
    if (e <= -1.0f) e = -1.0f;
    const float angle = std::acos(e);
    // The factor is 1 / pi: an angle of pi / 2 halves the limit, so 0.2 becomes 0.1.
    if (proportional) maxAngle = std::fabs(angle * 0.31830987f) * maxAngle;
    if (angle <= maxAngle) {
        MatrixRotateFromTo(out, u, v, true);
        return angle;
    }
    Vec3 axis = Cross(u, v);
    if (Length(axis) < 0.0001f) {
        // Opposite directions leave the axis open, so one is made from u with its components moved
        // round. This fails where the moved vector is parallel to u, as for (1, -1, 1) scaled to
        // unit length; then nothing is turned.
        axis = Cross(u, Vec3(-u.y, -u.z, u.x));
        if (Length(axis) < 0.0001f) {
            *out = IdentityMatrix();
            return 0.0f;
        }
    }
    const D3DXQUATERNION q = QuaternionRotationAxis(axis, maxAngle);
    D3DXMatrixRotationQuaternion(out, &q);
    return angle;
}

void ReflectVector(Vec3* out, const Vec3& v, const Vec3& n) {
    *out = Normalize(v - n * (2.0f * Dot(v, n)));
}

XMath::Color& ColorToFloat4(XMath::Color& colour, uint32_t packed) {
    constexpr float kByte = 0.003921569f;
    colour.r = static_cast<float>((packed >> 16) & 0xFF) * kByte;
    colour.g = static_cast<float>((packed >> 8) & 0xFF) * kByte;
    colour.b = static_cast<float>(packed & 0xFF) * kByte;
    colour.a = static_cast<float>(packed >> 24) * kByte;
    return colour;
}

// Quicksort around the last key: the left part recurses and the right part continues the loop.
// Keys 1, 3, 2 become 2, 3, 1 after the first pass, then 3, 2, 1. A range with last below first is
// left alone, so an empty list may pass -1.
void SortByDistanceDescending(int32_t first, int32_t last, DepthRecord* records) {
    while (first < last) {
        // The key is copied because the record that holds it moves during the swaps.
        const float pivot = records[last].key;
        int32_t i = first, j = last;
        while (i <= j) {
            while (records[i].key > pivot) ++i;
            while (records[j].key < pivot) --j;
            if (i <= j) {
                std::swap(records[i], records[j]);
                ++i;
                --j;
            }
        }
        if (first < j) SortByDistanceDescending(first, j, records);
        if (i >= last) return;
        first = i;
    }
}

void BezierPoint3(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& p3, float t,
                  Vec3* out) {
    // The weights sum to 1, so t = 0 gives p0 and t = 1 gives p3; at 0.5 they are 0.125, 0.375,
    // 0.375, 0.125. t is not clamped.
    const float u = 1.0f - t;
    const float w0 = u * u * u, w1 = 3.0f * t * u * u, w2 = 3.0f * t * t * u, w3 = t * t * t;
    *out = p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

// The transpose undoes the rotation only if the rows are perpendicular and of unit length; a
// scaled matrix does not qualify.
void MatrixInverseRigid(D3DXMATRIX* out, const D3DXMATRIX& m) {
    D3DXMATRIX r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    const Vec3 t = Row(m, 3);
    r.m[3][0] = -Dot(t, Row(m, 0));
    r.m[3][1] = -Dot(t, Row(m, 1));
    r.m[3][2] = -Dot(t, Row(m, 2));
    r.m[3][3] = 1.0f;
    *out = r;
}

namespace {

// The line's point on the face plane of `axis` at `f`, when the other two coordinates lie in
// the box (bounds included). Comparisons with NaN fail, which rejects a parallel line.
bool FaceHit(const Vec3& o, const Vec3& d, int axis, float f, const Vec3& maxCorner,
             const Vec3& minCorner, Vec3* hit) {
    const float k = (f - Axis(o, axis)) * (1.0f / Axis(d, axis));
    const Vec3 p = o + d * k;
    for (int other = 0; other < 3; ++other) {
        // The point lies on this plane by construction, so rounding in that coordinate must not
        // reject it.
        if (other == axis) continue;
        const float value = Axis(p, other);
        if (!(Axis(minCorner, other) <= value && value <= Axis(maxCorner, other))) return false;
    }
    *hit = p;
    return true;
}

}  // namespace

// The face order, not the distance, decides which point comes first: from (0, 0, -5) along +z
// through a box from -1 to 1, hit1 is (0, 0, 1) and hit2 is (0, 0, -1).
uint32_t RayHitsBox(const Vec3& o, const Vec3& d, const Vec3& maxCorner, const Vec3& minCorner,
                    Vec3* hit1, Vec3* hit2) {
    struct Face {
        int axis;
        bool max;
    };
    static constexpr Face kFaces[] = {{2, true}, {2, false}, {0, true},
                                      {0, false}, {1, true}, {1, false}};
    Vec3 hits[2];
    int count = 0;
    for (const Face& face : kFaces) {
        if (count >= 2) break;
        const float f = Axis(face.max ? maxCorner : minCorner, face.axis);
        if (FaceHit(o, d, face.axis, f, maxCorner, minCorner, &hits[count])) ++count;
    }
    if (count != 2) return 0;
    *hit1 = hits[0];
    *hit2 = hits[1];
    return 1;
}

uint32_t ComputeLeadPoint(Vec3* out, const Vec3& s, const Vec3& t, const Vec3& t0, float speed,
                          float interval, float gravity) {
    const float distance = Length(t - s);
    if (interval <= 0.0f || speed <= 0.0f || distance <= 0.0f) {
        *out = Normalize(t - s);
        return 0;
    }
    const Vec3 velocity = (t - t0) * (1.0f / interval);
    // The flight time is taken from the target's present distance: 1000 at speed 500 is 2 seconds,
    // so a target moving 10 per second is led by 20.
    const Vec3 lead = t + velocity * (distance / speed);
    *out = lead;
    if (std::fabs(gravity) <= 0.01f) return 1;
    const Vec3 up(0.0f, 1.0f, 0.0f);
    const Vec3 n = Normalize(lead - s);
    // Straight up, the cross product with the up axis vanishes and gives no side axis; the
    // straight lead stays.
    if (Dot(n, up) >= 0.99999f) return 1;
    const Vec3 side = Normalize(Cross(up, n));
    const Vec3 forward = Normalize(Cross(side, up));
    const float h = Dot(lead - s, up);
    const float x = Dot(lead - s, forward);
    const float g = -gravity;
    const float v2 = speed * speed;
    const float x2 = x * x;
    // The discriminant of the flight parabola solved for the tangent of the launch angle. Below 0
    // the speed is too low to reach the point, and out keeps the lead point written above.
    const float disc = x2 - x2 * x2 * g * g / (v2 * v2) + 2.0f * h * x2 * g / v2;
    if (disc < 0.0f) return 0;
    const float r = std::sqrt(disc);
    const float tan1 = (r - x) * v2 / (x2 * g);
    const float tan2 = (-x - r) * v2 / (x2 * g);
    // The smaller tangent is the low arc. Speed 100, gravity 10 and a level distance of 500 give
    // 0.268 and 3.732, that is 15 and 75 degrees.
    const float tanLaunch = tan1 < tan2 ? tan1 : tan2;
    const float direct = h / x;
    const float delta = std::atan((tanLaunch - direct) / (1.0f + tanLaunch * direct));
    // Only the difference to the direct line is turned, and a negative angle about side raises the
    // aim. The distance to the aim point stays that of the lead point.
    const D3DXQUATERNION q = QuaternionRotationAxis(side, -delta);
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &q);
    *out = s + TransformNormal(lead - s, rotation);
    return 1;
}

}  // namespace kivo::game
