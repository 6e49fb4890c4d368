// Order arrows and the HUD's red flash over a small scene on the OpenGL device in a real window:
// the arrows light their head and shaft, the flash tints the whole client area red over them.
// Keeps the frame as battle-arrows-flash.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "GlWindowFixture.h"
#include "ShotPng.h"
#include "game/battle/world/SlgCamera.h"

namespace kivo::game {
namespace {

constexpr int kWidth = 640, kHeight = 480;

struct CameraDeleter {
    void operator()(SlgCamera* c) const { delete c; }
};

struct Rgb {
    uint32_t r, g, b;
};

TEST(BattleArrowsFlash, ArrowsAndTheRedFlashOnOpenGl) {
    test::GlWindow gl;
    ASSERT_NO_FATAL_FAILURE(gl.Open("BattleArrowsFlash", "battle-arrows-flash", kWidth, kHeight));
    IDirect3DDevice9* device = gl.device;

    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->device = device;
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 1);
    ASSERT_NE(unit, nullptr);
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    SlgCameraRecord record;
    record.world = world.get();
    record.eye = &eye;
    record.target = &target;
    std::unique_ptr<SlgCamera, CameraDeleter> camera(new SlgCamera(record, kFovMiddle));
    world->activeCamera = camera.get();
    world->nearClip = 1.0f;
    world->farClip = 1000.0f;
    world->battleHeld = 0;
    world->Update(0.02f);
    // The scene: a view from (0, 0, -100) towards the origin, a grid of world lines.
    const D3DXVECTOR3 eyeAt(0, 0, -100), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&world->viewMatrix, &eyeAt, &at, &up);
    world->SetProjection(std::numbers::pi_v<float> / 3);
    D3DXMatrixMultiply(&world->viewProjMatrix, &world->viewMatrix, &world->projectionMatrix);
    for (int i = -4; i <= 4; ++i) {
        const float k = static_cast<float>(i) * 15.0f;
        world->AddRenderPair({k, -60, 0, 0xFF4060A0u}, {k, 60, 0, 0xFF4060A0u});
        world->AddRenderPair({-60, k, 0, 0xFF4060A0u}, {60, k, 0, 0xFF4060A0u});
    }
    // Two orders: one to the right, one from behind the camera to the upper left.
    const float fromA[3] = {-40, -20, 0}, toA[3] = {40, -20, 0};
    const float fromB[3] = {30, 30, -200}, toB[3] = {-30, 25, 0};
    world->QueueArrow(fromA, toA, 0x8000FF00u, 0xFF00FF00u, 4.0f);
    world->QueueArrow(fromB, toB, 0x8000FFFFu, 0xFF00FFFFu, 3.0f);
    D3DXVECTOR3 tipA, tailA, sa(40, -20, 0), ta(-40, -20, 0);
    D3DXVec3TransformCoord(&tipA, &sa, &world->viewProjMatrix);
    D3DXVec3TransformCoord(&tailA, &ta, &world->viewProjMatrix);
    const float tipX = 320.0f * tipA.x + 320.0f, rowY = 240.0f - 240.0f * tipA.y;
    const float tailX = 320.0f * tailA.x + 320.0f;

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    world->Render();
    // The flash shows in the unit view: a hit on the selected unit.
    camera->cameraMode = 1;
    world->selectedUnit = unit->handle;
    unit->hitPoints = unit->maxHitPoints = 100;
    world->RaiseScreenFlash(0.6f);
    world->RenderHud();
    device->EndScene();

    std::vector<uint32_t> frame;
    ASSERT_NO_FATAL_FAILURE(gl.ReadFrame(frame));

    const auto at_ = [&](float x, float y) {
        const uint32_t p = frame[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
        return Rgb{p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF};
    };
    // Away from every shape: the flash alone, red 224 at alpha trunc(0.6 x 255 - fade).
    const Rgb empty = at_(5, 5);
    EXPECT_GT(empty.r, 100u);
    EXPECT_EQ(empty.g, 0u);
    EXPECT_EQ(empty.b, 0u);
    // The arrow's head, 6 pixels behind the tip, and its shaft: green under the red.
    const Rgb head = at_(tipX - 6.0f, rowY);
    EXPECT_GT(head.g, 40u);
    EXPECT_GT(head.r, 100u);
    const Rgb shaft = at_((tipX + tailX) * 0.5f, rowY);
    EXPECT_GT(shaft.g, 20u);
    // Beyond the tip nothing green.
    EXPECT_EQ(at_(tipX + 8.0f, rowY).g, 0u);
    // The second arrow was cut at the view and still drawn: cyan somewhere above the middle.
    bool cyan = false;
    for (int y = 0; y < 240 && !cyan; ++y)
        for (int x = 0; x < kWidth && !cyan; ++x) {
            const uint32_t p = frame[static_cast<size_t>(y) * kWidth + x];
            cyan = (p >> 8 & 0xFF) > 40 && (p & 0xFF) > 40;
        }
    EXPECT_TRUE(cyan);

    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    WriteShotPng((shots / "battle-arrows-flash.png").string(), frame, kWidth, kHeight);

    world->activeCamera = nullptr;
    camera.reset();
    world.reset();
    gl.Close();
}

}  // namespace
}  // namespace kivo::game
