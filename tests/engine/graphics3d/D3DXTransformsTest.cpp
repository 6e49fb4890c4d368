// The D3DX math against values worked out by hand (the arithmetic is in the comments) and
// against independent formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "platform/d3d9/D3DXTransforms.h"

namespace {

constexpr float kTolerance = 1e-6f;

D3DXMATRIX Rows(std::initializer_list<std::initializer_list<float>> rows) {
    D3DXMATRIX m{};
    int r = 0;
    for (const auto& row : rows) {
        int c = 0;
        for (float v : row) m.m[r][c++] = v;
        ++r;
    }
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE("element " + std::to_string(r + 1) + std::to_string(c + 1));
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance);
        }
}

void ExpectVectorNear(const D3DXVECTOR3& v, float x, float y, float z, float tolerance) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

D3DXVECTOR3 Apply(const D3DXMATRIX& m, D3DXVECTOR3 p) {
    D3DXVec3TransformCoord(&p, &p, &m);
    return p;
}

TEST(D3DXTransformsTest, PerspectiveOrthographicAndLookAt) {
    D3DXMATRIX m;
    // fov pi/2: y scale 1 / tan(pi/4) = 1; aspect 1: x scale 1; near 1, far 101:
    // 101 / (101 - 1) = 1.01, -1 * 101 / 100 = -1.01.
    D3DXMatrixPerspectiveFovLH(&m, std::numbers::pi_v<float> / 2, 1.0f, 1.0f, 101.0f);
    ExpectMatrixNear(m, Rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.01f, 1}, {0, 0, -1.01f, 0}}),
                     kTolerance);
    // Aspect 2 halves the x scale.
    D3DXMatrixPerspectiveFovLH(&m, std::numbers::pi_v<float> / 2, 2.0f, 1.0f, 101.0f);
    EXPECT_NEAR(m.m[0][0], 0.5f, kTolerance);

    // 2 / 800 = 0.0025, 2 / 600 = 1/300, 1 / (101 - 1) = 0.01, -1 / 100 = -0.01.
    D3DXMatrixOrthoLH(&m, 800, 600, 1, 101);
    ExpectMatrixNear(
        m, Rows({{0.0025f, 0, 0, 0}, {0, 1.0f / 300, 0, 0}, {0, 0, 0.01f, 0}, {0, 0, -0.01f, 1}}),
        kTolerance);

    // Eye (0, 0, -5) looking at the origin, y up: z = (0, 0, 1), x = up x z = (1, 0, 0),
    // y = z x x = (0, 1, 0); translation -(z . eye) = 5.
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&m, &eye, &at, &up);
    ExpectMatrixNear(m, Rows({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}}), kTolerance);
    // Looking along +x from (2, 0, 0) towards (3, 0, 0): z = (1, 0, 0), x = (0,1,0) x z =
    // (0, 0, -1), y = (0, 1, 0). The point (2, 0, 5) is 5 to the left (view x = -5).
    const D3DXVECTOR3 eye2(2, 0, 0), at2(3, 0, 0);
    D3DXMatrixLookAtLH(&m, &eye2, &at2, &up);
    ExpectVectorNear(Apply(m, D3DXVECTOR3(2, 0, 5)), -5, 0, 0, kTolerance);
    ExpectVectorNear(Apply(m, D3DXVECTOR3(7, 0, 0)), 0, 0, 5, kTolerance);
}

