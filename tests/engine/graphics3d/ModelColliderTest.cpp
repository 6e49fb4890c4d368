// Collision meshes and the model collider inside an engine core on the recording device: part
// pair order, first and all contacts, contact lookup, index widths, degenerate triangles, and
// closed models.
#include "engine/graphics3d/objects/ModelCollider.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/models/CollisionMesh.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"

using namespace Farhollow;

namespace {

struct Part {
    std::string frame;
    float x;                      // the frame's offset along x
    std::vector<float> vertices;  // the part's collision mesh, in the frame's space
    std::vector<uint32_t> indices;
    bool wideIndices = false;
};

// A flat triangle in z = 0; `tag` stretches its third corner so each part's triangle is its own.
Part Flat(const std::string& frame, float x, float tag) {
    return {frame, x, {0, 0, 0, 1, 0, 0, 0, 1 + tag, 0}, {0, 1, 2}};
}

// A triangle standing across z = 0 above (0.2, 0.2 + tag): it pierces a Flat part in the same
// place, and nothing 3 units away.
Part Blade(const std::string& frame, float x, float tag) {
    return {frame, x, {0.2f, 0.2f + tag, -1, 0.2f, 0.2f + tag, 1, 0.6f, 0.2f + tag, 0}, {0, 1, 2}};
}

uint32_t nextMeshId = 0x7000;

std::string WriteModel(const std::string& file, const std::vector<Part>& parts) {
    scenewriter::SceneV1 s;
    s.root = {"root", scenewriter::Identity(), {}};
    for (const Part& p : parts)
        s.root.children.push_back({p.frame, scenewriter::Translation(p.x, 0, 0), {}});
    s.levels = {{FLT_MAX, 0}};
    s.fog = {0, FLT_MAX, FLT_MAX};
    for (const Part& p : parts) {
        meshwriter::Mesh m;
        m.name = file + "_" + p.frame;
        m.id = nextMeshId++;
        m.vertices = p.vertices;
        m.indices = p.indices;
        m.wideIndices = p.wideIndices;
        s.details.push_back({p.frame, meshwriter::WriteFormat1(m, true)});
    }
    const auto bytes = scenewriter::WriteV1(s);
    const std::string path = ProcessTempFile(file);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

class ModelColliderTest : public CoreFixture {
  protected:
    void SetUp() override { Start({}, ""); }
    CMObjMgr& Objects() { return core_->GetObjectManager(); }
    Handle<tagModel> Open(const std::string& file, const std::vector<Part>& parts) {
        const Handle<tagModel> h = Objects().OpenMObj(WriteModel(file, parts).c_str());
        EXPECT_FALSE(h.IsNull());
        Objects().Update(h);
        return h;
    }
    // Two parts in A, three in B: B1 pierces A0 and B2 pierces A1; B0 is far from both.
    void OpenPairs() {
        a_ = Open("collide_a.scn", {Flat("a0", 0, 0), Flat("a1", 10, 0.5f)});
        b_ = Open("collide_b.scn",
                  {Blade("b0", 100, 0), Blade("b1", 0, 0.01f), Blade("b2", 10, 0.02f)});
    }
    Handle<tagModel> a_, b_;
};

TEST_F(ModelColliderTest, AllContactsRunThroughThePairsInOrder) {
    OpenPairs();
    ModelCollider* collider = core_->CreateCollider(a_, b_, true);
    ASSERT_NE(collider, nullptr);
    EXPECT_EQ(collider->GetCount(), 0u);
    ASSERT_TRUE(collider->Query());
    ASSERT_EQ(collider->GetCount(), 2u);
    struct Expected {
        float aThirdY;  // A's part by its tag
        float bY;       // B's part by its tag
    };
    const Expected expected[] = {{1.0f, 0.21f}, {1.5f, 0.22f}};
    for (unsigned long i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        XMath::Triangle ta, tb;
        collider->GetContactFace(i, ta, tb);
        EXPECT_FLOAT_EQ(ta.vertex[2].y, expected[i].aThirdY);
        EXPECT_FLOAT_EQ(tb.vertex[0].y, expected[i].bY);
        // In the meshes' own space, with the plane of the triangle.
        EXPECT_FLOAT_EQ(tb.vertex[0].x, 0.2f);
        EXPECT_FLOAT_EQ(ta.normal.z, 1.0f);
    }
    // Past the count nothing is written.
    XMath::Triangle untouched, other;
    untouched.vertex[0] = {42, 42, 42};
    collider->GetContactFace(2, untouched, other);
    EXPECT_EQ(untouched.vertex[0].x, 42.0f);
    core_->DestroyCollider(collider);
}

TEST_F(ModelColliderTest, FirstContactStopsAtTheFirstTouchingPair) {
    OpenPairs();
    ModelCollider* collider = core_->CreateCollider(a_, b_, false);
    ASSERT_NE(collider, nullptr);
    for (int round = 0; round < 2; ++round) {  // the second query goes through the coherent path
        SCOPED_TRACE(round);
        ASSERT_TRUE(collider->Query());
        ASSERT_EQ(collider->GetCount(), 1u);
        XMath::Triangle ta, tb;
        collider->GetContactFace(0, ta, tb);
        EXPECT_FLOAT_EQ(tb.vertex[0].y, 0.21f);  // A0-B1, the second pair
        EXPECT_FLOAT_EQ(ta.vertex[2].y, 1.0f);
    }
    // Moving B away ends every contact.
    XMath::Matrix far{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 50, 1}}};
    Objects().SetWorldMatrix(b_, far);
    Objects().Update(b_);
    EXPECT_FALSE(collider->Query());
    EXPECT_EQ(collider->GetCount(), 0u);
    core_->DestroyCollider(collider);
}

