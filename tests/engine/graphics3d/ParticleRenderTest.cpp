// The demo exhaust drawn into real frames on the OpenGL device (under Xvfb) with the engine's
// own effects: 60 frames of 1/60 s over a black clear light pixels round the emitter and leave
// the corners black; a second run from a fresh load gives the same picture, saved as
// shots/particles.png in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/graphics3d/objects/ParticleModel.h"
#include "tests/engine/graphics3d/GlEngineFixture.h"
#include "tests/engine/graphics3d/RenderDeviceAccess.h"
#include "tests/support/PngWrite.h"
#include "tools/demo3d/DemoModels.h"

using namespace Farhollow;
using Access = Farhollow::RenderDeviceTestAccess;

namespace {

constexpr int kSize = 128;

class ParticleRenderTest : public GlEngineFixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartEngine("ParticleRenderTest", kSize, ""));
        // Sprites stream their vertices through the device's shared dynamic buffer, which the
        // render options make.
        Access::MakeDynamicVertexBuffer(*render_, 1 << 20);

        camera_ = scene_.AddCamera("main");
        camera_->SetProjection(0.7853982f, 1.0f, 0.5f, 100.0f);
        camera_->SetView({0, 0, -4}, {0, 0, 0}, {0, 1, 0});
        Access::AddCamera(*render_, *camera_, 1);
        manager_ = new CDCMgr();
        const std::string demo = ProcessTempFile("demo");
        ASSERT_TRUE(demo3d::WriteDemoModels(demo));
        exhaust_ = demo + "\\model\\exhaust.tbl";
    }

    // Plays a fresh load of the exhaust for 60 frames of 1/60 s, drawing every frame; the last
    // frame's picture.
    std::vector<uint32_t> Play() {
        CParticleModel model(*manager_);
        EXPECT_EQ(model.Load(exhaust_.c_str()), 0);
        model.SetAnimation(0, Animation_Play, 0);
        for (int frame = 0; frame < 60; ++frame) {
            model.UpdateMotion(1.0f / 60);
            EXPECT_EQ(device_->BeginScene(), D3D_OK);
            EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0),
                      D3D_OK);
            model.UpdateVisibility();
            if (model.IsVisible()) {
                EXPECT_EQ(model.Render(0, *camera_, Priority_1, RenderOperationFlag_None), 0);
            }
            render_->Execute();
            EXPECT_EQ(device_->EndScene(), D3D_OK);
        }
        EXPECT_GT(model.particles.size(), 30u);
        std::vector<uint32_t> pixels = ReadBackBuffer(kSize);
        model.Release();
        return pixels;
    }

    std::string exhaust_;
};

TEST_F(ParticleRenderTest, ExhaustLightsPixelsAroundItsEmitter) {
    const std::vector<uint32_t> frame = Play();
    // The emitter sits at the origin, the middle of the picture; its sparks reach about 1.5
    // units out, some 40 pixels at this distance.
    int lit = 0, litNearCentre = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (frame[y * kSize + x] == 0) continue;
            ++lit;
            if (std::abs(x - kSize / 2) < 40 && std::abs(y - kSize / 2) < 40) ++litNearCentre;
        }
    EXPECT_GT(lit, 100);
    EXPECT_EQ(litNearCentre, lit) << "lit pixels far from the emitter";
    for (int corner : {0, kSize - 1, kSize * (kSize - 1), kSize * kSize - 1}) {
        SCOPED_TRACE(corner);
        EXPECT_EQ(frame[corner], 0u);
    }
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(WriteXrgbPng((shots / "particles.png").string(), kSize, kSize, frame));

    // A fresh load replays the same particles.
    EXPECT_TRUE(Play() == frame);
}

}  // namespace
