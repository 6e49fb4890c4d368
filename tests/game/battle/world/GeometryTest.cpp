/*
 * Tests the vector, matrix, sorting and aiming helpers, each against a result that can be derived
 * on paper. Rotations are judged by applying the matrix to a vector and comparing directions, the
 * rigid inverse by multiplying it back to identity, and the ballistic aim by feeding its elevation
 * into the range formula. Several tests also pin the behaviour at the limits: opposite directions,
 * tiny vectors, equal sort keys, and what a failed call leaves in its outputs.
 */
#include "game/battle/world/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/game/battle/support/BattleTestSupport.h"

namespace kivo::game {

using test::kPi;

namespace {

// The tolerance applies to each component separately, and a tolerance of 0 demands exact equality.
void ExpectNear(const Vec3& a, const Vec3& b, float tolerance = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Vec3 Apply(const Vec3& v, const D3DXMATRIX& m) { return TransformNormal(v, m); }

TEST(Normalize, KeepsUnitVectorsAndZeroesTinyOnes) {
    const Vec3 nearlyUnit(1.0f + 5e-8f, 0.0f, 0.0f);
    EXPECT_EQ(Normalize(nearlyUnit).x, nearlyUnit.x);  // copied, not divided
    // 1e-20 squared is 1e-40, below the smallest normal float, so there is no usable length to
    // divide by and the result has to be exactly zero.
    ExpectNear(Normalize(Vec3(1e-20f, 0.0f, 0.0f)), Vec3(0, 0, 0), 0.0f);
    ExpectNear(Normalize(Vec3(3.0f, 0.0f, 4.0f)), Vec3(0.6f, 0.0f, 0.8f));
}

TEST(PointOnSegment, EndsTolerancesAndBeyond) {
    const Vec3 a(0, 0, 0), b(10, 0, 0);
    struct Case {
        const char* name;
        Vec3 p;
        uint32_t expected;
    };
    // The start is excluded and the end included, so a joint between two chained segments belongs
    // only to the first one. The permitted distance from the line lies somewhere between 0.005 and
    // 0.02.
    const Case cases[] = {
        {"start point excluded", a, 0},
        {"end point included", b, 1},
        {"0.005 off the line", Vec3(5, 0.005f, 0), 1},
        {"0.02 off the line", Vec3(5, 0.02f, 0), 0},
        {"beyond the end", Vec3(11, 0, 0), 0},
        {"before the start", Vec3(-1, 0, 0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PointOnSegment(c.p, a, b), c.expected);
        const Vec3 d(1, 0, 0);
        // The optional last argument is the unit direction from a to b. Supplying it must not
        // change any answer.
        EXPECT_EQ(PointOnSegment(c.p, a, b, &d), c.expected);
    }
}

TEST(MatrixRotateFromTo, MapsUOntoVAndHandlesOpposites) {
    D3DXMATRIX m;
    EXPECT_EQ(MatrixRotateFromTo(&m, Vec3(0, 0, 1), Vec3(0, 0, 1), false), 1u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], r == c ? 1.0f : 0.0f, 1e-6f);

    // Exactly opposite directions have no unique rotation axis. The call returns 0 and writes a
    // matrix that negates x, y and z, which is a point mirror and not a turn. The second vector
    // has length 2, so the lengths do not matter.
    EXPECT_EQ(MatrixRotateFromTo(&m, Vec3(1, 0, 0), Vec3(-2, 0, 0), false), 0u);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? (r == 3 ? 1.0f : -1.0f) : 0.0f);

    // The last pair is nearly opposite but not quite, and still has to yield a proper rotation
    // with a return value of 1.
    const std::vector<std::pair<Vec3, Vec3>> pairs = {
        {Vec3(1, 0, 0), Vec3(0, 1, 0)},
        {Vec3(1, 2, 3), Vec3(-3, 0.5f, 2)},
        {Vec3(0, 0, 5), Vec3(0.1f, 0, -1)},
    };
    for (const auto& [u, v] : pairs) {
        ASSERT_EQ(MatrixRotateFromTo(&m, u, v, false), 1u);
        ExpectNear(Apply(Normalize(u), m), Normalize(v), 1e-4f);
    }
}

TEST(MatrixRotateTowards, LimitsTheTurnAndReturnsTheFullAngle) {
    D3DXMATRIX m;
    // Three quarters of a half turn apart, limited to a quarter turn.
    const Vec3 u(1, 0, 0), v(std::cos(0.75f * kPi), std::sin(0.75f * kPi), 0);
    // The return value is the whole angle between the vectors, 0.75 pi, even though the matrix
    // only turns by the limit of pi / 2 and so carries +x onto +y.
    EXPECT_NEAR(MatrixRotateTowards(&m, u, v, kPi / 2, false, false), 0.75f * kPi, 1e-5f);
    ExpectNear(Apply(u, m), Vec3(0, 1, 0));

    // Proportional: 0.5 rad apart with a limit of 1.0 turns by 0.5 / pi.
    const Vec3 w(std::cos(0.5f), std::sin(0.5f), 0);
    // With the last flag set, the turn is the limit scaled by angle / pi: 1.0 * 0.5 / pi, or about
    // 0.159 rad, although the full 0.5 would have been within the limit.
    EXPECT_NEAR(MatrixRotateTowards(&m, u, w, 1.0f, true, true), 0.5f, 1e-6f);
    const float turned = 0.5f / kPi;
    ExpectNear(Apply(u, m), Vec3(std::cos(turned), std::sin(turned), 0));

    // Within the limit: the full turn.
    EXPECT_NEAR(MatrixRotateTowards(&m, u, w, 1.0f, true, false), 0.5f, 1e-6f);
    ExpectNear(Apply(u, m), w);

    // Opposite directions find a side axis and turn by the limit.
    EXPECT_NEAR(MatrixRotateTowards(&m, u, -u, 0.25f, true, false), kPi, 1e-5f);
    // Many axes are perpendicular to u, so the test does not fix which is used and compares only
    // the angle turned.
    EXPECT_NEAR(Dot(Apply(u, m), u), std::cos(0.25f), 1e-5f);
}

TEST(ReflectVector, MirrorsAndNormalises) {
    Vec3 out;
    ReflectVector(&out, Vec3(1, -1, 0), Vec3(0, 1, 0));
    ExpectNear(out, Normalize(Vec3(1, 1, 0)));
    // The input has length 3 and the output length 1, so the speed of a reflected vector has to be
    // kept by the caller.
    ReflectVector(&out, Vec3(0, 0, 3), Vec3(0, 0, 1));
    ExpectNear(out, Vec3(0, 0, -1));
}

TEST(ColorToFloat4, SplitsArgbBytes) {
    XMath::Color c{};
    // The bytes run alpha, red, green, blue from the top. Alpha 0x80 is 128 / 255, or about
    // 0.50196.
    ColorToFloat4(c, 0x80FF0000u);
    EXPECT_FLOAT_EQ(c.r, 1.0f);
    EXPECT_FLOAT_EQ(c.g, 0.0f);
    EXPECT_FLOAT_EQ(c.b, 0.0f);
    EXPECT_FLOAT_EQ(c.a, 0.5019608f);
    ColorToFloat4(c, 0x00010203u);
    EXPECT_FLOAT_EQ(c.g, 2 * 0.003921569f);
    EXPECT_FLOAT_EQ(c.b, 3 * 0.003921569f);
}

TEST(SortByDistanceDescending, OrdersKeysAndMovesWholeRecords) {
    std::vector<DepthRecord> records;
    for (float key : {3.0f, 9.0f, 1.0f, 9.0f}) {
        // The handle index repeats the key, so a sort that moved keys without the rest of the
        // record would be caught. The key 9 appears twice to cover ties.
        records.push_back({SlgHandle{static_cast<uint32_t>(key), 1}, key, 0});
    }
    // Both bounds are inclusive: four records are sorted with 0 and 3, and equal bounds mean a
    // single record.
    SortByDistanceDescending(0, 3, records.data());
    const float expected[] = {9, 9, 3, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(records[i].key, expected[i]);
        EXPECT_EQ(records[i].handle.index, static_cast<uint32_t>(expected[i]));
    }
    DepthRecord single[] = {{SlgHandle{7, 1}, 2.0f, 5}};
    SortByDistanceDescending(0, 0, single);
    EXPECT_EQ(single[0].handle.index, 7u);

    std::vector<DepthRecord> many;
    // 37 and 101 share no factor, so the keys run through 0 to 100 in scattered order and then
    // begin to repeat. The check below therefore allows equal neighbours.
    for (int i = 0; i < 200; ++i) many.push_back({{}, static_cast<float>((i * 37) % 101), 0});
    SortByDistanceDescending(0, 199, many.data());
    for (int i = 1; i < 200; ++i) EXPECT_GE(many[i - 1].key, many[i].key);
}

TEST(BezierPoint3, EndsAndMiddle) {
    const Vec3 p0(0, 0, 0), p1(0, 1, 0), p2(1, 1, 0), p3(1, 0, 0);
    Vec3 out;
    BezierPoint3(p0, p1, p2, p3, 0.0f, &out);
    ExpectNear(out, p0);
    BezierPoint3(p0, p1, p2, p3, 1.0f, &out);
    ExpectNear(out, p3);
    BezierPoint3(p0, p1, p2, p3, 0.5f, &out);
    // At t = 0.5 the four weights are 1/8, 3/8, 3/8 and 1/8, so x = 3/8 + 1/8 = 0.5 and y = 3/8 +
    // 3/8 = 0.75.
    ExpectNear(out, Vec3(0.5f, 0.75f, 0));
}

TEST(MatrixInverseRigid, TimesTheMatrixGivesIdentity) {
    D3DXMATRIX m;
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&m, &axis, 0.7f);
    // The translation sits in the fourth row, as D3DX matrices have it, so the inverse must undo
    // both the rotation and the offset.
    m.m[3][0] = 10;
    m.m[3][1] = -4;
    m.m[3][2] = 2.5f;
    D3DXMATRIX inverse = m;
    // Source and target are the same matrix, so an implementation that overwrote elements it still
    // had to read would fail the product check.
    MatrixInverseRigid(&inverse, inverse);  // in place
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &m, &inverse);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST(RayHitsBox, AxisLinesCrossTwoFacesAndMissesLeaveOutputs) {
    const Vec3 maxCorner(1, 1, 1), minCorner(-1, -1, -1);
    Vec3 h1(7, 7, 7), h2(7, 7, 7);
    // The larger corner is passed first. The first output is the hit on the positive face,
    // although this ray meets the negative face earlier, so the outputs are not ordered by
    // distance.
    ASSERT_EQ(RayHitsBox(Vec3(0, 0, -5), Vec3(0, 0, 1), maxCorner, minCorner, &h1, &h2), 1u);
    ExpectNear(h1, Vec3(0, 0, 1));
    ExpectNear(h2, Vec3(0, 0, -1));
    ASSERT_EQ(RayHitsBox(Vec3(-5, 0.5f, 0), Vec3(1, 0, 0), maxCorner, minCorner, &h1, &h2), 1u);
    ExpectNear(h1, Vec3(1, 0.5f, 0));
    ExpectNear(h2, Vec3(-1, 0.5f, 0));
    // The value 7 is a marker: a miss must leave both outputs as they were.
    h1 = h2 = Vec3(7, 7, 7);
    EXPECT_EQ(RayHitsBox(Vec3(0, 5, -5), Vec3(0, 0, 1), maxCorner, minCorner, &h1, &h2), 0u);
    ExpectNear(h1, Vec3(7, 7, 7), 0.0f);
    ExpectNear(h2, Vec3(7, 7, 7), 0.0f);
}

TEST(ComputeLeadPoint, StraightBallisticAndFailures) {
    Vec3 out;
    const Vec3 s(0, 0, 0), t(100, 0, 0);
    // The fourth argument is the target's earlier position. Equal positions mean a target at rest,
    // and without gravity the aim is the target itself.
    EXPECT_EQ(ComputeLeadPoint(&out, s, t, t, 50.0f, 0.1f, 0.0f), 1u);
    ExpectNear(out, t);
    // A moving target: lead by the flight time (100 / 50 = 2 s at 10 units/s along z).
    EXPECT_EQ(ComputeLeadPoint(&out, s, t, Vec3(100, 0, -1), 50.0f, 0.1f, 0.0f), 1u);
    ExpectNear(out, Vec3(100, 0, 20), 1e-4f);
    // Non-positive speed: the unit direction.
    EXPECT_EQ(ComputeLeadPoint(&out, s, t, t, 0.0f, 0.1f, 0.0f), 0u);
    ExpectNear(out, Vec3(1, 0, 0));
    // Out of reach under gravity: 0 with the straight lead point.
    EXPECT_EQ(ComputeLeadPoint(&out, s, Vec3(10000, 0, 0), Vec3(10000, 0, 0), 10.0f, 0.1f,
                               -9.8f),
              0u);
    ExpectNear(out, Vec3(10000, 0, 0));
    // Within reach: the aim is raised onto the low arc, and a shot at that elevation lands on
    // the target. The stage's gravity word is positive for a pull towards -y.
    const float speed = 100.0f, g = 9.8f;
    // The greatest range here is 100 * 100 / 9.8, about 1020, so 500 is reachable. The sine of
    // twice the elevation must be 0.49, which gives about 14.7 degrees on the low arc and 75.3 on
    // the high one.
    ASSERT_EQ(ComputeLeadPoint(&out, s, Vec3(500, 0, 0), Vec3(500, 0, 0), speed, 0.1f, g), 1u);
    EXPECT_GT(out.y, 0.0f);
    // The aim point keeps its distance from the shooter: the direction is tilted up, not the
    // target raised vertically.
    EXPECT_NEAR(Length(out), 500.0f, 1e-2f);
    const float elevation = std::atan2(out.y, out.x);
    const float range = speed * speed * std::sin(2 * elevation) / g;
    EXPECT_NEAR(range, 500.0f, 0.5f);
    EXPECT_LT(elevation, std::numbers::pi_v<float> / 4);
}

}  // namespace
}  // namespace kivo::game
