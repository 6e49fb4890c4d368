// The battle's HUD windows on the OpenGL device in a real window. First the radar's sphere view
// beside an opening map window: the radar draws in its own square viewport at the top right, the
// map window's frame, the stage's footprint, walls and goal area and the unit markers come from
// the 2D manager. Then the data sheet of one unit with its pictures, emblem and weapon icons.
// Keeps both frames side by side as battle-panels.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <string>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <filesystem>
#include <memory>
#include <vector>

#include "../render/GlWindowFixture.h"
#include "../render/ShotPng.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/MachineInfoWindow.h"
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

using Pixel = std::function<uint32_t(uint32_t, uint32_t)>;

std::string WritePicture(const std::filesystem::path& dir, const std::string& name, uint32_t w,
                         uint32_t h, const Pixel& pixel, int32_t x = 0, int32_t y = 0,
                         uint32_t priority = 0) {
    const auto bytes =
        gman_test::MakePicture("T32 ", w, h, {{0, 0, w, h}}, pixel, 0x100, priority, x, y);
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

std::string WritePicture(const std::filesystem::path& dir, const std::string& name, uint32_t w,
                         uint32_t h, uint32_t argb, int32_t x = 0, int32_t y = 0,
                         uint32_t priority = 0) {
    return WritePicture(dir, name, w, h, [argb](uint32_t, uint32_t) { return argb; }, x, y,
                        priority);
}

// A 3 x 5 dot font, drawn twice its size: enough for the data sheet's glyphs to read.
Pixel GlyphPixel(char c, uint32_t ink, uint32_t paper) {
    static const std::map<char, std::array<int, 5>> kFont = {
        {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}},
        {'3', {7, 1, 7, 1, 7}}, {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}},
        {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}}, {'8', {7, 5, 7, 5, 7}},
        {'9', {7, 5, 7, 1, 7}}, {'A', {2, 5, 7, 5, 5}}, {'B', {6, 5, 6, 5, 6}},
        {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
        {'?', {7, 1, 2, 0, 2}}, {'+', {0, 2, 7, 2, 0}}, {'-', {0, 0, 7, 0, 0}},
        {'%', {5, 1, 2, 4, 5}}};
    const auto found = kFont.find(c);
    const std::array<int, 5> rows = found != kFont.end() ? found->second : std::array<int, 5>{};
    return [rows, ink, paper](uint32_t x, uint32_t y) {
        const int col = (static_cast<int>(x) - 3) / 2, row = (static_cast<int>(y) - 3) / 2;
        if (x < 3 || y < 3 || col > 2 || row > 4) return paper;
        return (rows[row] >> (2 - col) & 1) != 0 ? ink : paper;
    };
}

// The data sheet's pictures and glyphs, placed as the window expects them.
void WriteSheetPictures(const std::filesystem::path& dir, test::MapLayout* layout) {
    auto& paths = layout->paths;
    paths[{"MachineInfo", 2}] =
        WritePicture(dir, "mi_frame.tpc", 290, 370, [](uint32_t x, uint32_t y) {
            return x < 2 || y < 2 || x >= 288 || y >= 368 ? 0xFF60C0FFu : 0xFF142838u;
        }, 336, 60);
    paths[{"MachineInfo", 3}] = WritePicture(dir, "mi_close.tpc", 20, 16, 0xFF6080C0u, 600, 64, 1);
    paths[{"MachineInfo", 4}] = WritePicture(dir, "mi_closeh.tpc", 20, 16, 0xFFFFE060u, 600, 64, 1);
    paths[{"MachineInfo", 10}] = WritePicture(dir, "mi_next.tpc", 40, 18, 0xFF305880u, 486, 406, 1);
    paths[{"MachineInfo", 11}] = WritePicture(dir, "mi_nexth.tpc", 40, 18, 0xFFFFE060u, 486, 406, 1);
    paths[{"MachineInfo", 12}] = WritePicture(dir, "mi_prev.tpc", 40, 18, 0xFF305880u, 440, 406, 1);
    paths[{"MachineInfo", 13}] = WritePicture(dir, "mi_prevh.tpc", 40, 18, 0xFFFFE060u, 440, 406, 1);
    for (int i = 0; i < 8; ++i) {  // a diamond per class
        const uint32_t colour = 0xFF4080FFu + static_cast<uint32_t>(i) * 0x00200000u;
        paths[{"MachineInfo", 100 + i}] = WritePicture(
            dir, "mi_emblem" + std::to_string(i) + ".tpc", 56, 56,
            [colour](uint32_t x, uint32_t y) {
                return std::abs(static_cast<int>(x) - 28) + std::abs(static_cast<int>(y) - 28) < 26
                           ? colour
                           : 0x00000000u;
            },
            346, 250, 1);
    }
    const char* text = "0123456789" "0123456789" "?ABCDE+- -%";
    for (int g = 0; g <= 30; ++g) {
        uint32_t ink = g >= 10 && g < 20 ? 0xFFFFE060u : 0xFFFFFFFFu, paper = 0;
        if (g >= 20 && g < 28) {  // weapon grades on their own tiles
            ink = 0xFF60C0FFu;
            paper = 0xFF203850u;
        }
        if (g == 30) ink = 0xFFFFE060u;
        paths[{"MachineInfo", 20 + g}] =
            WritePicture(dir, "mi_g" + std::to_string(g) + ".tpc", 12, 16,
                         GlyphPixel(text[g], ink, paper), 0, 0, 1);
    }
}