TEST(D3DXTransformsTest, Rotations) {
    D3DXMATRIX m;
    // Yaw pi/2 about y: (1, 0, 0) -> (cos, 0, -sin) = (0, 0, -1); (0, 0, 1) -> (1, 0, 0).
    D3DXMatrixRotationYawPitchRoll(&m, std::numbers::pi_v<float> / 2, 0, 0);
    ExpectVectorNear(Apply(m, D3DXVECTOR3(1, 0, 0)), 0, 0, -1, kTolerance);
    ExpectVectorNear(Apply(m, D3DXVECTOR3(0, 0, 1)), 1, 0, 0, kTolerance);

    // Roll about z first, then pitch about x, then yaw about y, each written out here.
    const float yaw = 0.3f, pitch = 0.5f, roll = 0.7f;
    const D3DXMATRIX rz = Rows({{std::cos(roll), std::sin(roll), 0, 0},
                                {-std::sin(roll), std::cos(roll), 0, 0},
                                {0, 0, 1, 0},
                                {0, 0, 0, 1}});
    const D3DXMATRIX rx = Rows({{1, 0, 0, 0},
                                {0, std::cos(pitch), std::sin(pitch), 0},
                                {0, -std::sin(pitch), std::cos(pitch), 0},
                                {0, 0, 0, 1}});
    const D3DXMATRIX ry = Rows({{std::cos(yaw), 0, -std::sin(yaw), 0},
                                {0, 1, 0, 0},
                                {std::sin(yaw), 0, std::cos(yaw), 0},
                                {0, 0, 0, 1}});
    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &rz, &rx);
    D3DXMatrixMultiply(&expected, &expected, &ry);
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, roll);
    ExpectMatrixNear(m, expected, kTolerance);

    // About z, the axis is normalised: (0, 0, 2) rotates as RotationZ.
    D3DXMATRIX z;
    D3DXMatrixRotationZ(&z, 0.4f);
    const D3DXVECTOR3 axisZ(0, 0, 2);
    D3DXMatrixRotationAxis(&m, &axisZ, 0.4f);
    ExpectMatrixNear(m, z, kTolerance);
    // RotationZ pi/2 turns x towards y.
    ExpectVectorNear(Apply(z, D3DXVECTOR3(1, 0, 0)), std::cos(0.4f), std::sin(0.4f), 0, kTolerance);
    // A third of a turn about (1, 1, 1) carries x to y, y to z and z to x.
    const D3DXVECTOR3 diagonal(1, 1, 1);
    D3DXMatrixRotationAxis(&m, &diagonal, 2 * std::numbers::pi_v<float> / 3);
    ExpectVectorNear(Apply(m, D3DXVECTOR3(1, 0, 0)), 0, 1, 0, 1e-5f);
    ExpectVectorNear(Apply(m, D3DXVECTOR3(0, 1, 0)), 0, 0, 1, 1e-5f);

    // The quaternion (0, 0, sin(a/2), cos(a/2)) is the rotation by a about z; (x, y, z)
    // sin(a/2) with a unit axis the rotation about that axis.
    const float a = 1.1f;
    const D3DXQUATERNION qz{0, 0, std::sin(a / 2), std::cos(a / 2)};
    D3DXMatrixRotationQuaternion(&m, &qz);
    D3DXMatrixRotationZ(&z, a);
    ExpectMatrixNear(m, z, kTolerance);
    const float s = std::sin(a / 2) / std::sqrt(3.0f);
    const D3DXQUATERNION qd{s, s, s, std::cos(a / 2)};
    D3DXMATRIX axis;
    D3DXMatrixRotationAxis(&axis, &diagonal, a);
    D3DXMatrixRotationQuaternion(&m, &qd);
    ExpectMatrixNear(m, axis, 1e-5f);
}

