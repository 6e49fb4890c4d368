/*
 * Checks the collision tree against a plain test of all triangle pairs. A Mesh turns points and
 * triangles into a Model; two models go into a BVTCache, and AABBTreeCollider is queried with a
 * placement for each. The random tests compare its contacts with those of BruteForceCollide for
 * the same meshes and placements. Seeds are fixed, so the random engine gives the same sequence on
 * each run. The remaining tests cover the triangle overlap test itself, the shape of the tree,
 * refused input, first contact and the pair remembered between queries.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "platform/opcode/AABBTreeCollider.h"
#include "platform/opcode/BruteForceCollider.h"
#include "platform/opcode/TriangleOverlap.h"

namespace Opcode {
namespace {

// The face is given raw pointers into the two vectors. Fill them completely before Finish and do
// not resize them afterwards, or those pointers are left dangling.
struct Mesh {
    std::vector<Point> points;
    std::vector<IndexedTriangle> triangles;
    MeshInterface face;
    Model model;

    // Builds the tree from what the vectors hold now. Returns void because the ASSERT macros need
    // it; a failed one leaves Finish, while the calling test carries on.
    void Finish() {
        face.SetNbTriangles(static_cast<uint32_t>(triangles.size()));
        face.SetNbVertices(static_cast<uint32_t>(points.size()));
        ASSERT_TRUE(face.SetPointers(triangles.data(), points.data()));
        OPCODECREATE create;
        create.mIMesh = &face;
        ASSERT_TRUE(model.Build(create));
    }
};

// Small triangles scattered through a cube of side `size`: overlaps between two such soups are
// many and varied (crossing, piercing, near misses).
void RandomSoup(Mesh& mesh, std::mt19937& rng, int count, float size, float triangleSize) {
    // Centres fall within half of size on each axis, and each corner lies up to triangleSize from
    // its centre, so triangles can stick out of the cube a little.
    std::uniform_real_distribution<float> where(-size / 2, size / 2);
    std::uniform_real_distribution<float> offset(-triangleSize, triangleSize);
    for (int i = 0; i < count; ++i) {
        // Values in braces are evaluated left to right, so the draws go to x, y and z in a fixed
        // order.
        const Point c{where(rng), where(rng), where(rng)};
        // Taken before the three corners are added, so it is the index of the first one. Triangles
        // share no vertices.
        const uint32_t base = static_cast<uint32_t>(mesh.points.size());
        for (int k = 0; k < 3; ++k)
            mesh.points.push_back({c.x + offset(rng), c.y + offset(rng), c.z + offset(rng)});
        mesh.triangles.push_back({{base, base + 1, base + 2}});
    }
    mesh.Finish();
}

// A rotation in the upper three rows and a shift of up to reach on each axis in the last row, the
// layout for row vectors. With all angles 0 the rotation is the identity. A rotation can be
// inverted, so Collide does not refuse such a placement as singular.
Matrix4x4 RandomPose(std::mt19937& rng, float reach) {
    std::uniform_real_distribution<float> angle(-3.14159f, 3.14159f);
    std::uniform_real_distribution<float> shift(-reach, reach);
    const float yaw = angle(rng), pitch = angle(rng), roll = angle(rng);
    const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch),
                cr = std::cos(roll), sr = std::sin(roll);
    Matrix4x4 m{};
    m.m[0][0] = cr * cy + sr * sp * sy;
    m.m[0][1] = sr * cp;
    m.m[0][2] = sr * sp * cy - cr * sy;
    m.m[1][0] = cr * sp * sy - sr * cy;
    m.m[1][1] = cr * cp;
    m.m[1][2] = sr * sy + cr * sp * cy;
    m.m[2][0] = cp * sy;
    m.m[2][1] = -sp;
    m.m[2][2] = cp * cy;
    m.m[3][0] = shift(rng);
    m.m[3][1] = shift(rng);
    m.m[3][2] = shift(rng);
    m.m[3][3] = 1;
    return m;
}

// The shift sits in the last row, as in RandomPose.
Matrix4x4 Translation(float x, float y, float z) {
    return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// Makes contact lists comparable whatever order they were found in. A set also hides repeated
// pairs, so callers that care must compare the counts as well.
std::set<std::pair<uint32_t, uint32_t>> AsSet(const Pair* pairs, size_t n) {
    std::set<std::pair<uint32_t, uint32_t>> s;
    for (size_t i = 0; i < n; ++i) s.insert({pairs[i].id0, pairs[i].id1});
    return s;
}

// Touching counts as overlapping: a shared vertex or a corner resting on the face gives true,
// while a gap of 0.001 gives false. In the case outside the edge, the second triangle crosses the
// plane z = 0 around (3, 3), beyond the edge x + y = 2 of the first.
TEST(TrianglesOverlapTest, Cases) {
    struct Case {
        const char* what;
        Point a[3];
        Point b[3];
        bool expected;
    };
    const Case cases[] = {
        {"crossing planes", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, -1}, {0.5f, 0.5f, 1}, {1.5f, 0.2f, 0}}, true},
        {"piercing outside the edge", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{3, 3, -1}, {3, 3, 1}, {4, 3, 0}}, false},
        {"parallel planes apart", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, false},
        {"one side of the plane", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 0.5f}, {1, 0, 1}, {0, 1, 2}}, false},
        {"coplanar overlapping", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, 0}, {3, 0.5f, 0}, {0.5f, 3, 0}}, true},
        {"coplanar one inside the other", {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0.5f, 0.5f, 0}, {1, 0.5f, 0}, {0.5f, 1, 0}}, true},
        {"coplanar disjoint", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{2, 2, 0}, {3, 2, 0}, {2, 3, 0}}, false},
        {"shared vertex only", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {-1, 0, 1}, {0, -1, 1}}, true},
        {"vertex resting on the face", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, 0}, {0.5f, 0.5f, 1}, {1, 0.5f, 1}}, true},
        {"edge across the face", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.2f, 0.5f, 0}, {1.2f, 0.5f, 0}, {0.7f, 0.5f, 1}}, true},
        {"just above the face", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0.5f, 0.5f, 0.001f}, {0.5f, 0.5f, 1}, {1, 0.5f, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TrianglesOverlap(c.a, c.b), c.expected);
        // Swapping the triangles must not change the answer.
        EXPECT_EQ(TrianglesOverlap(c.b, c.a), c.expected);
    }
}

TEST(ModelTest, LeavesHoldEachTriangleOnceWithoutRemapping) {
    std::mt19937 rng(7);
    Mesh mesh;
    RandomSoup(mesh, rng, 97, 10, 1);
    // One counter for each triangle. at() throws if a leaf names a triangle outside the mesh.
    std::vector<int> seen(97, 0);
    for (const TreeNode& n : mesh.model.GetNodes())
        if (!n.children) ++seen.at(n.triangle);
    // All 97 counters must be exactly 1, so no triangle is missing or held twice.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 97);
    // A binary tree with one triangle in each leaf has 97 leaves and 96 inner nodes, 193 in all.
    EXPECT_EQ(mesh.model.GetNbNodes(), 2u * 97 - 1);
}

TEST(ModelTest, RefusesBadMeshesAndSettings) {
    const Point points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const IndexedTriangle good[1] = {{{0, 1, 2}}};
    // Index 3 is one past the last of the three vertices.
    const IndexedTriangle bad[1] = {{{0, 1, 3}}};
    struct Case {
        const char* what;
        const IndexedTriangle* triangles;
        uint32_t count;
        uint32_t limit;
        bool remap;
    };
    const Case cases[] = {
        {"index past the vertices", bad, 1, 1, false},
        {"no triangles", good, 0, 1, false},
        {"two triangles per leaf", good, 1, 2, false},
        {"remapping", good, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeshInterface face;
        face.SetNbTriangles(c.count);
        face.SetNbVertices(3);
        // The result is not checked here, since the refusal expected by the test is the one from
        // Build.
        face.SetPointers(c.triangles, points);
        OPCODECREATE create;
        create.mIMesh = &face;
        // Each row breaks one rule and keeps the others, so a refusal can be traced to it. A leaf
        // limit other than 1 is such a break, even for a good mesh.
        create.mSettings.mLimit = c.limit;
        create.mCanRemap = c.remap;
        Model model;
        EXPECT_FALSE(model.Build(create));
        EXPECT_FALSE(model.HasTree());
        BVTCache cache;
        // A model whose build failed can still be put in a cache: Collide then returns false and
        // reports no contact.
        cache.Model0 = cache.Model1 = &model;
        AABBTreeCollider collider;
        EXPECT_FALSE(collider.Collide(cache, nullptr, nullptr));
        EXPECT_FALSE(collider.GetContactStatus());
    }
}

// Every query's contact set equals the reference's: the tree prunes, it never loses a pair.
TEST(AABBTreeColliderTest, AllContactsMatchBruteForceOnRandomPoses) {
    // Counts both outcomes over 12 seeds with 6 poses each, 72 queries in all.
    int touching = 0, apart = 0;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Mesh a, b;
        RandomSoup(a, rng, 300, 20, 1.5f);
        // The second mesh grows with the seed, from 210 triangles to 320, so the trees differ in
        // size and shape.
        RandomSoup(b, rng, 200 + seed * 10, 16, 2.0f);
        BVTCache cache;
        cache.Model0 = &a.model;
        cache.Model1 = &b.model;
        // One collider and one cache serve all six poses, so results left from an earlier query
        // would show up as a mismatch.
        AABBTreeCollider collider;
        for (int pose = 0; pose < 6; ++pose) {
            // The second mesh may move up to 30 on each axis and the first up to 5, with soups 20
            // and 16 wide, so some pairs meet and others miss.
            const Matrix4x4 ma = RandomPose(rng, 5), mb = RandomPose(rng, 30);
            ASSERT_TRUE(collider.Collide(cache, &ma, &mb));
            std::vector<Pair> reference;
            const bool hit = BruteForceCollide(a.face, &ma, b.face, &mb, false, reference);
            EXPECT_EQ(collider.GetContactStatus(), hit);
            EXPECT_EQ(AsSet(collider.GetPairs(), collider.GetNbPairs()),
                      AsSet(reference.data(), reference.size()));
            EXPECT_EQ(collider.GetNbPairs(), reference.size());  // no pair twice
            (hit ? touching : apart)++;
        }
    }
    // Both outcomes must have been exercised for the comparison to mean anything.
    EXPECT_GT(touching, 0);
    EXPECT_GT(apart, 0);
}

TEST(AABBTreeColliderTest, FirstContactReportsOneTouchingPair) {
    int touching = 0;
    for (uint32_t seed = 20; seed < 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        Mesh a, b;
        RandomSoup(a, rng, 200, 12, 1.5f);
        RandomSoup(b, rng, 200, 12, 1.5f);
        BVTCache cache;
        cache.Model0 = &a.model;
        cache.Model1 = &b.model;
        AABBTreeCollider collider;
        collider.SetFirstContact(true);
        const Matrix4x4 ma = RandomPose(rng, 3), mb = RandomPose(rng, 12);
        ASSERT_TRUE(collider.Collide(cache, &ma, &mb));
        // The reference holds all touching pairs. Which of them the collider meets first depends
        // on its walk through the tree, so the test asks whether its pair is among them.
        std::vector<Pair> reference;
        const bool hit = BruteForceCollide(a.face, &ma, b.face, &mb, false, reference);
        ASSERT_EQ(collider.GetContactStatus(), hit);
        // With no contact there is no pair to look at; the count at the end makes sure that not
        // every seed ended here.
        if (!hit) continue;
        ++touching;
        ASSERT_EQ(collider.GetNbPairs(), 1u);
        EXPECT_EQ(AsSet(reference.data(), reference.size()).count(
                      {collider.GetPairs()[0].id0, collider.GetPairs()[0].id1}),
                  1u);
        // Stopping early tests fewer triangle pairs than collecting all of them.
        AABBTreeCollider all;
        ASSERT_TRUE(all.Collide(cache, &ma, &mb));
        // With a single contact the early stop may come at the very last triangle test, and the
        // two counts could be equal.
        if (all.GetNbPairs() > 1) {
            EXPECT_LT(collider.GetNbPrimPrimTests(), all.GetNbPrimPrimTests());
        }
    }
    EXPECT_GT(touching, 0);
}

// Two unit quads (two triangles each) facing each other: small moves keep the remembered pair
// touching, so a coherent query answers it at once; moving apart clears the contact.
TEST(AABBTreeColliderTest, TemporalCoherenceRetestsTheLastPairFirst) {
    Mesh a, b;
    a.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    a.triangles = {{{0, 1, 2}}, {{1, 3, 2}}};
    a.Finish();
    // The first triangle cuts the plane z = 0 from (0.2, 0.2) to (0.3, 0.9). That line crosses the
    // diagonal x + y = 1 of the flat quad, so it touches both of its triangles.
    b.points = {{0.2f, 0.2f, -1}, {0.2f, 0.2f, 1}, {0.3f, 0.9f, 0}, {0.9f, 0.9f, 1}};
    b.triangles = {{{0, 1, 2}}, {{1, 3, 2}}};
    b.Finish();
    BVTCache cache;
    cache.Model0 = &a.model;
    cache.Model1 = &b.model;
    AABBTreeCollider collider;
    collider.SetFirstContact(true);
    // Lets a query start from the pair stored in the cache, so the same cache has to be passed
    // each time.
    collider.SetTemporalCoherence(true);

    const Matrix4x4 still = Translation(0, 0, 0);
    ASSERT_TRUE(collider.Collide(cache, &still, &still));
    ASSERT_TRUE(collider.GetContactStatus());
    // Several pairs touch, so the test notes which one was reported instead of expecting a certain
    // one.
    const Pair first = collider.GetPairs()[0];
    ASSERT_TRUE(cache.previousValid);

    // A shift of 0.01 is too small to separate any of the touching pairs, so the remembered one
    // still holds whichever it was.
    const Matrix4x4 nudge = Translation(0.01f, 0, 0);
    ASSERT_TRUE(collider.Collide(cache, &still, &nudge));
    ASSERT_TRUE(collider.GetContactStatus());
    EXPECT_EQ(collider.GetPairs()[0].id0, first.id0);
    EXPECT_EQ(collider.GetPairs()[0].id1, first.id1);
    // One triangle test and no box tests: the remembered pair answered and the trees were not
    // walked.
    EXPECT_EQ(collider.GetNbPrimPrimTests(), 1u);
    EXPECT_EQ(collider.GetNbBVBVTests(), 0u);

    // Lifts the second mesh to z between 4 and 6 while the first stays at 0. The remembered pair
    // fails, and the old contact must not linger in the results.
    const Matrix4x4 away = Translation(0, 0, 5);
    ASSERT_TRUE(collider.Collide(cache, &still, &away));
    EXPECT_FALSE(collider.GetContactStatus());
    EXPECT_EQ(collider.GetNbPairs(), 0u);
}

TEST(AABBTreeColliderTest, SingularPlacementDoesNotRun) {
    std::mt19937 rng(3);
    Mesh a;
    RandomSoup(a, rng, 10, 2, 1);
    BVTCache cache;
    cache.Model0 = cache.Model1 = &a.model;
    // The third row is all zeros, which flattens z. The determinant is 0 and the matrix has no
    // inverse, so Collide returns false.
    const Matrix4x4 flat{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}}};
    AABBTreeCollider collider;
    EXPECT_FALSE(collider.Collide(cache, &flat, nullptr));
    EXPECT_FALSE(collider.GetContactStatus());
    // The same model against itself in place touches everywhere.
    ASSERT_TRUE(collider.Collide(cache, nullptr, nullptr));
    // Each of the 10 triangles at least overlaps itself; neighbours that cross add more pairs.
    EXPECT_GE(collider.GetNbPairs(), 10u);
}

}  // namespace
}  // namespace Opcode
