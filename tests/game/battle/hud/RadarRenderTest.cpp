// The radar's sphere view beside an opening map window on the OpenGL device in a real window:
// the radar draws in its own square viewport at the top right, the map window's frame and its
// unit markers come from the 2D manager. Keeps the frame as battle-panels.png.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "../render/GlWindowFixture.h"
#include "../render/ShotPng.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/MapWindow.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/world/SlgCamera.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game {
namespace {

constexpr int kWidth = 640, kHeight = 480;

struct CameraDeleter {
    void operator()(SlgCamera* c) const { delete c; }
};

std::string WritePicture(const std::filesystem::path& dir, const std::string& name, uint32_t w,
                         uint32_t h, uint32_t argb, int32_t x = 0, int32_t y = 0) {
    const auto bytes = gman_test::MakePicture("T32 ", w, h, {{0, 0, w, h}},
                                              [argb](uint32_t, uint32_t) { return argb; }, 0x100,
                                              0, x, y);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

TEST(BattlePanels, RadarAndMapWindowOnOpenGl) {
    test::GlWindow gl;
    ASSERT_NO_FATAL_FAILURE(gl.Open("BattlePanels", "battle-panels", kWidth, kHeight));
    IDirect3DDevice9* device = gl.device;
    auto man = std::make_unique<CGMan>();
    ASSERT_EQ(man->Init(gl.window, device, 0, nullptr, false), 0);
    SetScreenScale(kWidth, kHeight);

    const auto dir = std::filesystem::temp_directory_path() / "vr_battle_panels_render";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    test::MapLayout layout;
    layout.paths[{"MapInfo", 2}] = WritePicture(dir, "frame.tpc", 490, 320, 0xFF102040u, 20, 96);
    layout.paths[{"MapInfo", 3}] = WritePicture(dir, "close.tpc", 20, 16, 0xFF6080C0u, 482, 100);
    layout.paths[{"MapInfo", 4}] = WritePicture(dir, "closeh.tpc", 20, 16, 0xFFFFE060u, 482, 100);
    const uint32_t markerColours[5] = {0xFF40C0FFu, 0xFFFF4040u, 0xFFFFFF40u, 0xFF40FF60u,
                                       0xFFFFFFFFu};
    for (int i = 0; i < 5; ++i) {
        layout.paths[{"MapInfo", 5 + i}] =
            WritePicture(dir, "mark" + std::to_string(i) + ".tpc", 9, 9, markerColours[i]);
    }

    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->device = device;
    world->cgman = man.get();
    world->hudPaths = &layout;
    world->battleHeld = 0;
    world->fieldWidth = 40000;
    world->fieldDepth = 40000;
    const struct {
        uint8_t kind;
        float x, z;
    } units[] = {{0x40, 0, 0}, {0x40, 2000, 1500}, {0x50, -4000, 6000}, {0x50, 5000, 7000},
                 {0x60, 7000, -3000}, {0x70, -6000, -5000}};
    uint16_t id = 0;
    for (const auto& u : units) {
        SlgUnit* unit = test::MakeUnit(world.get(), u.kind, ++id, 0x1001);
        ASSERT_NE(unit, nullptr);
        unit->position = Vec3(u.x, 0.0f, u.z);
        unit->hitPoints = unit->maxHitPoints = 100;
    }
    Vec3 eye(0, 3000, -7000), target(0, 0, 0);
    SlgCameraRecord record;
    record.world = world.get();
    record.eye = &eye;
    record.target = &target;
    std::unique_ptr<SlgCamera, CameraDeleter> camera(new SlgCamera(record, kFovMiddle));
    camera->distance = 8000.0f;  // a range of 12000
    world->activeCamera = camera.get();
    const D3DXVECTOR3 eyeAt(0, 3000, -7000), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&world->viewMatrix, &eyeAt, &at, &up);

    Radar* radar = Radar::Create(world.get());
    ASSERT_NE(radar, nullptr);
    world->radar = radar->handle;
    radar->open = 1;
    radar->level = 1.0f;
    MapWindow* map = MapWindow::Create(world.get());
    ASSERT_NE(map, nullptr);
    world->mapWindow = map->handle;
    ASSERT_EQ(map->Open(), 1u);
    map->Update(0.06f);  // 0.3 of the way in: the radar still shows, dimmed
    for (int i = 0; i < 20; ++i) man->UpdateObjects(50);  // the appear effects run out

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    world->RenderHud();
    man->Render();
    device->EndScene();
    EXPECT_EQ(radar->blipsDrawn, 6u);

    std::vector<uint32_t> frame;
    ASSERT_NO_FATAL_FAILURE(gl.ReadFrame(frame));

    auto pixel = [&](int x, int y) { return frame[static_cast<size_t>(y) * kWidth + x]; };
    // The radar draws only inside its square (526, 47) .. (630, 151): blue there, black beside.
    int blueInside = 0, litOutside = 0;
    // Right of the map window's frame (it ends at x 510).
    for (int y = 0; y < 200; ++y) {
        for (int x = 512; x < kWidth; ++x) {
            const uint32_t p = pixel(x, y);
            const bool inside = x >= 526 && x < 630 && y >= 47 && y < 151;
            if (inside && (p & 0xFF) > 40) ++blueInside;
            if (!inside && p != 0) ++litOutside;
        }
    }
    EXPECT_GT(blueInside, 100);
    EXPECT_EQ(litOutside, 0);
    // The map window's frame and the marker of the unit at the origin at (170, 245).
    EXPECT_EQ(pixel(24, 200), 0x102040u);
    // Not a mission unit: its marker is greyed to 0x90 / 0xff of its colour and, saturating,
    // adds to the map square under it.
    const uint32_t marker = pixel(174, 249), under = pixel(150, 249);
    for (int shift : {16, 8, 0}) {
        SCOPED_TRACE(shift);
        const int greyed = static_cast<int>((0x40C0FFu >> shift & 0xFF) * 0x90 / 0xFF);
        EXPECT_NEAR(static_cast<int>(marker >> shift & 0xFF) -
                        static_cast<int>(under >> shift & 0xFF),
                    greyed, 4);
    }

    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    WriteShotPng((shots / "battle-panels.png").string(), frame, kWidth, kHeight);

    world->activeCamera = nullptr;
    camera.reset();
    world.reset();
    man.reset();
    gl.Close();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kivo::game
