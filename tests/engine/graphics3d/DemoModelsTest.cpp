// The demo data's model objects, generated into this process's folder and loaded as the game
// would load them (by '\' names relative to the data folder).
#include "tools/demo3d/DemoModels.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <memory>

#include "engine/graphics3d/material/Material.h"
#include "engine/graphics3d/models/MeshContainer.h"
#include "engine/graphics3d/objects/Billboard.h"
#include "engine/graphics3d/objects/ParticleModel.h"
#include "engine/graphics3d/objects/SceneModel.h"
#include "tests/engine/graphics3d/EngineFixture.h"

using namespace Farhollow;

namespace {

// Writes the demo models afresh before each test, loads them through one CDCMgr and checks what
// the objects then hold and do. A scene model keeps mesh handles in its levels, and the tests pass
// these to the same manager to reach containers and materials. Animated objects are first given an
// animation or a time, then read back. The manager is a fixture member, so it outlives the models,
// which are locals of the test bodies and refer to it.
class DemoModelsTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        folder_ = ProcessTempFile("demo");
        // A fatal failure in SetUp keeps the test body from running, so no test loads from a
        // half-written folder.
        ASSERT_TRUE(demo3d::WriteDemoModels(folder_));
    }
    std::string Path(const char* name) { return folder_ + "\\model\\" + name; }
    std::string folder_;
    CDCMgr manager_;
};

TEST_F(DemoModelsTest, SceneFiles) {
    CSceneModel ship(manager_);
    ASSERT_EQ(ship.Load(Path("ship.scn").c_str()), 0);
    EXPECT_EQ(ship.frames.size(), 5u);
    EXPECT_EQ(ship.GetFrameIndex("turret"), 2u);
    EXPECT_EQ(ship.GetMaxLevel(), 1);
    EXPECT_EQ(ship.levels[0].size(), 4u);
    EXPECT_TRUE(ship.HasDetailParts());
    ASSERT_EQ(ship.GetAnimationIndex("cruise"), 0u);
    const auto* hull = static_cast<CMeshContainer*>(manager_.GetContainer(ship.levels[0][0].mesh));
    ASSERT_NE(hull, nullptr);
    EXPECT_FALSE(hull->GetMaterials()[0].GetColorTexture().IsNull());
    // The two wings share one container.
    EXPECT_EQ(ship.levels[0][1].mesh, ship.levels[0][2].mesh);
    // Half a second into the cruise the turret has turned a quarter round y.
    ship.SetAnimationTime(0, 0.5f);
    XMath::Matrix turret;
    ship.GetFrameLocalMatrix(2, turret);
    // For a quarter turn round y this element is the sine, 1 or -1 depending on the sense of
    // rotation; the absolute value accepts both.
    EXPECT_NEAR(std::fabs(turret.m[0][2]), 1.0f, 1e-5f);
    float t = 0;
    EXPECT_TRUE(ship.IntersectCollision(XMath::Line({1.5f, 5, 0}, {0, -1, 0}), &t));
    // The ray starts at y = 5 and points straight down with length 1, so 4.7 puts the hit at y =
    // 0.3.
    EXPECT_FLOAT_EQ(t, 4.7f);
    EXPECT_EQ(ship.CheckLevel(35, 10, 0), 0);
    EXPECT_EQ(ship.CheckLevel(20, 10, 0), 1);

    CSceneModel rock(manager_);
    ASSERT_EQ(rock.Load(Path("rock.scn").c_str()), 0);
    EXPECT_EQ(rock.levelRanges.size(), 2u);
    EXPECT_EQ(rock.levelRanges[1].upper, 25.0f);
    EXPECT_EQ(rock.fog.farEnd, 250.0f);
    const auto* near = static_cast<CMeshContainer*>(manager_.GetContainer(rock.levels[0][0].mesh));
    ASSERT_NE(near, nullptr);
    EXPECT_EQ(near->GetMaterials()[0].GetColorMapName(), Path("rock.bmp"));
}

TEST_F(DemoModelsTest, BillboardAndParticles) {
    CMBillboard spark(manager_);
    ASSERT_EQ(spark.Load(Path("spark.tbl").c_str()), 0);
    ASSERT_FALSE(spark.sprite.IsNull());
    EXPECT_EQ(spark.animations.size(), 1u);
    spark.SetAnimation(0, Animation_Play, 0);
    spark.UpdateMotion(0.12f);
    EXPECT_EQ(spark.CurrentQuad(), 2u);

    CParticleModel exhaust(manager_);
    ASSERT_EQ(exhaust.Load(Path("exhaust.tbl").c_str()), 0);
    ASSERT_EQ(exhaust.emitters.size(), 3u);
    // The order of the emitters in the file matters: the one at index 0 must be of kind 0, and so
    // on.
    for (int kind = 0; kind < 3; ++kind) EXPECT_EQ(exhaust.emitters[kind]->kind, kind);
    EXPECT_EQ(exhaust.particleTypes.size(), 2u);
    exhaust.SetAnimation(0, Animation_Play, 0);
    // Sixty steps of 1/60 add up to one second, taken frame by frame as in a running game.
    for (int frame = 0; frame < 60; ++frame) exhaust.UpdateMotion(1.0f / 60);
    EXPECT_GT(exhaust.particles.size(), 30u);
    EXPECT_TRUE(exhaust.IsVisible());
}

}  // namespace
