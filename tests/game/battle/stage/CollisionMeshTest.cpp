/*
 * Checks the readers that pull collision geometry out of text mesh files, from the block name and
 * single lines up to loading through the world. A file name is turned into a block name, the
 * reader looks for exactly that block, and its vertices, faces and, for quads, normals are read
 * line by line. Success is 1 and failure 0, and a failed read may leave a partly filled mesh. The
 * damaged and truncated inputs are made from the good fixture files in memory.
 */
#include "game/battle/stage/CollisionMesh.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "../support/BattleTestSupport.h"

namespace kivo::game {
namespace {

std::string Fixture(const std::string& name) {
    // Binary mode keeps the CR LF line ends that the readers depend on. A missing file gives an
    // empty string.
    std::ifstream in(std::string(VR_TEST_DATA_DIR) + "/battle/mesh/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CollisionMeshName, BaseNameWithoutExtension) {
    EXPECT_EQ(CollisionMeshName("dat\\stage\\wall01.x"), "Mesh_wall01");
    // A '+' separates an archive from its member and ends the path just as a backslash does.
    EXPECT_EQ(CollisionMeshName("stage.pak+foot.x"), "Mesh_foot");
    EXPECT_EQ(CollisionMeshName("plain.x"), "Mesh_plain");
    EXPECT_EQ(CollisionMeshName("x"), "Mesh_");
}

TEST(ReadTextLine, CopiesUpToCrAndNeverPastTheEnd) {
    char line[kMeshLineBytes];
    // The result is the number of bytes consumed, line end included: 3 + 2 = 5. An empty line
    // therefore gives 2, and 0 is left to mean failure.
    EXPECT_EQ(ReadTextLine("abc\r\nrest", 9, line), 5u);
    EXPECT_STREQ(line, "abc");
    EXPECT_EQ(ReadTextLine("\r\nx", 3, line), 2u);
    EXPECT_STREQ(line, "");
    EXPECT_EQ(ReadTextLine("abc\r", 4, line), 0u);  // its LF would lie past the end
    EXPECT_EQ(ReadTextLine("abc", 3, line), 0u);
    // The longest accepted text is two bytes shorter than the buffer; one character more is
    // refused, though it would still fit with its terminator.
    const std::string fits(kMeshLineBytes - 2, 'a');
    EXPECT_EQ(ReadTextLine((fits + "\r\n").c_str(), fits.size() + 2, line), fits.size() + 2);
    const std::string tooLong(kMeshLineBytes - 1, 'a');
    EXPECT_EQ(ReadTextLine((tooLong + "\r\n").c_str(), tooLong.size() + 2, line), 0u);
}

TEST(ReadQuadMesh, TakesTheExactlyNamedBlockAndFindsNormalsAfterMaterials) {
    const std::string text = Fixture("wall01.x");
    ASSERT_FALSE(text.empty());
    QuadMesh mesh;
    ASSERT_EQ(ReadQuadMesh("Mesh_wall01", text.data(), text.size(), &mesh), 1u);
    ASSERT_EQ(mesh.vertices.size(), 4u);  // not the one-vertex block named Mesh_Wall01
    EXPECT_EQ(mesh.vertices[2].z, 3000.0f);
    ASSERT_EQ(mesh.quads.size(), 2u);
    // The second quad lists its corners as 3, 2, 1, 0, and its normal below points to -x where the
    // first quad's points to +x.
    EXPECT_EQ(mesh.quads[1], (std::array<uint16_t, 4>{3, 2, 1, 0}));
    ASSERT_EQ(mesh.vertexNormals.size(), 4u);
    EXPECT_EQ(mesh.vertexNormals[3].z, 1.0f);
    ASSERT_EQ(mesh.quadNormals.size(), 2u);
    EXPECT_NEAR(mesh.quadNormals[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(mesh.quadNormals[1].x, -1.0f, 1e-6f);
    // Block names are case-sensitive, as the separate Mesh_Wall01 block also requires.
    EXPECT_EQ(ReadQuadMesh("Mesh_WALL01", text.data(), text.size(), &mesh), 0u);
}

TEST(ReadQuadMesh, NormalsCountDifferentFromVerticesFails) {
    const std::string text = Fixture("badnormals.x");
    QuadMesh mesh;
    EXPECT_EQ(ReadQuadMesh("Mesh_badnormals", text.data(), text.size(), &mesh), 0u);
    // The faces come before the normals, so they are already stored when the count mismatch is
    // found. Callers must go by the result, not by whether the mesh is empty.
    EXPECT_EQ(mesh.quads.size(), 1u);  // read as far as it got
    EXPECT_TRUE(mesh.quadNormals.empty());
}

TEST(ReadFootprintMesh, TrianglesAndAFourIndexFace) {
    const std::string text = Fixture("footprint01.x");
    FootprintMesh mesh;
    ASSERT_EQ(ReadFootprintMesh("Mesh_footprint01", text.data(), text.size(), &mesh), 1u);
    EXPECT_EQ(mesh.vertices.size(), 4u);
    ASSERT_EQ(mesh.triangles.size(), 2u);
    EXPECT_EQ(mesh.triangles[1], (std::array<uint16_t, 3>{0, 2, 3}));

    const std::string quadFace = Fixture("quadface.x");
    // A face of four indices is an error for a footprint, which takes triangles only; it is not
    // split in two.
    EXPECT_EQ(ReadFootprintMesh("Mesh_quadface", quadFace.data(), quadFace.size(), &mesh), 0u);
}

// Damaged files end with 0 and never read past the text.
TEST(CollisionMeshReaders, DamagedTextFailsCleanly) {
    const std::string wall = Fixture("wall01.x");
    const std::string foot = Fixture("footprint01.x");
    struct Case {
        const char* name;
        std::string text;
    };
    const auto replace = [](std::string s, const std::string& from, const std::string& to) {
        // If the fixture no longer contains the wanted text, find gives npos and replace throws,
        // so a case cannot silently run on undamaged text.
        return s.replace(s.find(from), from.size(), to);
    };
    // The footprint has 4 vertices, so 3 is the highest valid index and 4 the first bad one.
    const Case cases[] = {
        {"index not below the vertex count", replace(foot, "3;0,2,3;;", "3;0,2,4;;")},
        {"negative index", replace(foot, "3;0,2,3;;", "3;0,-2,3;;")},
        {"count the file cannot hold", replace(foot, "   4;\r\n   -1000", "   99999999;\r\n   -1000")},
        {"negative count", replace(foot, "   2;\r\n   3;0", "   -5;\r\n   3;0")},
        {"over-long line", replace(foot, "   3;0,1,2;,", std::string(600, ' '))},
        {"no CR LF line ends", [&] {
             std::string s = foot;
             // Removes every CR and leaves the LFs; as a line ends at its CR, the reader then
             // finds no complete line.
             for (std::size_t p; (p = s.find('\r')) != std::string::npos;) s.erase(p, 1);
             return s;
         }()},
        {"missing block", replace(foot, "Mesh_footprint01", "Mesh_other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FootprintMesh mesh;
        EXPECT_EQ(ReadFootprintMesh("Mesh_footprint01", c.text.data(), c.text.size(), &mesh), 0u);
    }
    // Every truncation before the last needed line: 0, and no read past the end (checked
    // under ASan). The face list after the normals is not read.
    const std::size_t wallNeeded = wall.find("   2;", wall.find("MeshNormals"));
    // The cut stops before the count line of the face list that follows the normals, so each
    // prefix lacks something the reader needs.
    for (std::size_t n = 0; n < wallNeeded; ++n) {
        QuadMesh quads;
        // The copy ends at the cut. Passing the whole text with a smaller size would let a read
        // past the end land unnoticed in the rest of the file.
        const std::string cut = wall.substr(0, n);
        EXPECT_EQ(ReadQuadMesh("Mesh_wall01", cut.data(), cut.size(), &quads), 0u) << n;
    }
    const std::size_t footNeeded = foot.find("  }");
    for (std::size_t n = 0; n < footNeeded; ++n) {
        FootprintMesh mesh;
        const std::string cut = foot.substr(0, n);
        EXPECT_EQ(ReadFootprintMesh("Mesh_footprint01", cut.data(), cut.size(), &mesh), 0u) << n;
    }
}

TEST(SlgWorldMeshes, LoadsByGameNameAndFailsForMissingFiles) {
    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    const std::string dir = std::string(VR_TEST_DATA_DIR) + "/battle/mesh/";
    EXPECT_EQ(world->LoadQuadMesh((dir + "wall01.x").c_str()), 0u)
        << "a '/' path names the block after the whole path";
    // Only the last separator becomes a backslash, so the block name is cut down to Mesh_wall01
    // while the path still leads to the same file.
    const std::string gameName = dir.substr(0, dir.size() - 1) + "\\wall01.x";
    EXPECT_EQ(world->LoadQuadMesh(gameName.c_str()), 1u);
    EXPECT_EQ(world->walls.quads.size(), 2u);
    EXPECT_EQ(world->LoadFootprintMesh((dir.substr(0, dir.size() - 1) + "\\nothere.x").c_str()),
              0u);
    // The failed load leaves the world's footprint empty, and the walls loaded before it are a
    // separate mesh.
    EXPECT_TRUE(world->footprint.vertices.empty());
}

}  // namespace
}  // namespace kivo::game
