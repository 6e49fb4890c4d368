// The world's draw lists on the OpenGL device in a real window: every list that the recording
// device sees drawn leaves lit pixels where its vertices are. Keeps the frame as
// battle-draw-lists.png.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "GlWindowFixture.h"
#include "ShotPng.h"
#include "platform/d3d9/D3DRecording.h"

namespace kivo::game {
namespace {

constexpr int kWidth = 640, kHeight = 480;

// One frame's lists: screen triangles and lines, blink shapes and world lines.
void QueueScene(SlgWorld& world) {
    // Position, then z 0 and a fourth component of 1, then the colour: coordinates are window
    // pixels and do not pass through the camera. Four floats and a colour make the 20-byte stride
    // expected in the recorded draws.
    const auto v = [](float x, float y, uint32_t colour) { return ScreenVertex{x, y, 0.0f, 1.0f, colour}; };
    world.QueueScreenTriangle(v(60, 60, 0xFFFF0000u), v(160, 60, 0xFFFF0000u), v(60, 160, 0xFFFF0000u));
    world.QueueScreenTriangle(v(480, 60, 0xFF00FF00u), v(580, 60, 0xFF00FF00u), v(580, 160, 0xFF00FF00u));
    world.QueueScreenLine(v(60, 400, 0xFFFFFF00u), v(300, 400, 0xFFFFFF00u));
    world.QueueBlinkTriangle(v(340, 300, 0xFF00FFFFu), v(440, 300, 0xFF00FFFFu), v(390, 380, 0xFF00FFFFu), 1);
    world.QueueBlinkLine(v(340, 440, 0xFFFF00FFu), v(600, 440, 0xFFFF00FFu), 2);
    // A world-space line, three floats and a colour (16 bytes). With SetCamera's view, half the
    // window height covers 100 x tan 30 = 57.7 units, so y = 20 lands near row 240 - 240 x 20 /
    // 57.7 = 157.
    const LineVertex a{-40, 20, 0, 0xFFFFFFFFu}, b{40, 20, 0, 0xFFFFFFFFu};
    world.AddRenderPair(a, b);
}

// Writes only the view and projection matrices, not their product viewProjMatrix. Both halves of
// the test call it before Update.
void SetCamera(SlgWorld& world) {
    const D3DXVECTOR3 eye(0, 0, -100), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&world.viewMatrix, &eye, &at, &up);
    // The aspect ratio has to match kWidth / kHeight, 640 / 480 = 4 / 3.
    D3DXMatrixPerspectiveFovLH(&world.projectionMatrix, std::numbers::pi_v<float> / 3,
                               4.0f / 3.0f, 1.0f, 1000.0f);
}

// The points that must be lit: inside each triangle, on each line.
std::vector<std::pair<const char*, Vec3>> Probes(SlgWorld& world) {
    // The midpoint of the world line is projected by the world itself, so this probe follows the
    // camera while the others are fixed pixels. The world must still be alive with its matrices
    // set.
    Vec3 mid;
    world.ProjectToScreen(&mid, Vec3(0, 20, 0));
    return {{"screen triangle", Vec3(90, 90, 0)},  {"second screen triangle", Vec3(560, 90, 0)},
            {"screen line", Vec3(180, 400, 0)},    {"blink triangle", Vec3(390, 320, 0)},
            {"blink line", Vec3(470, 440, 0)},     {"world line", mid}};
}

TEST(BattleDrawLists, RecordedDrawsLightTheirPixelsOnOpenGl) {
    // The recording device: which lists are drawn, and how many primitives.
    {
        // The adapter is chosen before Direct3DCreate9 and switched back to OpenGL at the end of
        // this block, before the window fixture creates its own device.
        kivo::d3d::UseRecordingAdapter(kivo::d3d::TypicalAdapterConfig());
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp{};
        pp.BackBufferWidth = kWidth;
        pp.BackBufferHeight = kHeight;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.Windowed = TRUE;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        IDirect3DDevice9* device = nullptr;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &device), D3D_OK);
        auto world = test::MakeStageWorld();
        ASSERT_NE(world, nullptr);
        world->device = device;
        ASSERT_NE(test::MakeUnit(world.get(), 0x40, 1), nullptr);
        SetCamera(*world);
        world->Update(0.02f);
        QueueScene(*world);
        // Cleared right before Render so that calls made during setup do not count.
        kivo::d3d::GetRecordingControl(device)->ClearCallLog();
        world->Render();
        std::vector<std::string> draws;
        for (const std::string& line : kivo::d3d::GetRecordingControl(device)->CallLog()) {
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (line.rfind("DrawPrimitiveUP", 0) == 0) draws.push_back(line);
        }
        // The arguments are primitive type, primitive count and vertex stride. Type 2 is a line
        // list: one world line plus the three sides of the unit's triangle make 4. Type 5 is a
        // triangle strip, where n primitives take n + 2 vertices, so 9 and 4 count strip
        // primitives and not queued triangles. The order of the draws is compared too.
        EXPECT_EQ(draws, (std::vector<std::string>{
                             "DrawPrimitiveUP(2, 4, 16)",   // world line + the unit's triangle
                             "DrawPrimitiveUP(5, 9, 20)",   // two screen triangles
                             "DrawPrimitiveUP(2, 1, 20)",   // screen line
                             "DrawPrimitiveUP(5, 4, 20)",   // blink triangle
                             "DrawPrimitiveUP(2, 1, 20)"}));  // blink line
        world.reset();
        device->Release();
        d3d->Release();
        kivo::d3d::UseOpenGLAdapter();
    }

    test::GlWindow gl;
    ASSERT_NO_FATAL_FAILURE(gl.Open("BattleDrawLists", "battle-draw-lists", kWidth, kHeight));
    IDirect3DDevice9* device = gl.device;

    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->device = device;
    ASSERT_NE(test::MakeUnit(world.get(), 0x40, 1), nullptr);
    SetCamera(*world);
    world->Update(0.02f);
    QueueScene(*world);
    // ReadFrame drops the top byte, so this opaque black reads back as 0 and a nonzero pixel means
    // something was drawn there.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    world->Render();
    device->EndScene();

    std::vector<uint32_t> frame;
    ASSERT_NO_FATAL_FAILURE(gl.ReadFrame(frame));

    // Looks at the 3 x 3 block around the point, because a one-pixel line may be rasterised a row
    // to either side of its coordinate.
    const auto litNear = [&](const Vec3& p) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = static_cast<int>(p.x) + dx, y = static_cast<int>(p.y) + dy;
                // Skips neighbours outside the window, which would otherwise index the wrong row
                // or run past the frame.
                if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) continue;
                if (frame[static_cast<size_t>(y) * kWidth + x] != 0) return true;
            }
        return false;
    };
    for (const auto& [name, point] : Probes(*world)) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(litNear(point)) << point.x << ", " << point.y;
    }
    EXPECT_EQ(frame[static_cast<size_t>(240) * kWidth + 5], 0u);  // away from every shape
    // Pixel (90, 90) lies inside the first triangle: 30 right and 30 down from its right angle,
    // with legs of 100. Only the red channel is compared.
    EXPECT_EQ(frame[static_cast<size_t>(90) * kWidth + 90] & 0xFF0000u, 0xFF0000u);  // red

    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    // The checks above do not stop the test, so the picture is kept even when a probe fails.
    WriteShotPng((shots / "battle-draw-lists.png").string(), frame, kWidth, kHeight);

    // gl.Close() is called by hand, so the world that draws on its device has to be dropped by
    // hand first.
    world.reset();
    gl.Close();
}

}  // namespace
}  // namespace kivo::game