// The machine's two views and the pilot's two portraits, each at its own place.
std::array<std::string, 4> WriteUnitPictures(const std::filesystem::path& dir) {
    const auto front = [](uint32_t x, uint32_t y) {  // a delta seen from above
        const int dx = std::abs(static_cast<int>(x) - 48), dy = static_cast<int>(y) - 10;
        return dy >= 0 && dy < 66 && dx * 3 < dy * 2 ? 0xFF60A0FFu : 0xFF102030u;
    };
    const auto side = [](uint32_t x, uint32_t y) {  // a long hull with a fin
        const bool hull = y >= 40 && y < 52 && x >= 8 && x < 92;
        const bool fin = x >= 14 && x < 30 && y >= 22 && y < 40 && (30 - x) * 2 > 40 - y;
        return hull || fin ? 0xFF60A0FFu : 0xFF102030u;
    };
    const auto face = [](uint32_t x, uint32_t y) {
        const int dx = static_cast<int>(x) - 16, dy = static_cast<int>(y) - 16;
        if (dx * dx + dy * dy < 64) return 0xFFF0D0B0u;
        if (y >= 28 && std::abs(dx) < 13) return 0xFF80E0FFu;
        return 0xFF283848u;
    };
    const auto rank = [](uint32_t x, uint32_t y) {  // two chevrons
        const int dx = std::abs(static_cast<int>(x) - 16), dy = static_cast<int>(y);
        for (int top : {10, 22}) {
            const int d = dy - top - dx / 2;
            if (d >= 0 && d < 4 && dx < 12) return 0xFFFFE060u;
        }
        return 0xFF283848u;
    };
    return {WritePicture(dir, "mi_front.tpc", 96, 86, front, 410, 238, 1),
            WritePicture(dir, "mi_side.tpc", 100, 86, side, 512, 238, 1),
            WritePicture(dir, "mi_face.tpc", 32, 44, face, 340, 86, 1),
            WritePicture(dir, "mi_rank.tpc", 32, 44, rank, 340, 134, 1)};
}

