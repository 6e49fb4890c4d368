/*
 * Checks the view volume's geometry and the segment queries that rest on it. One test reads
 * corners and face normals straight from BuildViewVolume; the others use a world from
 * MakeViewWorld to ask whether a segment shows and where it crosses the volume's faces. The view
 * matrix is the identity, so world points are already view-space points and the expected crossings
 * follow by hand from x, y and depth z.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "support/BattleTestSupport.h"

namespace kivo::game {

using test::kPi;

namespace {

// A quarter-turn field of view at aspect 1: the full volume's half-width equals the depth.
std::unique_ptr<SlgWorld> MakeViewWorld() {
    auto world = test::MakeStageWorld();
    if (world == nullptr) return nullptr;
    // BuildViewVolumes is passed only the angle and aspect, so the depth limits must be in these
    // fields before the call.
    world->nearClip = 1.0f;
    world->farClip = 1000.0f;
    world->viewMatrix = IdentityMatrix();
    world->BuildViewVolumes(kPi / 2, 1.0f);
    return world;
}

TEST(ViewVolume, CornersAndOutwardNormals) {
    const ViewVolume v = BuildViewVolume(kPi / 2, 1.0f, 1.0f, 1000.0f, 2.0f);
    EXPECT_NEAR(v.corners[2].x, 1.0f, 1e-6f);
    EXPECT_NEAR(v.corners[6].y, 1000.0f, 1e-3f);
    const Vec3 expected[6] = {Vec3(0, 0, -1), Vec3(0, 0, 1), Normalize(Vec3(-1, 0, -1)),
                              Normalize(Vec3(1, 0, -1)), Normalize(Vec3(0, 1, -1)),
                              Normalize(Vec3(0, -1, -1))};
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        EXPECT_NEAR(v.normals[f].x, expected[f].x, 1e-5f);
        EXPECT_NEAR(v.normals[f].y, expected[f].y, 1e-5f);
        EXPECT_NEAR(v.normals[f].z, expected[f].z, 1e-5f);
        // The normals point outward, yet Inside is positive on the inner side of a face.
        EXPECT_GT(v.Inside(f, Vec3(0, 0, 500)), 0.0f);
    }
    // The last argument divides the field of view into the half-angle: pi/2 over 4 gives
    // tan(pi/8), about 0.414, so about 414 at depth 1000, against 1000 with a divisor of 2.
    const ViewVolume narrow = BuildViewVolume(kPi / 2, 1.0f, 1.0f, 1000.0f, 4.0f);
    EXPECT_NEAR(narrow.corners[6].x, 1000.0f * std::tan(kPi / 8), 1e-2f);
}

TEST(ViewTests, SegmentInView) {
    auto world = MakeViewWorld();
    ASSERT_NE(world, nullptr);
    struct Case {
        const char* name;
        Vec3 a, b;
        uint32_t shown;
    };
    // At depth 100 the volume spans -100 to 100. In the last case no single face has both ends
    // outside, yet the line y = x + 240 is already at y = 140 where x = -100, so it misses the
    // corner.
    const Case cases[] = {
        {"inside", Vec3(0, 0, 100), Vec3(10, 10, 200), 1},
        {"one end inside", Vec3(0, 0, 100), Vec3(900, 0, 100), 1},
        {"both left of the volume", Vec3(-300, 0, 100), Vec3(-200, 5, 150), 0},
        {"both behind the near plane", Vec3(0, 0, -5), Vec3(0, 0, 0.5f), 0},
        {"both beyond the far plane", Vec3(0, 0, 1500), Vec3(5, 0, 1200), 0},
        {"across, ends outside left and right", Vec3(-300, 0, 100), Vec3(300, 0, 100), 1},
        {"past a corner, outside left then top", Vec3(-150, 90, 100), Vec3(-90, 150, 100), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world->SegmentInView(c.a, c.b, nullptr, 1), c.shown);
    }
    // An extra matrix in front of the view moves the points first.
    D3DXMATRIX extra;
    // The shift by 400 brings x = -400 to the centre and pushes x = 0 out to 400, well past the
    // right face.
    D3DXMatrixTranslation(&extra, 400, 0, 0);
    EXPECT_EQ(world->SegmentInView(Vec3(-400, 0, 100), Vec3(-390, 0, 110), &extra, 1), 1u);
    EXPECT_EQ(world->SegmentInView(Vec3(0, 0, 100), Vec3(10, 0, 110), &extra, 1), 0u);
}

TEST(ViewTests, ClipToViewEdgeAndThroughTheVolume) {
    auto world = MakeViewWorld();
    ASSERT_NE(world, nullptr);
    Vec3 point;
    ASSERT_EQ(world->ClipToViewEdge(Vec3(0, 0, 50), Vec3(500, 0, 50), nullptr, &point), 1u);
    EXPECT_NEAR(point.x, 50.0f, 1e-3f);
    EXPECT_NEAR(point.z, 50.0f, 1e-3f);
    // With both ends inside there is no edge to cross, hence 0.
    EXPECT_EQ(world->ClipToViewEdge(Vec3(0, 0, 50), Vec3(5, 0, 60), nullptr, &point), 0u);

    // The 7s match neither expected depth, so outputs left unwritten would fail.
    Vec3 entry(7, 7, 7), exit(7, 7, 7);
    EXPECT_NE(world->ClipSegmentToView(Vec3(0, 0, -10), Vec3(0, 0, 2000), nullptr, &entry, &exit), 0u);
    EXPECT_NEAR(entry.z, 1.0f, 1e-3f);
    EXPECT_NEAR(exit.z, 1000.0f, 1e-2f);
    EXPECT_EQ(world->ClipSegmentToView(Vec3(0, 0, 10), Vec3(1, 0, 20), nullptr, &entry, &exit), 1u);
    EXPECT_EQ(world->ClipSegmentToView(Vec3(0, -500, 10), Vec3(1, -500, 20), nullptr, &entry, &exit), 0u);
    EXPECT_EQ(world->ClipSegmentToView(Vec3(0, 0, 2000), Vec3(1, 0, 3000), nullptr, &entry, &exit), 0u);
}

}  // namespace
}  // namespace kivo::game
