// Segments against a model's bounding box, with a box model of the 3D engine on the recording
// device.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "support/BattleTestSupport.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/engine/graphics3d/support/SceneFileWriter.h"

namespace kivo::game {
namespace {

using Farhollow::Handle;
using Farhollow::tagModel;

class ModelBoxTest : public CoreFixture {
  protected:
    void SetUp() override {
        Start({}, "");
        const std::vector<uint8_t> bytes = scenewriter::BoxScene();
        const std::string path = ProcessTempFile("battle-box.scn");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->objectManager = &core_->GetObjectManager();
        model_ = world_->objectManager->OpenMObj(path.c_str());
        ASSERT_FALSE(model_.IsNull());
        // Placed 10 along x and turned a quarter about y.
        D3DXMATRIX m;
        D3DXMatrixRotationYawPitchRoll(&m, 3.14159265f / 2, 0, 0);
        m.m[3][0] = 10.0f;
        XMath::Matrix placed;
        std::memcpy(placed.m, m.m, sizeof placed.m);
        ASSERT_EQ(world_->objectManager->SetWorldMatrix(model_, placed), 0);
        world_->objectManager->Update(model_);
        world_->objectManager->ComputeBoundary(model_);
    }
    void TearDown() override {
        world_.reset();
        CoreFixture::TearDown();
    }
    std::unique_ptr<SlgWorld> world_;
    Handle<tagModel> model_;
};

TEST_F(ModelBoxTest, SegmentHitsTheNearestFaceInWorldSpace) {
    Vec3 point(7, 7, 7), normal(7, 7, 7);
    ASSERT_TRUE(world_->SegmentHitsModelBox(model_, Vec3(0, 0, 0), Vec3(20, 0, 0), &point, &normal));
    EXPECT_NEAR(point.x, 9.0f, 1e-4f);  // the face toward the start
    EXPECT_NEAR(normal.x, -1.0f, 1e-4f);
    EXPECT_FALSE(world_->SegmentHitsModelBox(model_, Vec3(0, 5, 0), Vec3(20, 5, 0), &point, &normal));
    // Starting inside: true without a point.
    point = Vec3(7, 7, 7);
    EXPECT_TRUE(world_->SegmentHitsModelBox(model_, Vec3(10, 0, 0), Vec3(20, 0, 0), &point, &normal));
    EXPECT_EQ(point.x, 7.0f);
    // Without the engine's model manager nothing is hit.
    world_->objectManager = nullptr;
    EXPECT_FALSE(world_->SegmentHitsModelBox(model_, Vec3(0, 0, 0), Vec3(20, 0, 0), &point, &normal));
}

TEST_F(ModelBoxTest, SegmentNearTheBoxWithinALimit) {
    Vec3 point;
    // Passing 0.5 above the box: both face planes it crosses lie 0.5 off, and of equal
    // distances the first tested wins: the model's max z face, which the quarter turn puts at
    // world x = 11.
    ASSERT_EQ(world_->SegmentNearModelBox(model_, Vec3(0, 1.5f, 0), Vec3(20, 1.5f, 0), 1.0f, &point), 1u);
    EXPECT_NEAR(point.y, 1.0f, 1e-4f);
    EXPECT_NEAR(point.x, 11.0f, 1e-4f);
    EXPECT_EQ(world_->SegmentNearModelBox(model_, Vec3(0, 1.5f, 0), Vec3(20, 1.5f, 0), 0.5f, &point), 0u);
    EXPECT_EQ(world_->SegmentNearModelBox(model_, Vec3(0, 0, 30), Vec3(1, 0, 30), 100.0f, &point), 0u);
}

// With the engine's scene and camera in place, a frame draws the scene through the render device
// and hands it the smoothed frame time.
TEST_F(ModelBoxTest, FrameDrivesTheStageScene) {
    world_->device = device_;
    world_->mainScene = core_->CreateScene("battle-main");
    world_->mainCamera = core_->CreateCamera("battle-main", 0);
    ASSERT_TRUE(world_->mainScene != nullptr && world_->mainCamera != nullptr);
    world_->mainCamera->SetProjection(1.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    world_->mainCamera->SetView({0, 0, -50}, {10, 0, 0}, {0, 1, 0});
    ASSERT_EQ(world_->mainScene->AddObj(model_, false), 0);
    ASSERT_NE(test::MakeUnit(world_.get(), 0x40, 1), nullptr);
    for (int i = 0; i < 16; ++i) world_->Update(0.025f);
    EXPECT_FLOAT_EQ(Render().GetElapsedTime(), 0.025f);
    const unsigned long executed = Render().GetExecuteCallCount();
    world_->Render();
    EXPECT_EQ(Render().GetExecuteCallCount(), executed + 1);
    world_->mainScene->RemoveObj(model_);
}

}  // namespace
}  // namespace kivo::game