TEST(D3DXTransformsTest, ScalingTranslationMultiplyAndTranspose) {
    D3DXMATRIX s, t, m;
    D3DXMatrixScaling(&s, 2, 3, 4);
    D3DXMatrixTranslation(&t, 1, 2, 3);
    // Row vectors: scale first, then move: (1, 1, 1) -> (2, 3, 4) + (1, 2, 3) = (3, 5, 7).
    D3DXMatrixMultiply(&m, &s, &t);
    const D3DXVECTOR3 moved = Apply(m, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(moved.x, 3);
    EXPECT_EQ(moved.y, 5);
    EXPECT_EQ(moved.z, 7);
    // The other order moves first: ((1, 1, 1) + (1, 2, 3)) * (2, 3, 4) = (4, 9, 16).
    D3DXMatrixMultiply(&m, &t, &s);
    const D3DXVECTOR3 scaled = Apply(m, D3DXVECTOR3(1, 1, 1));
    EXPECT_EQ(scaled.x, 4);
    EXPECT_EQ(scaled.y, 9);
    EXPECT_EQ(scaled.z, 16);

    D3DXMatrixTranspose(&m, &t);
    EXPECT_EQ(m.m[0][3], 1);
    EXPECT_EQ(m.m[2][3], 3);
    EXPECT_EQ(m.m[3][0], 0);
}

TEST(D3DXTransformsTest, InverseOfRandomMatricesGivesTheIdentity) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        D3DXMATRIX m;
        for (auto& row : m.m)
            for (float& v : row) v = value(random);
        // Keep the matrices well conditioned, so that single precision holds 1e-5.
        for (int i = 0; i < 4; ++i) m.m[i][i] += 8.0f;
        D3DXMATRIX inverse, product;
        float determinant = 0;
        ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
        EXPECT_NE(determinant, 0.0f);
        ExpectMatrixNear(*D3DXMatrixMultiply(&product, &inverse, &m), identity, 1e-5f);
        ExpectMatrixNear(*D3DXMatrixMultiply(&product, &m, &inverse), identity, 1e-5f);
    }
    // diag(2, 3, 4, 1): determinant 24.
    D3DXMATRIX d;
    D3DXMatrixScaling(&d, 2, 3, 4);
    float determinant = 0;
    D3DXMatrixInverse(&d, &determinant, &d);
    EXPECT_EQ(determinant, 24);
    EXPECT_EQ(d.m[0][0], 0.5f);
    // A singular matrix has no inverse and leaves the output alone.
    D3DXMATRIX singular = Rows({{1, 2, 3, 0}, {2, 4, 6, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    D3DXMATRIX out = identity;
    EXPECT_EQ(D3DXMatrixInverse(&out, &determinant, &singular), nullptr);
    EXPECT_EQ(determinant, 0);
    ExpectMatrixNear(out, identity, 0);
}

TEST(D3DXTransformsTest, Slerp) {
    // Half-way from the identity to a quarter turn about z is an eighth of a turn:
    // (0, 0, sin(pi/8), cos(pi/8)).
    const D3DXQUATERNION identity{0, 0, 0, 1};
    const D3DXQUATERNION quarter{0, 0, std::sin(std::numbers::pi_v<float> / 4),
                                 std::cos(std::numbers::pi_v<float> / 4)};
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &identity, &quarter, 0.5f);
    EXPECT_NEAR(q.x, 0, kTolerance);
    EXPECT_NEAR(q.z, std::sin(std::numbers::pi_v<float> / 8), kTolerance);
    EXPECT_NEAR(q.w, std::cos(std::numbers::pi_v<float> / 8), kTolerance);
    // The same rotation written with the opposite sign takes the shorter arc, too.
    const D3DXQUATERNION negated{0, 0, -std::sin(std::numbers::pi_v<float> / 4),
                                 -std::cos(std::numbers::pi_v<float> / 4)};
    D3DXQuaternionSlerp(&q, &identity, &negated, 0.5f);
    EXPECT_NEAR(q.z, std::sin(std::numbers::pi_v<float> / 8), kTolerance);
    EXPECT_NEAR(q.w, std::cos(std::numbers::pi_v<float> / 8), kTolerance);
    // The ends.
    D3DXQuaternionSlerp(&q, &identity, &quarter, 1.0f);
    EXPECT_NEAR(q.z, quarter.z, kTolerance);
    D3DXQuaternionSlerp(&q, &identity, &identity, 0.3f);
    EXPECT_NEAR(q.w, 1.0f, kTolerance);
}

TEST(D3DXTransformsTest, VectorTransformsAndProjection) {
    D3DXMATRIX p, v, w;
    D3DXMatrixPerspectiveFovLH(&p, std::numbers::pi_v<float> / 2, 800.0f / 600.0f, 1, 101);
    const D3DXVECTOR3 eye(0, 0, -5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&v, &eye, &at, &up);
    D3DXMatrixIdentity(&w);
    const D3DVIEWPORT9 viewport{0, 0, 800, 600, 0.0f, 1.0f};

    // The origin is 5 ahead: clip (0, 0, 5 * 1.01 - 1.01 = 4.04, 5); z / w = 0.808; the
    // viewport's centre.
    D3DXVECTOR3 screen;
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3Project(&screen, &origin, &viewport, &p, &v, &w);
    ExpectVectorNear(screen, 400, 300, 0.808f, 1e-4f);
    // (1, 1, 0): view (1, 1, 5); x scale 1 / (4/3) = 0.75, / 5 = 0.15 -> 800 * 1.15 / 2 = 460;
    // y 1 / 5 = 0.2 -> 600 * (1 - 0.2) / 2 = 240.
    const D3DXVECTOR3 corner(1, 1, 0);
    D3DXVec3Project(&screen, &corner, &viewport, &p, &v, nullptr);
    ExpectVectorNear(screen, 460, 240, 0.808f, 1e-4f);

    D3DXMATRIX vp;
    D3DXMatrixMultiply(&vp, &v, &p);
    D3DXVECTOR4 clip;
    D3DXVec3Transform(&clip, &origin, &vp);
    EXPECT_NEAR(clip.z, 4.04f, 1e-5f);
    EXPECT_NEAR(clip.w, 5.0f, 1e-6f);
    D3DXVECTOR3 ndc;
    D3DXVec3TransformCoord(&ndc, &origin, &vp);
    EXPECT_NEAR(ndc.z, 0.808f, 1e-6f);

    // A direction (w = 0) ignores the translation.
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 5, 6, 7);
    const D3DXVECTOR4 direction{1, 2, 3, 0};
    D3DXVECTOR4 moved;
    D3DXVec4Transform(&moved, &direction, &t);
    EXPECT_EQ(moved.x, 1);
    EXPECT_EQ(moved.z, 3);
    EXPECT_EQ(moved.w, 0);

    D3DXVECTOR3 n(3, 4, 0);
    D3DXVec3Normalize(&n, &n);
    EXPECT_NEAR(n.x, 0.6f, kTolerance);
    EXPECT_NEAR(n.y, 0.8f, kTolerance);
    D3DXVECTOR3 zero(0, 0, 0);
    D3DXVec3Normalize(&n, &zero);
    EXPECT_EQ(n.x, 0);
    EXPECT_EQ(n.y, 0);
    EXPECT_EQ(n.z, 0);
}