// A device that refuses the radar's square (here one of a screen twice the window's size, which
// the OpenGL device refuses as lying past its back buffer) gets nothing of the radar that frame:
// no blip, the frame's tracks dropped, its own viewport left as it was.
TEST(BattlePanels, RadarDrawsNothingWhereTheDeviceRefusesItsViewport) {
    test::GlWindow gl;
    ASSERT_NO_FATAL_FAILURE(gl.Open("BattlePanels", "battle-panels-refused", kWidth, kHeight));
    auto man = std::make_unique<CGMan>();
    ASSERT_EQ(man->Init(gl.window, gl.device, 0, nullptr, false), 0);
    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->device = gl.device;
    world->cgman = man.get();
    world->battleHeld = 0;
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 1, 0x1001);
    ASSERT_NE(unit, nullptr);
    unit->hitPoints = unit->maxHitPoints = 100;
    struct RestoreScale {
        ~RestoreScale() { SetScreenScale(kWidth, kHeight); }
    } restore;
    for (const auto& [w, h, refused] : {std::tuple{kWidth, kHeight, false},
                                        std::tuple{2 * kWidth, 2 * kHeight, true}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        SetScreenScale(w, h);
        Radar* radar = Radar::Create(world.get());
        ASSERT_NE(radar, nullptr);
        radar->open = 1;
        radar->level = 1.0f;
        const float a[3] = {0, 0, 0}, b[3] = {100, 0, 0};
        radar->AddTrack(a, b, 0xff00ff00u);
        ASSERT_EQ(radar->trackCount, 1u);
        D3DVIEWPORT9 before{};
        ASSERT_EQ(gl.device->GetViewport(&before), D3D_OK);
        radar->Draw();
        D3DVIEWPORT9 after{};
        ASSERT_EQ(gl.device->GetViewport(&after), D3D_OK);
        EXPECT_EQ(radar->blipsDrawn, refused ? 0u : 1u);
        EXPECT_EQ(radar->trackCount, 0u);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    }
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
    // The stage's map geometry: two obstacle footprints, the field's walls and a goal area.
    for (const auto& [cx, cz, half] : {std::array<float, 3>{9000, 9000, 2500},
                                       std::array<float, 3>{-10000, -7000, 1500}}) {
        const auto b = static_cast<uint16_t>(world->footprint.vertices.size());
        world->footprint.vertices.insert(world->footprint.vertices.end(),
                                         {Vec3(cx - half, 0, cz - half), Vec3(cx + half, 0, cz - half),
                                          Vec3(cx + half, 0, cz + half), Vec3(cx - half, 0, cz + half)});
        world->footprint.triangles.push_back({b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2)});
        world->footprint.triangles.push_back({b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)});
    }
    auto outline = [](QuadMesh* mesh, float x0, float z0, float x1, float z1) {
        const float xs[4] = {x0, x1, x1, x0}, zs[4] = {z0, z0, z1, z1};
        for (int i = 0; i < 4; ++i) {
            const auto b = static_cast<uint16_t>(mesh->vertices.size());
            const int j = (i + 1) % 4;
            mesh->vertices.insert(mesh->vertices.end(), {Vec3(xs[i], 0, zs[i]), Vec3(xs[i], 500, zs[i]),
                                                         Vec3(xs[j], 500, zs[j]), Vec3(xs[j], 0, zs[j])});
            mesh->quads.push_back({b, static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                   static_cast<uint16_t>(b + 3)});
        }
    };
    outline(&world->walls, -18000, -18000, 18000, 18000);
    outline(&world->goalArea, 10000, -14000, 15000, -9000);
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

    // The square's fill, the footprint's triangles and the walls' lines show in their own
    // colours; the footprint and the walls add to the square under them.
    const uint32_t fill = pixel(60, 380);
    EXPECT_EQ(fill, 0x001040u);
    const uint32_t obstacle = pixel(174 + 9000 * 145 / 20000, 249 - 9000 * 145 / 20000);
    EXPECT_GT(obstacle & 0xFF, fill & 0xFF);
    EXPECT_GT(obstacle >> 8 & 0xFF, fill >> 8 & 0xFF);
    uint32_t wall = 0;  // the west wall at x = 174 - 18000 / 20000 * 145
    for (int x = 42; x <= 45; ++x) wall = std::max(wall, pixel(x, 300) >> 8 & 0xFF);
    EXPECT_GT(wall, fill >> 8 & 0xFF);

    // The map closes; the data sheet of the unit at the origin opens over the dimmed radar.
    map->OnCancel();
    for (int i = 0; i < 8; ++i) map->Update(0.1f);
    ASSERT_EQ(map->open, 0u);
    WriteSheetPictures(dir, &layout);
    const std::array<std::string, 4> pictures = WriteUnitPictures(dir);
    MachineInfoWindow* sheet = MachineInfoWindow::Create(world.get());
    ASSERT_NE(sheet, nullptr);
    world->machineInfoWindow = sheet->handle;
    SlgUnit* shown = world->FindUnitById(1, true);
    ASSERT_NE(shown, nullptr);
    shown->classWord = 0x10;
    shown->hitPoints = 840;
    shown->maxHitPoints = 1200;
    shown->energy = 3500;
    shown->secondGaugeMax = 5000;
    shown->chargeValue = 4200;
    for (int i = 0; i < 4; ++i) {
        std::snprintf(shown->sheetPictures[i].s, sizeof shown->sheetPictures[i].s, "%s",
                      pictures[i].c_str());
    }
    shown->weaponSlots = {0x20000, 0x10001, 0x30002, 0x40000, 0x20001, 0x50000, 0x30000, 0x10002};
    ASSERT_EQ(sheet->Show(shown->handle, 0), 1u);
    sheet->Update(1.0f);  // fully in: the radar is gone under it
    for (int i = 0; i < 20; ++i) man->UpdateObjects(50);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    world->RenderHud();
    man->Render();
    device->EndScene();
    std::vector<uint32_t> second;
    ASSERT_NO_FATAL_FAILURE(gl.ReadFrame(second));
    auto sheetPixel = [&](int x, int y) { return second[static_cast<size_t>(y) * kWidth + x]; };
    EXPECT_EQ(sheetPixel(412, 240), 0x102030u);           // the machine's front view
    EXPECT_EQ(sheetPixel(458, 300), 0x60A0FFu);           // ... its delta
    EXPECT_EQ(sheetPixel(514, 240), 0x102030u);           // the side view
    EXPECT_EQ(sheetPixel(341, 87), 0x283848u);            // the pilot's portrait
    EXPECT_EQ(sheetPixel(374, 278), 0x4080FFu);           // the fighters' emblem
    EXPECT_EQ(sheetPixel(377, 89), 0x203850u);            // the first weapon slot's grade tile
    EXPECT_EQ(sheetPixel(549 + 16 + 1, 88 + 1), 0x203850u);  // slot 4's plus sign tile
    EXPECT_EQ(sheetPixel(338, 200), 0x142838u);           // the sheet's frame

    // Both frames side by side: the map on the left, the data sheet on the right.
    std::vector<uint32_t> both(static_cast<size_t>(kWidth) * 2 * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            both[static_cast<size_t>(y) * kWidth * 2 + x] = pixel(x, y);
            both[static_cast<size_t>(y) * kWidth * 2 + kWidth + x] = sheetPixel(x, y);
        }
    }
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    WriteShotPng((shots / "battle-panels.png").string(), both, kWidth * 2, kHeight);

    world->activeCamera = nullptr;
    camera.reset();
    world.reset();
    man.reset();
    gl.Close();
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kivo::game
