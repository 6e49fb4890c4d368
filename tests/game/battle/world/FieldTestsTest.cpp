/*
 * Checks the collision helpers and the field queries of the stage world against geometry small
 * enough to work out by hand. The first tests call the free functions with literal points. The
 * later ones build a world with one wall and one footprint, then ask it about blocked segments,
 * detours, blocked cells, legal positions and the pointer. Segment and path queries depend on the
 * wall, and the path query also needs the path graph built first. The cell map is derived from the
 * field size and the footprint, so it has to be rebuilt after either changes.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../support/BattleTestSupport.h"
#include "game/battle/world/CollisionPrimitives.h"

namespace kivo::game {

using test::MakeStageWorld;

namespace {

// A stage of 16000 x 16000 with the wall of wall01.x (x = 0, z from -3000 to 3000, facing +x
// and -x) and the 2000 x 2000 footprint of footprint01.x round the origin.
std::unique_ptr<SlgWorld> MakeWalledWorld() {
    auto world = MakeStageWorld();
    if (world == nullptr) return nullptr;
    const std::string dir = std::string(VR_TEST_DATA_DIR) + "/battle/mesh";
    // A loader result other than 1 turns into a null world, which each caller asserts on before
    // using it, so a missing mesh fails the test instead of crashing it.
    if (world->LoadQuadMesh((dir + "\\wall01.x").c_str()) != 1) return nullptr;
    if (world->LoadFootprintMesh((dir + "\\footprint01.x").c_str()) != 1) return nullptr;
    // The field is centred on the origin, so a side of 16000 puts the borders at -8000 and 8000.
    world->fieldWidth = 16000;
    world->fieldDepth = 16000;
    return world;
}

TEST(CollisionPrimitives, PointInTriangleIsAPrismTestWithEdges) {
    // The long side of this triangle is the line x + z = 10. The point (2, 0, 2) sums to 4 and is
    // inside, while (8, 0, 8) sums to 16 and is outside. Height plays no part in the result.
    const Vec3 a(0, 0, 0), b(10, 0, 0), c(0, 0, 10);
    struct Case {
        const char* name;
        Vec3 p;
        uint32_t expected;
    };
    // The NaN row matters because every ordered comparison with NaN is false: a test written as
    // "reject if less than" would let the point through.
    const Case cases[] = {
        {"inside", Vec3(2, 0, 2), 1},
        {"on an edge", Vec3(5, 0, 0), 1},
        {"10 above, inside the outline", Vec3(2, 10, 2), 1},
        {"outside", Vec3(8, 0, 8), 0},
        {"NaN", Vec3(NAN, 0, 0), 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(PointInTriangle(k.p, a, b, c), k.expected);
    }
}

TEST(CollisionPrimitives, RaysSegmentsAndSpheres) {
    Vec3 hit;
    // The plane is y = 5 and the ray starts below it at y = 0 pointing down, so the hit lies at t
    // = -5, behind the start.
    EXPECT_EQ(RayPlaneIntersect(Vec3(0, 5, 0), Vec3(0, 1, 0), Vec3(1, 0, 1), Vec3(0, -1, 0), &hit), 1u);
    EXPECT_EQ(hit.y, 5.0f);  // t may be negative
    // The direction is almost parallel to the plane, with a dot product of 0.0005 against the
    // normal, and counts as a miss. The previous hit had x = 1, so reading 0 afterwards shows that
    // a miss overwrites the output.
    EXPECT_EQ(RayPlaneIntersect(Vec3(0, 5, 0), Vec3(0, 1, 0), Vec3(1, 0, 1), Vec3(1, 0.0005f, 0), &hit), 0u);
    EXPECT_EQ(hit.x, 0.0f);

    Vec3 q;
    // The return value is the distance and q the closest point. From (14, 3, 0) the foot of the
    // perpendicular is past the end, so q is held at x = 10 and the distance is sqrt(4 * 4 + 3 *
    // 3) = 5.
    EXPECT_FLOAT_EQ(ClosestPointOnSegment(Vec3(5, 3, 0), Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, &q), 3.0f);
    EXPECT_EQ(q.x, 5.0f);
    EXPECT_FLOAT_EQ(ClosestPointOnSegment(Vec3(14, 3, 0), Vec3(0, 0, 0), Vec3(10, 0, 0), nullptr, &q), 5.0f);
    EXPECT_EQ(q.x, 10.0f);

    // The quad lies in the plane x = 0 with y from 0 to 2 and z from -1 to 1. The first segment
    // crosses it at (0, 1, 0), the second passes above it at y = 3, and the third ends at x = -1
    // before reaching the plane.
    const Vec3 qa(0, 0, -1), qb(0, 2, -1), qc(0, 2, 1), qd(0, 0, 1);
    EXPECT_EQ(SegmentHitsQuad(qa, qb, qc, qd, nullptr, Vec3(-1, 1, 0), Vec3(1, 1, 0), &hit), 1u);
    EXPECT_NEAR(hit.x, 0.0f, 1e-6f);
    EXPECT_EQ(SegmentHitsQuad(qa, qb, qc, qd, nullptr, Vec3(-1, 3, 0), Vec3(1, 3, 0), nullptr), 0u);
    EXPECT_EQ(SegmentHitsQuad(qa, qb, qc, qd, nullptr, Vec3(-2, 1, 0), Vec3(-1, 1, 0), nullptr), 0u);

    EXPECT_EQ(SegmentHitsSphere(Vec3(-10, 0.5f, 0), Vec3(10, 0.5f, 0), Vec3(0, 0, 0), 1.0f), 1u);
    EXPECT_EQ(SegmentHitsSphere(Vec3(-10, 2, 0), Vec3(10, 2, 0), Vec3(0, 0, 0), 1.0f), 0u);
    // The infinite line through these points runs through the centre of the sphere, but the
    // segment starts at x = 2 and leads away, so only a test limited to the segment gives 0.
    EXPECT_EQ(SegmentHitsSphere(Vec3(2, 0, 0), Vec3(10, 0, 0), Vec3(0, 0, 0), 1.0f), 0u);
    Vec3 nearPoint, farPoint;
    ASSERT_EQ(SegmentSphereContact(Vec3(-10, 0, 0), Vec3(10, 0, 0), Vec3(0, 0, 0), 1.0f, &nearPoint, &farPoint), 1u);
    EXPECT_NEAR(nearPoint.x, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.x, 1.0f, 1e-5f);
    EXPECT_EQ(SegmentSphereContact(Vec3(2, 0, 0), Vec3(10, 0, 0), Vec3(0, 0, 0), 1.0f, &nearPoint, &farPoint), 0u);

    Vec3 raw, clamped;
    const FaceBounds face{-1, 1, -1, 1};
    // The face is the plane x = 1. The segment reaches it after 6 of its 10 units in x, which
    // gives y = 0.6 * 3 = 1.8.
    EXPECT_EQ(FaceProjectX(1.0f, face, Vec3(-5, 0, 0), Vec3(5, 3, 0), nullptr, &raw, &clamped), 1u);
    EXPECT_EQ(clamped.x, 1.0f);
    EXPECT_EQ(clamped.y, 1.0f);  // raw.y = 1.8, held in the face
    // This segment stays at z = 0 and never approaches the plane z = 1, so there is no point to
    // project.
    EXPECT_EQ(FaceProjectZ(1.0f, face, Vec3(-5, 0, 0), Vec3(5, 0, 0), nullptr, &raw, &clamped), 0u);
}

TEST(FieldTests, WallBlocksSegmentsThatCrossIt) {
    auto world = MakeWalledWorld();
    ASSERT_NE(world, nullptr);
    struct Case {
        const char* name;
        Vec3 a, b;
        uint32_t clear;
    };
    const Case cases[] = {
        {"through the wall", Vec3(-2000, 0, 0), Vec3(2000, 0, 0), 0},
        {"the other way", Vec3(2000, 500, 1000), Vec3(-2000, 500, 1000), 0},
        {"past its end", Vec3(-2000, 0, 4000), Vec3(2000, 0, 4000), 1},
        {"stopping short", Vec3(-2000, 0, 0), Vec3(-10, 0, 0), 1},
        {"beside it", Vec3(-2000, 0, -5000), Vec3(-2000, 0, 5000), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world->IsSegmentClear(c.a, c.b), c.clear);
    }
    // The same segment as in the first case becomes clear once the walls are gone, so the wall
    // list alone was blocking it.
    world->walls.Clear();
    EXPECT_EQ(world->IsSegmentClear(Vec3(-2000, 0, 0), Vec3(2000, 0, 0)), 1u);
}

TEST(FieldTests, FindPathDetoursRoundTheWall) {
    auto world = MakeWalledWorld();
    ASSERT_NE(world, nullptr);
    world->BuildPathGraph();
    ASSERT_EQ(world->pathGraph.nodes.size(), 4u);  // two searchers plus one per upper vertex
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 1);
    ASSERT_NE(unit, nullptr);

    // The straight line at z = 500 crosses the wall. The detour points are at z = 5500 and z =
    // -5500, which are 5000 and 6000 away along z, so the first is chosen.
    ASSERT_EQ(world->FindPath(Vec3(-2000, 0, 500), Vec3(2000, 0, 500), unit->handle), 1u);
    ASSERT_EQ(unit->waypointCount, 1u);
    EXPECT_EQ(unit->waypoints[0].x, 0.0f);
    EXPECT_EQ(unit->waypoints[0].z, 5500.0f);  // the nearer end: 3000 + 2500 off the wall
    EXPECT_EQ(world->pathGraph.endpointsLinked, 0u);
    EXPECT_EQ(world->pathGraph.nodes[2].neighbours.size(), 1u);  // endpoints unlinked again

    // A clear straight line needs no detour: 0 and an empty list.
    EXPECT_EQ(world->FindPath(Vec3(-2000, 0, 4000), Vec3(2000, 0, 4000), unit->handle), 0u);
    // The previous search left one waypoint, so a count of 0 shows that the list is emptied even
    // when no detour is needed.
    EXPECT_EQ(unit->waypointCount, 0u);
    // Outside the field, or no such unit: 0.
    EXPECT_EQ(world->FindPath(Vec3(-9000, 0, 0), Vec3(2000, 0, 0), unit->handle), 0u);
    EXPECT_EQ(world->FindPath(Vec3(-2000, 0, 0), Vec3(2000, 0, 0), SlgHandle{}), 0u);
}

TEST(FieldTests, CellMapSidesRowsAndReads) {
    auto world = MakeWalledWorld();
    ASSERT_NE(world, nullptr);
    world->fieldWidth = 16000;
    // Cells are 1000 units wide with one bit each: 16 columns fill 2 bytes, and a depth of 8000
    // gives 8 rows.
    world->fieldDepth = 8000;
    ASSERT_EQ(world->BuildCellMap(), 1);
    EXPECT_EQ(world->fieldRowBytes, 2u);
    EXPECT_EQ(world->fieldCells.size(), 16u);  // 8 rows of 2 bytes
    // The footprint spans -1000..1000: the four cells round the origin have a corner on it,
    // and so do their neighbours (corners on the footprint's edges count).
    EXPECT_NE(world->TestFieldCell(Vec3(500, 0, 500)), 0u);
    EXPECT_NE(world->TestFieldCell(Vec3(-500, 0, -500)), 0u);
    EXPECT_EQ(world->TestFieldCell(Vec3(5500, 0, 3500)), 0u);
    // Off the map: nothing is read.
    EXPECT_EQ(world->TestFieldCell(Vec3(-9000, 0, 0)), 0u);
    // 1e30 is far beyond the range of a 32-bit integer, so the position has to be rejected before
    // it is used as a cell index.
    EXPECT_EQ(world->TestFieldCell(Vec3(0, 0, 1e30f)), 0u);

    struct Side {
        uint32_t width, depth;
        int32_t built;
        uint32_t rowBytes;
    };
    // Row bytes are rounded up: 12 cells need 2 bytes and 100 cells need 13. A width of zero, or
    // one that is not a multiple of 1000 such as 16500, is refused.
    const Side sides[] = {{12000, 16000, 1, 2}, {100000, 100000, 1, 13}, {0, 8000, 0, 0},
                          {16500, 8000, 0, 0}};
    for (const Side& s : sides) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.depth));
        // Cleared for each case so that a refused build shows 0 rather than the value left by the
        // case before.
        world->fieldCells.clear();
        world->fieldRowBytes = 0;
        world->fieldWidth = s.width;
        world->fieldDepth = s.depth;
        EXPECT_EQ(world->BuildCellMap(), s.built);
        EXPECT_EQ(world->fieldRowBytes, s.rowBytes);
    }
    // 12 cells in 2 bytes: the four bits past the field stay clear even under an obstacle.
    world->fieldWidth = 12000;
    world->fieldDepth = 2000;
    // The triangle covers the points with x >= z and reaches past the field's edge at x = 6000.
    // Byte 1 of the first row holds the columns from x = 2000 on: its high four bits are real
    // cells under the triangle, its low four lie outside the field.
    world->footprint.vertices = {Vec3(-9000, 0, -9000), Vec3(9000, 0, -9000), Vec3(9000, 0, 9000)};
    world->footprint.triangles = {{0, 1, 2}};
    ASSERT_EQ(world->BuildCellMap(), 1);
    EXPECT_EQ(world->fieldCells[1] & 0x0F, 0);
    EXPECT_NE(world->fieldCells[1] & 0xF0, 0);
}

TEST(FieldTests, TestFieldCellBitLayout) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->fieldWidth = world->fieldDepth = 16000;
    world->fieldRowBytes = 2;
    // The cells are filled by hand, which checks the reading side independently of BuildCellMap.
    // The highest bit of a byte is its leftmost cell.
    world->fieldCells.assign(32, 0);
    world->fieldCells[0] = 0x80;
    EXPECT_NE(world->TestFieldCell(Vec3(-8000, 0, -8000)), 0u);
    EXPECT_EQ(world->TestFieldCell(Vec3(0, 0, 0)), 0u);
    world->fieldCells[17] = 0x80;  // row 8, second byte, leftmost cell
    EXPECT_NE(world->TestFieldCell(Vec3(0, 0, 0)), 0u);
    // x = 1000 falls in the next column, whose bit is 0x40 in the same byte and is clear.
    EXPECT_EQ(world->TestFieldCell(Vec3(1000, 0, 0)), 0u);
}

TEST(FieldTests, ClampToFieldBordersAndWalls) {
    auto world = MakeWalledWorld();
    ASSERT_NE(world, nullptr);
    Vec3 normal, point;
    // Beyond both borders: the x border only.
    ASSERT_EQ(world->ClampToField(Vec3(9000, 7, 9000), &normal, &point), 1u);
    EXPECT_EQ(normal.x, -1.0f);
    EXPECT_EQ(point.x, 8000.0f);
    EXPECT_EQ(point.z, 9000.0f);
    ASSERT_EQ(world->ClampToField(Vec3(0, 0, -8500), &normal, &point), 1u);
    EXPECT_EQ(normal.z, 1.0f);
    EXPECT_EQ(point.z, -8000.0f);
    // Inside, on a free cell: legal.
    ASSERT_EQ(world->BuildCellMap(), 1);
    EXPECT_EQ(world->ClampToField(Vec3(5500, 0, 5500), &normal, &point), 0u);
    // On a blocked cell behind the +x face: pushed out along the wall's normal.
    ASSERT_EQ(world->ClampToField(Vec3(-300, 200, 100), &normal, &point), 1u);
    EXPECT_NEAR(point.x, 0.0f, 1e-3f);
    EXPECT_EQ(normal.x, 1.0f);
}

TEST(FieldTests, PointerOffFieldKeepsAHundredUnitMargin) {
    auto world = MakeWalledWorld();
    ASSERT_NE(world, nullptr);
    // A ray pointing straight down meets the ground at the x and z of its origin, so each case
    // places the pointer directly. With the border at 8000, a margin of 100 puts the limit at
    // 7900.
    world->mouseRayDir = Vec3(0, -1, 0);
    struct Case {
        const char* name;
        Vec3 origin;
        uint32_t off;
    };
    const Case cases[] = {
        {"99 inside the border", Vec3(7901, 100, 5000), 1},
        {"101 inside the border", Vec3(7899, 100, 5000), 0},
        {"over the footprint", Vec3(500, 100, 500), 1},
        {"beyond the far z border", Vec3(0, 100, 9000), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->mouseRayOrigin = c.origin;
        EXPECT_EQ(world->IsPointerOffField(), c.off);
    }
}

}  // namespace
}  // namespace kivo::game