TEST(D3DXTransformsTest, BoundsAndProbes) {
    struct Vertex {
        D3DXVECTOR3 position;
        float u, v;
    };
    const Vertex vertices[] = {{{1, -2, 3}, 0, 0}, {{-4, 5, 0}, 0, 0}, {{2, 0, -6}, 0, 0}};
    D3DXVECTOR3 lo, hi;
    ASSERT_EQ(D3DXComputeBoundingBox(&vertices[0].position, 3, sizeof(Vertex), &lo, &hi), D3D_OK);
    EXPECT_EQ(lo.x, -4);
    EXPECT_EQ(lo.y, -2);
    EXPECT_EQ(lo.z, -6);
    EXPECT_EQ(hi.x, 2);
    EXPECT_EQ(hi.y, 5);
    EXPECT_EQ(hi.z, 3);
    EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 3, 12, &lo, &hi), D3DERR_INVALIDCALL);

    const D3DXVECTOR3 boxMin(-1, -1, -1), boxMax(1, 1, 1), center(0, 0, 10);
    struct Probe {
        const char* name;
        D3DXVECTOR3 position, direction;
        BOOL box, sphere;
    };
    const Probe probes[] = {
        {"towards", {0, 0, -5}, {0, 0, 1}, TRUE, TRUE},
        {"away", {0, 0, -5}, {0, 0, -1}, FALSE, FALSE},
        {"beside", {0, 3, -5}, {0, 0, 1}, FALSE, FALSE},
        {"from inside", {0.5f, 0, 0}, {0, 1, 0}, TRUE, FALSE},
        {"slanted through the corner region", {-5, -5, -5}, {1, 1, 1}, TRUE, FALSE},
        // Touches the sphere (0, 1, 10) without entering; grazes the box's top face.
        {"grazing", {0, 1, -5}, {0, 0, 1}, TRUE, FALSE},
        {"inside the sphere", {0, 0, 10.5f}, {1, 0, 0}, FALSE, TRUE},
    };
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        EXPECT_EQ(D3DXBoxBoundProbe(&boxMin, &boxMax, &probe.position, &probe.direction),
                  probe.box);
        EXPECT_EQ(D3DXSphereBoundProbe(&center, 1.0f, &probe.position, &probe.direction),
                  probe.sphere);
    }
}

}  // namespace