TEST_F(ModelColliderTest, ModelsWithoutCollisionPartsMakeNoCollider) {
    OpenPairs();
    const Handle<tagModel> plain = Objects().CreateMObj();
    EXPECT_EQ(core_->CreateCollider(a_, plain, true), nullptr);
    EXPECT_EQ(core_->CreateCollider(plain, b_, true), nullptr);
    EXPECT_EQ(core_->CreateCollider(a_, Handle<tagModel>(), false), nullptr);
    core_->DestroyCollider(nullptr);
}

TEST_F(ModelColliderTest, ClosedModelAnswersNoContact) {
    OpenPairs();
    ModelCollider* collider = core_->CreateCollider(a_, b_, true);
    ASSERT_NE(collider, nullptr);
    ASSERT_TRUE(collider->Query());
    ASSERT_EQ(Objects().CloseMObj(b_), 0);
    EXPECT_FALSE(collider->Query());
    EXPECT_EQ(collider->GetCount(), 0u);
    core_->DestroyCollider(collider);
}

// A grid of many triangles with 32-bit indices (and, beside it, the same grid with 16-bit ones)
// finds the same contacts against a blade.
TEST_F(ModelColliderTest, WideIndicesCollideLikeNarrowOnes) {
    Part grid{"g", 0, {}, {}};
    constexpr int kSide = 12;
    for (int y = 0; y <= kSide; ++y)
        for (int x = 0; x <= kSide; ++x) {
            grid.vertices.insert(grid.vertices.end(),
                                 {x / float(kSide), y / float(kSide), 0.0f});
        }
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const uint32_t i = y * (kSide + 1) + x;
            grid.indices.insert(grid.indices.end(), {i, i + 1, i + kSide + 1, i + 1, i + kSide + 2,
                                                     i + kSide + 1});
        }
    Part wide = grid;
    wide.wideIndices = true;
    const Handle<tagModel> narrowModel = Open("grid16.scn", {grid});
    const Handle<tagModel> wideModel = Open("grid32.scn", {wide});
    const Handle<tagModel> blade = Open("blade.scn", {Blade("k", 0, 0.3f)});
    ModelCollider* narrow = core_->CreateCollider(narrowModel, blade, true);
    ModelCollider* wideCollider = core_->CreateCollider(wideModel, blade, true);
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wideCollider, nullptr);
    ASSERT_TRUE(narrow->Query());
    ASSERT_TRUE(wideCollider->Query());
    ASSERT_EQ(wideCollider->GetCount(), narrow->GetCount());
    for (unsigned long i = 0; i < narrow->GetCount(); ++i) {
        SCOPED_TRACE(i);
        XMath::Triangle n, w, unused;
        narrow->GetContactFace(i, n, unused);
        wideCollider->GetContactFace(i, w, unused);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(w.vertex[k].x, n.vertex[k].x);
            EXPECT_EQ(w.vertex[k].y, n.vertex[k].y);
        }
    }
    core_->DestroyCollider(narrow);
    core_->DestroyCollider(wideCollider);
}

TEST_F(ModelColliderTest, ZeroAreaTriangleWritesOneMessage) {
    // Triangle 1 has two equal corners (vertices 1 and 3 coincide).
    const Part p{"z", 0, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}, {0, 1, 2, 1, 3, 0, 0, 2, 1}};
    setenv("KIVO_DEBUG_OUTPUT", "1", 1);
    testing::internal::CaptureStderr();
    Open("degenerate.scn", {p});
    const std::string output = testing::internal::GetCapturedStderr();
    unsetenv("KIVO_DEBUG_OUTPUT");
    EXPECT_EQ(output, "CheckFaces : Error 1\n");
}

}  // namespace
