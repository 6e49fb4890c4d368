// battle_run on the demo stage: two runs on the recording device and one on the OpenGL device
// print the same line (drawing does not change the battle), and the OpenGL run keeps a picture
// of the stage that is not blank, with the field under the units. Keeps the frame as
// battle-demo-stage.png, a frame of the battle being won through the HUD as battle-hud.png, the
// overview camera as battle-overview.png, the open map window as battle-map.png, the HUD, the
// order menu and the map window on a 1024 x 768 battle screen as battle-hud-1024x768.png,
// battle-order-menu-1024x768.png and battle-map-1024x768.png, the lock brackets around the
// player's locked target as battle-lock.png, and the radar of a 1280 x 960 battle screen as
// battle-radar-1280x960.png.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/game/battle/BattleRunSupport.h"

namespace {

using kivo::game::test::ParseStates;
using kivo::game::test::RunBattle;

// Far enough for the follow camera to settle behind the first fighter.
constexpr int kFrames = 45;

// The picture's RGB pixels; empty when it does not read.
std::vector<png_byte> ReadPng(const std::string& path, png_uint_32* width, png_uint_32* height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<png_byte> pixels;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return pixels;
    image.format = PNG_FORMAT_RGB;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        pixels.clear();
        return pixels;
    }
    *width = image.width;
    *height = image.height;
    return pixels;
}

TEST(BattleRunRender, DemoStageHasOneHashOnBothDevicesAndAPicture) {
    const std::string program = VR_BATTLE_RUN;
    const std::string demoStage =
        program.substr(0, program.rfind('/') + 1) + "dat/slg/stage32/mp01_0_1.tbl";
    ASSERT_TRUE(std::filesystem::exists(demoStage)) << "the demo data set is built with battle_run";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";

    const std::string frames = "--demo --frames " + std::to_string(kFrames);
    int status = -1;
    const std::string first = RunBattle(frames + " --device record", &status);
    ASSERT_EQ(status, 0) << first;
    const std::regex line(R"(frames=(\d+) result=-?\d+ hash=[0-9a-f]{16} objects=\d+\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(first, m, line)) << first;
    EXPECT_EQ(std::stoi(m[1]), kFrames);
    EXPECT_EQ(RunBattle(frames, &status), first);

    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string picture = (shots / "battle-demo-stage.png").string();
    std::filesystem::remove(picture);
    const std::string shot = std::to_string(kFrames - 1) + ":" + picture;
    EXPECT_EQ(RunBattle(frames + " --device gl --screenshot " + shot, &status), first);
    EXPECT_EQ(status, 0);

    png_uint_32 width = 0, height = 0;
    const std::vector<png_byte> pixels = ReadPng(picture, &width, &height);
    ASSERT_FALSE(pixels.empty());
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    // The models and markers light some pixels; the black of space the rest.
    double sum = 0.0, squares = 0.0;
    size_t lit = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const double luma = 0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2];
        sum += luma;
        squares += luma * luma;
        if (luma > 16.0) ++lit;
    }
    const double n = double(pixels.size() / 3);
    const double variance = squares / n - (sum / n) * (sum / n);
    EXPECT_GT(variance, 1.0);
    EXPECT_GT(lit, size_t(200));

    // Below the horizon, left of the shortcut panel and clear of the units and rocks, only the
    // field draws: its blue-grey squares fill every pixel there (space would leave them black),
    // in two tones.
    std::vector<double> field;
    for (png_uint_32 y = 300; y < 400; ++y) {
        for (png_uint_32 x = 20; x < 420; ++x) {
            const png_byte* p = &pixels[(size_t(y) * width + x) * 3];
            if (p[2] < p[0]) continue;
            field.push_back(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    }
    ASSERT_EQ(field.size(), size_t(100 * 400));
    double mean = 0.0;
    for (double luma : field) mean += luma / double(field.size());
    size_t brighter = 0, darker = 0, black = 0;
    for (double luma : field) {
        brighter += luma > mean + 2.0 ? 1 : 0;
        darker += luma < mean - 2.0 ? 1 : 0;
        black += luma <= 16.0 ? 1 : 0;
    }
    EXPECT_EQ(black, 0u);
    EXPECT_GT(brighter, field.size() / 5);
    EXPECT_GT(darker, field.size() / 5);

    // A bad screenshot request is refused before anything runs.
    EXPECT_NE(RunBattle("--demo --screenshot nocolon.png", &status).find("usage"),
              std::string::npos);
    EXPECT_NE(status, 0);
}

// Pixels of the RGB picture inside [x0, x1) x [y0, y1) for which `test` holds.
template <class Test>
size_t CountPixels(const std::vector<png_byte>& rgb, png_uint_32 width, int x0, int y0, int x1,
                   int y1, Test&& test) {
    size_t n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const png_byte* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
            if (test(p[0], p[1], p[2])) ++n;
        }
    }
    return n;
}

bool Near(png_byte r, png_byte g, png_byte b, int tr, int tg, int tb, int d) {
    return std::abs(r - tr) <= d && std::abs(g - tg) <= d && std::abs(b - tb) <= d;
}

// Seventeen seconds into the battle won by win.script the fighters fire at the ship: the
// picture shows the field, the clock, the unit list, the ship pilot's radio message with his
// face, the radar's range readout, a fighter marker's label, the drawn cursor and the trails of
// the shots. Each check counts pixels that only that piece draws there (the colours are the
// demo set's pictures, make-battle-hud.py, and its gun's trail, make-battle.py).
TEST(BattleRunRender, WonDemoShowsTheFieldClockUnitListAndRadio) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string picture = (shots / "battle-hud.png").string();
    std::filesystem::remove(picture);
    constexpr int kFrame = 1000;
    int status = -1;
    const std::string out = RunBattle(
        "--demo --device gl --frames " + std::to_string(kFrame + 1) + " --input '" +
            std::string(VR_BATTLE_DATA) + "/win.script' --screenshot " + std::to_string(kFrame) +
            ":" + picture,
        &status);
    ASSERT_EQ(status, 0) << out;
    png_uint_32 width = 0, height = 0;
    const std::vector<png_byte> rgb = ReadPng(picture, &width, &height);
    ASSERT_FALSE(rgb.empty());
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    auto count = [&](int x0, int y0, int x1, int y1, auto&& test) {
        return CountPixels(rgb, width, x0, y0, x1, y1, test);
    };
    // The face at the top left: its red ground and the skin of the face.
    EXPECT_GT(count(0, 0, 64, 64, [](int r, int g, int b) { return Near(r, g, b, 160, 64, 64, 24); }),
              500u);
    EXPECT_GT(count(0, 0, 64, 64, [](int r, int g, int b) { return Near(r, g, b, 240, 208, 176, 24); }),
              300u);
    // The message lines beside it, in the message's warm colour.
    EXPECT_GT(count(105, 14, 280, 76, [](int r, int g, int) { return r > 180 && g > 120; }), 200u);
    // The clock's white digits at the top right.
    EXPECT_GT(count(520, 5, 636, 36, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; }),
              150u);
    // The unit list's rows: the frames' fill.
    EXPECT_GT(count(16, 231, 152, 318, [](int r, int g, int b) { return Near(r, g, b, 32, 56, 80, 12); }),
              3000u);
    // The field: the ship and the fighters lit in the middle of the black of space.
    EXPECT_GT(count(160, 120, 500, 360, [](int r, int g, int b) { return std::max({r, g, b}) > 60; }),
              100u);
    // The radar's range readout, digits of the layout's number font in its dim cyan left of the
    // mode button: no other piece draws green without red on the radar's dark ground there (a
    // picture without the number font has none; how many show depends on the range's digits).
    EXPECT_GT(count(598, 136, 622, 150, [](int r, int g, int b) { return r < 16 && g >= 40 && b >= 48; }),
              4u);
    // The drawn cursor: the layout's arrow of the order shape (4, light blue) where the script
    // picked Attack in the order menu, on the field where nothing else is that blue.
    EXPECT_GT(count(160, 225, 195, 262, [](int r, int g, int b) {
                  return std::abs(r - 128) <= 32 && std::abs(g - 192) <= 32 && b >= 220;
              }),
              30u);
    // The shots' trails: pale ribbons from the fighters toward the ship, lighter than the field
    // and greyer than the fighters and the markers' rings (the same frame without trails has
    // fewer than ten such pixels there, with them some seventy).
    const size_t trail = count(160, 180, 500, 300, [](int r, int g, int b) {
        return r >= 85 && g >= 100 && b >= 105 && b - r <= 40 && r < 200;
    });
    std::printf("trail pixels: %zu\n", trail);
    EXPECT_GT(trail, 30u);
    // The first fighter marker's label, a digit of the number font in the marker's green, below
    // and left of the ring's centre (the rings draw white).
    EXPECT_GE(count(250, 215, 310, 265, [](int r, int g, int b) {
                  return g >= 180 && r <= 170 && b >= 100 && b <= 230;
              }),
              4u);
}

// The overview camera (C, once the opening scene is over) looks down on the whole field, and
// the field grid it fades in draws its lines over the field: bluish grey lighter than any part
// of the far field, which alone would show one dark tone there. Keeps battle-overview.png.
TEST(BattleRunRender, OverviewCameraShowsTheFieldGrid) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string picture = (shots / "battle-overview.png").string();
    std::filesystem::remove(picture);
    int status = -1;
    const std::string out = RunBattle("--demo --device gl --frames 300 --input '" +
                                          std::string(VR_BATTLE_DATA) +
                                          "/overview.script' --screenshot 299:" + picture,
                                      &status);
    ASSERT_EQ(status, 0) << out;
    png_uint_32 width = 0, height = 0;
    const std::vector<png_byte> rgb = ReadPng(picture, &width, &height);
    ASSERT_FALSE(rgb.empty());
    ASSERT_EQ(width, 640u);
    const size_t lines = CountPixels(rgb, width, 282, 206, 358, 270, [](int r, int, int b) {
        return b >= 96 && b > r + 16;
    });
    EXPECT_GT(lines, 600u);
    // Around the field there is only the black of space.
    EXPECT_EQ(CountPixels(rgb, width, 200, 120, 260, 180,
                          [](int r, int g, int b) { return std::max({r, g, b}) > 24; }),
              0u);
}

// O opens the map window once the opening scene is over. Right of the map square, on the
// window's dark frame, the stage's nine text lines (the demo stage's rows 30 .. 38) draw in five
// and four rows, 24 apart, the second group lower: near-white glyphs with smoothed edges that
// blend into the frame's blue. Nothing else draws grey there: with the lines missing the band
// holds only the frame over the field, and unsmoothed glyphs would leave no blended edges.
// Keeps battle-map.png.
TEST(BattleRunRender, MapWindowShowsTheStageTexts) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string picture = (shots / "battle-map.png").string();
    std::filesystem::remove(picture);
    int status = -1;
    const std::string out = RunBattle("--demo --device gl --frames 261 --input '" +
                                          std::string(VR_BATTLE_DATA) +
                                          "/map.script' --screenshot 260:" + picture,
                                      &status);
    ASSERT_EQ(status, 0) << out;
    png_uint_32 width = 0, height = 0;
    const std::vector<png_byte> rgb = ReadPng(picture, &width, &height);
    ASSERT_FALSE(rgb.empty());
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    auto lit = [](int r, int g, int b) { return std::min({r, g, b}) >= 150 && b - r <= 24; };
    auto blended = [](int r, int, int b) { return r >= 60 && r <= 150 && b >= r && b - r <= 40; };
    constexpr int kLeft = 354, kRight = 480, kLineHeight = 14;
    std::vector<int> tops;
    for (int i = 0; i < 9; ++i) tops.push_back(i < 5 ? 99 + 24 * i : 160 + 24 * i);
    for (size_t i = 0; i < tops.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        const int top = tops[i];
        EXPECT_GT(CountPixels(rgb, width, kLeft, top, kRight, top + kLineHeight, lit), 40u);
        EXPECT_GT(CountPixels(rgb, width, kLeft, top, kRight, top + kLineHeight, blended), 20u);
        // Below each line, down to the next one (the wide gap after the fifth), no glyph.
        const int next = i + 1 < tops.size() ? tops[i + 1] : top + 24;
        EXPECT_EQ(CountPixels(rgb, width, kLeft, top + kLineHeight, kRight, next, lit), 0u);
    }
}

// The smallest rectangle holding the pixels of a picture region for which `test` holds, and how
// many there are.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    size_t count = 0;
};

template <class Test>
Box Bounds(const std::vector<png_byte>& rgb, png_uint_32 width, int x0, int y0, int x1, int y1,
           Test&& test) {
    Box box;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const png_byte* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
            if (!test(p[0], p[1], p[2])) continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x);
            box.bottom = std::max(box.bottom, y);
            ++box.count;
        }
    }
    return box;
}

std::string Describe(const Box& b) {
    return std::to_string(b.left) + "," + std::to_string(b.top) + " .. " + std::to_string(b.right) +
           "," + std::to_string(b.bottom) + " (" + std::to_string(b.count) + " pixels)";
}

// The HUD pieces this test finds by colour, in a picture of width x height: the radar's sphere
// (its rings and axes, pure blue, which nothing else on the screen is), the unit list's scroll
// bar below the rows (its light blue outline and thumb over the field), the selected unit's
// frame (green) and the command unit's cursor (yellow) on the first row. The regions are those
// of the HUD layout (640 x 480) taken to the picture's size.
struct HudPieces {
    Box sphere, rail, selection, command;
};

HudPieces FindHudPieces(const std::vector<png_byte>& rgb, png_uint_32 width, png_uint_32 height) {
    const double sx = double(width) / 640.0, sy = double(height) / 480.0;
    auto X = [&](double x) { return int(x * sx); };
    auto Y = [&](double y) { return int(y * sy); };
    HudPieces p;
    p.sphere = Bounds(rgb, width, X(320), 0, int(width), Y(240),
                      [](int r, int g, int b) { return b >= 200 && g < 100 && r < 110; });
    p.rail = Bounds(rgb, width, 0, Y(330), X(200), int(height),
                    [](int r, int g, int b) { return b >= 200 && g >= 150 && r >= 90; });
    p.selection = Bounds(rgb, width, 0, Y(200), X(200), Y(300),
                         [](int r, int g, int b) { return g >= 180 && r < 170 && b < 170; });
    p.command = Bounds(rgb, width, 0, Y(200), X(200), Y(300),
                       [](int r, int g, int b) { return r >= 180 && g >= 180 && b < 120; });
    return p;
}

// The demo battle's HUD on battle screens larger than 640 x 480: the 2D manager stretches the
// HUD layout with the back buffer, and the pieces drawn through the device (the radar's sphere
// in its box, the unit list's scroll bar) must be stretched with it. The same frame of the same
// battle (one printed line on every screen) is drawn at 640 x 480, where the layout places the
// sphere in the square 526, 47 of side 104 inside the radar's box (517, 41 ..), the scroll bar
// from 75 to 84 down to 464 and the selected unit's frame at 1, 230 on the first row at 231;
// at 800 x 600 and 1024 x 768 every piece is where the 640 x 480 one is times the scale, within
// two pixels and a scaled one of rounding and line width. Keeps the 1024 x 768 picture as
// battle-hud-1024x768.png.
TEST(BattleRunRender, HudKeepsItsLayoutOnLargerBattleScreens) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    // Past the opening scene (which opens the radar), F3 holds the camera, 1 takes the first
    // fighter as the command and selected unit.
    const std::string script = (shots / "hud-sizes.script").string();
    {
        std::ofstream out(script);
        out << "30 key ESCAPE\n200 key F3\n220 key 1\n";
    }
    constexpr int kFrame = 300;
    std::string firstLine;
    HudPieces reference;
    const struct {
        int width, height;
        const char* name;
    } screens[] = {{640, 480, "hud-sizes-640x480.png"},
                   {800, 600, "hud-sizes-800x600.png"},
                   {1024, 768, "battle-hud-1024x768.png"}};
    for (const auto& screen : screens) {
        const std::string size = std::to_string(screen.width) + "x" + std::to_string(screen.height);
        SCOPED_TRACE(size);
        const std::string picture = (shots / screen.name).string();
        std::filesystem::remove(picture);
        int status = -1;
        const std::string out =
            RunBattle("--demo --device gl --size " + size + " --frames " +
                          std::to_string(kFrame + 1) + " --input '" + script + "' --screenshot " +
                          std::to_string(kFrame) + ":" + picture,
                      &status);
        ASSERT_EQ(status, 0) << out;
        if (firstLine.empty()) firstLine = out;
        EXPECT_EQ(out, firstLine);  // the screen's size does not change the battle
        png_uint_32 width = 0, height = 0;
        const std::vector<png_byte> rgb = ReadPng(picture, &width, &height);
        ASSERT_FALSE(rgb.empty());
        ASSERT_EQ(int(width), screen.width);
        ASSERT_EQ(int(height), screen.height);
        const HudPieces p = FindHudPieces(rgb, width, height);
        SCOPED_TRACE("sphere " + Describe(p.sphere) + "; bar " + Describe(p.rail) +
                     "; selection " + Describe(p.selection) + "; command " + Describe(p.command));
        std::printf("%s: sphere %s; bar %s; selection %s; command %s\n", size.c_str(),
                    Describe(p.sphere).c_str(), Describe(p.rail).c_str(),
                    Describe(p.selection).c_str(), Describe(p.command).c_str());
        ASSERT_GT(p.sphere.count, 200u);
        ASSERT_GT(p.rail.count, 200u);
        ASSERT_GT(p.selection.count, 40u);
        ASSERT_GT(p.command.count, 20u);
        if (screen.width == 640) {
            // The layout's own places.
            EXPECT_GE(p.sphere.left, 526);
            EXPECT_LE(p.sphere.right, 630);
            EXPECT_GE(p.sphere.top, 47);
            EXPECT_LE(p.sphere.bottom, 151);
            EXPECT_NEAR((p.sphere.left + p.sphere.right) / 2.0, 578.0, 6.0);
            EXPECT_NEAR((p.sphere.top + p.sphere.bottom) / 2.0, 99.0, 6.0);
            EXPECT_NEAR(p.rail.left, 75, 1);
            EXPECT_NEAR(p.rail.right, 84, 1);
            EXPECT_NEAR(p.rail.bottom, 464, 1);
            EXPECT_NEAR(p.selection.left, 1, 1);
            EXPECT_NEAR(p.selection.top, 230, 1);
            reference = p;
            continue;
        }
        const double sx = screen.width / 640.0, sy = screen.height / 480.0;
        // The row's own frame covers the right and lower sides of the two cursors, where the
        // stretched pictures' filtering blends them: their places are their left and top edges.
        auto expectScaled = [&](const char* what, const Box& got, const Box& at640, bool whole) {
            SCOPED_TRACE(what);
            EXPECT_NEAR(got.left, at640.left * sx, 2.0 + sx);
            EXPECT_NEAR(got.top, at640.top * sy, 2.0 + sy);
            if (!whole) return;
            EXPECT_NEAR(got.right, at640.right * sx, 2.0 + sx);
            EXPECT_NEAR(got.bottom, at640.bottom * sy, 2.0 + sy);
        };
        expectScaled("radar sphere", p.sphere, reference.sphere, true);
        expectScaled("scroll bar", p.rail, reference.rail, true);
        expectScaled("selected unit's frame", p.selection, reference.selection, false);
        expectScaled("command unit's cursor", p.command, reference.command, false);
        // Inside the radar's stretched box, whose left edge is at 517 of the layout.
        EXPECT_GT(p.sphere.left, 517.0 * sx);
        EXPECT_GT(p.sphere.top, 41.0 * sy);
    }
}

// The player flies his own fighter (the simulator's copy of the stage): M begins an attack, C
// shows the whole field and a click on the escort fighter gives the order. The escort is then
// the locked target and the four lock brackets frame it: the layout's orange corners, within a
// dozen pixels of the escort's point and nowhere else, where the frame before the click has
// none. The escort's point comes from battle_run's state report of a first run of the same
// input. Keeps battle-lock.png.
TEST(BattleRunRender, LockBracketsFrameTheLockedTarget) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::string program = VR_BATTLE_RUN;
    const std::string bin = program.substr(0, program.rfind('/') + 1);
    const std::string stage =
        "'" + bin + "dat/slg/stage32/mp12_3_4.tbl' '" + bin + "' --player 1";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string opening = "30 key ESCAPE\n170 key M\n180 key C\n";
    const std::string find = (shots / "lock-find.script").string();
    std::ofstream(find) << opening;
    int status = -1;
    const std::string first =
        RunBattle(stage + " --frames 240 --input '" + find + "' --state 239", &status);
    ASSERT_EQ(status, 0) << first;
    const auto states = ParseStates(first);
    ASSERT_EQ(states.count(239), 1u) << first;
    ASSERT_EQ(states.at(239).units.count(0x2002), 1u) << first;
    const int x = int(std::lround(states.at(239).units.at(0x2002).first));
    const int y = int(std::lround(states.at(239).units.at(0x2002).second));
    const std::string lock = (shots / "lock.script").string();
    std::ofstream(lock) << opening << "240 move " << x << " " << y << "\n250 ldown " << x << " "
                        << y << "\n252 lup " << x << " " << y << "\n";
    const std::string before = (shots / "lock-before.png").string();
    const std::string picture = (shots / "battle-lock.png").string();
    std::filesystem::remove(before);
    std::filesystem::remove(picture);
    const std::string out = RunBattle(stage + " --device gl --frames 271 --input '" + lock +
                                          "' --screenshot 245:" + before + " --screenshot 270:" +
                                          picture,
                                      &status);
    ASSERT_EQ(status, 0) << out;
    auto orange = [](int r, int g, int b) { return r >= 200 && g >= 90 && g <= 170 && b <= 80; };
    for (const auto& [file, framed] : {std::pair{before, false}, std::pair{picture, true}}) {
        SCOPED_TRACE(file);
        png_uint_32 width = 0, height = 0;
        const std::vector<png_byte> rgb = ReadPng(file, &width, &height);
        ASSERT_FALSE(rgb.empty());
        ASSERT_EQ(width, 640u);
        const Box near = Bounds(rgb, width, x - 12, y - 12, x + 13, y + 13, orange);
        const Box all = Bounds(rgb, width, 0, 0, int(width), int(height), orange);
        std::printf("%s: brackets %s of %s\n", file.c_str(), Describe(near).c_str(),
                    Describe(all).c_str());
        EXPECT_EQ(all.count, near.count);
        if (!framed) {
            EXPECT_EQ(near.count, 0u);
            continue;
        }
        // Four corners of two-pixel lines around the point.
        EXPECT_GT(near.count, 30u);
        EXPECT_NEAR((near.left + near.right) / 2.0, x, 2.0);
        EXPECT_NEAR((near.top + near.bottom) / 2.0, y, 2.0);
        EXPECT_GE(near.right - near.left, 14);
        EXPECT_GE(near.bottom - near.top, 14);
    }
}

// The pictures of one battle_run at a battle screen size, taken at the given frames.
std::vector<std::vector<png_byte>> RunFrames(const std::string& size, const std::string& script,
                                             const std::vector<int>& frames, const std::string& tag,
                                             png_uint_32* width, png_uint_32* height) {
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    std::filesystem::create_directories(shots);
    const std::string input = (shots / (tag + "-" + size + ".script")).string();
    std::ofstream(input) << script;
    std::string arguments = "--demo --device gl --size " + size + " --frames " +
                            std::to_string(frames.back() + 1) + " --input '" + input + "'";
    std::vector<std::string> files;
    for (int f : frames) {
        files.push_back((shots / (tag + "-" + size + "-" + std::to_string(f) + ".png")).string());
        std::filesystem::remove(files.back());
        arguments += " --screenshot " + std::to_string(f) + ":" + files.back();
    }
    int status = -1;
    const std::string out = RunBattle(arguments, &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::vector<png_byte>> pictures;
    for (const std::string& f : files) pictures.push_back(ReadPng(f, width, height));
    return pictures;
}

// The right-click order menu and the map window on battle screens larger than 640 x 480, given
// through the battle's own input as the window's handlers give it. The menu opens at the pointer
// (its entries' fill, which the frame before the right-click does not have there, starts at the
// pointer) and whole on the screen, as tall as its eight entries are at 640 x 480 times the
// scale, also when it is opened near the bottom right corner, where it must move up and left to
// fit. Escape cancels it; then the map window's square is where the 640 x 480 layout has it
// times the scale, left of the text lines, and a click on its close button closes it. The
// opening scene's face picture keeps its place on the upper band too. Keeps the 1024 x 768 menu
// and map window as battle-order-menu-1024x768.png and battle-map-1024x768.png.
// Each screen size is a test of its own, so that the sizes run side by side; a larger size draws
// the 640 x 480 pictures it is measured against itself, under names of its own.

// The opening scene's speaker: the face picture's blue ground on the upper band.
void FindOpeningFace(int w, int h, const std::string& tag, Box* face) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    SCOPED_TRACE(size);
    png_uint_32 width = 0, height = 0;
    const auto pictures = RunFrames(size, "", {180}, tag, &width, &height);
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_FALSE(pictures[0].empty());
    *face = Bounds(pictures[0], width, 0, 0, w / 4, h / 3,
                   [](int r, int g, int b) { return Near(r, g, b, 64, 96, 160, 12); });
    std::printf("%s: face %s\n", size.c_str(), Describe(*face).c_str());
    ASSERT_GT(face->count, 500u);
}

struct MenuCase {
    int w, h, bx, by;  // the screen, and the pointer in the 640 x 480 layout
    bool map;          // the map window too, after the menu
};

// One menu case; the 640 x 480 case with the pointer at 300, 100 sets *menuHeight640, which the
// others are measured against. `tag` names its pictures.
void CheckMenuCase(const MenuCase& c, const std::string& tag, int* menuHeight640) {
    // The menu's entries are filled in the HUD's dark blue; the map square in its own.
    const auto entryFill = [](int r, int g, int b) { return Near(r, g, b, 32, 56, 80, 5); };
    const auto mapFill = [](int r, int g, int b) { return Near(r, g, b, 0, 16, 64, 6); };
    const int w = c.w, h = c.h;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const double sx = w / 640.0, sy = h / 480.0;
    const int px = int(c.bx * sx), py = int(c.by * sy);
    const std::string xy = std::to_string(px) + " " + std::to_string(py);
    SCOPED_TRACE(size + ", pointer " + xy);
    // Past the opening scene, F3 holds the camera and 1 takes the first fighter; the right
    // click opens its order menu at the pointer, Escape cancels it, O opens the map window
    // and a click on its close button (the layout's 482, 100 .. 502, 116) closes it within
    // the window's 0.6 s.
    std::string script = "30 key ESCAPE\n200 key F3\n220 key 1\n240 move " + xy + "\n250 rdown " +
                         xy + "\n252 rup " + xy + "\n";
    std::vector<int> frames = {249, 265};
    if (c.map) {
        const std::string close =
            std::to_string(int(492 * sx)) + " " + std::to_string(int(107 * sy));
        script += "270 key ESCAPE\n290 key O\n330 move " + close + "\n340 ldown " + close +
                  "\n342 lup " + close + "\n";
        frames.push_back(335);
        frames.push_back(420);
    }
    png_uint_32 width = 0, height = 0;
    const auto pictures = RunFrames(size, script, frames, tag, &width, &height);
    ASSERT_EQ(pictures.size(), frames.size());
    for (const auto& p : pictures) ASSERT_FALSE(p.empty());
    ASSERT_EQ(int(width), w);
    const auto& before = pictures[0];
    const auto& after = pictures[1];
    // Around the pointer, as far as the menu can reach: the camera panel below, which the held
    // battle dims into the same fill, stays out of reach of a menu opened higher up.
    Box menu;
    const int y0 = std::max(0, py - int(300 * sy)), y1 = std::min(h, py + int(300 * sy));
    const int x0 = std::max(0, px - int(260 * sx)), x1 = std::min(w, px + int(260 * sx));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const size_t i = (size_t(y) * width + size_t(x)) * 3;
            if (!entryFill(after[i], after[i + 1], after[i + 2])) continue;
            if (std::abs(int(after[i]) - int(before[i])) +
                    std::abs(int(after[i + 1]) - int(before[i + 1])) +
                    std::abs(int(after[i + 2]) - int(before[i + 2])) <
                24)
                continue;
            menu.left = std::min(menu.left, x);
            menu.top = std::min(menu.top, y);
            menu.right = std::max(menu.right, x);
            menu.bottom = std::max(menu.bottom, y);
            ++menu.count;
        }
    SCOPED_TRACE("menu " + Describe(menu));
    std::printf("%s: order menu at pointer %s: %s\n", size.c_str(), xy.c_str(),
                Describe(menu).c_str());
    ASSERT_GT(menu.count, size_t(4000 * sx * sy));
    EXPECT_GE(menu.left, 0);
    EXPECT_GE(menu.top, 0);
    EXPECT_LT(menu.right, w - 1);
    EXPECT_LT(menu.bottom, h - 1);
    if (c.bx == 300) {
        // Opened where there is room: its corner at the pointer.
        EXPECT_NEAR(menu.left, px, 6 * sx);
        EXPECT_NEAR(menu.top, py, 8 * sy);
        if (w == 640) *menuHeight640 = menu.bottom - menu.top;
    } else {
        // Near the corner: moved up and left onto the screen.
        EXPECT_LT(menu.top, py);
        EXPECT_LE(menu.left, px);
    }
    ASSERT_GT(*menuHeight640, 0);
    EXPECT_NEAR(menu.bottom - menu.top, *menuHeight640 * sy, 3 + 2 * sy);
    if (!c.map) return;

    const Box square = Bounds(pictures[2], width, 0, 0, w, h, mapFill);
    SCOPED_TRACE("map square " + Describe(square));
    std::printf("%s: map square %s\n", size.c_str(), Describe(square).c_str());
    ASSERT_GT(square.count, size_t(50000 * sx * sy));
    EXPECT_NEAR(square.left, 29 * sx, 2 + sx);
    EXPECT_NEAR(square.top, 104 * sy, 2 + sy);
    EXPECT_NEAR(square.right, 319 * sx, 2 + sx);
    EXPECT_NEAR(square.bottom, 394 * sy, 2 + sy);
    EXPECT_LT(square.right, 354 * sx);  // the text lines' left edge
    EXPECT_LT(CountPixels(pictures[3], width, 0, 0, w, h,
                          [&](int r, int g, int b) { return mapFill(r, g, b); }),
              size_t(200))
        << "the close button did not close the map window";
    if (w == 1024) {
        // Kept for the notes: the menu opened at the pointer and the open map window.
        const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
        const auto keep = [&](int frame, const char* name) {
            std::filesystem::copy_file(shots / (tag + "-" + size + "-" + std::to_string(frame) + ".png"),
                                       shots / name, std::filesystem::copy_options::overwrite_existing);
        };
        keep(265, "battle-order-menu-1024x768.png");
        keep(335, "battle-map-1024x768.png");
    }
}

// The radar's box, found by its outline (the layout's light blue edge): the columns and rows of
// the upper right quarter that hold a long run of edge pixels, which the buttons' short outlines
// never do.
Box RadarBox(const std::vector<png_byte>& rgb, png_uint_32 width, png_uint_32 height) {
    const int w = int(width), h = int(height);
    auto edge = [&](int x, int y) {
        const png_byte* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
        return Near(p[0], p[1], p[2], 96, 192, 255, 40);
    };
    Box box;
    for (int x = w / 2; x < w; ++x) {
        int n = 0;
        for (int y = 0; y < h / 2; ++y) n += edge(x, y) ? 1 : 0;
        if (n < 90) continue;
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
    }
    for (int y = 0; y < h / 2; ++y) {
        int n = 0;
        for (int x = w / 2; x < w; ++x) n += edge(x, y) ? 1 : 0;
        if (n < 100) continue;
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
    }
    return box;
}

// The open radar on every battle screen the configuration offers: on 640 x 480 and 1024 x 768 the
// layout stretched with the back buffer, on 1280 x 960 (twice the base size) the large picture
// set at its own size, with the sphere's square of 208 client pixels at 221 from the right edge
// and 49 from the top. At each size the sphere (its pure blue rings and axes), both buttons
// (their dark blue fill, which the box's own fill would dim where a button lay under it) and the
// range readout (its dim cyan digits) lie inside the box's outline. Keeps the 1280 x 960 radar
// as battle-radar-1280x960.png.
TEST(BattleRunRender, RadarSphereButtonsAndReadoutLieInItsBoxOnEveryScreen) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const std::filesystem::path shots = std::filesystem::path(VR_BUILD_DIR) / "shots";
    for (const auto& [w, h] : {std::pair{640, 480}, std::pair{1024, 768}, std::pair{1280, 960}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SCOPED_TRACE(size);
        // Past the opening scene, which opens the radar (open by frame 200).
        png_uint_32 width = 0, height = 0;
        const auto pictures =
            RunFrames(size, "30 key ESCAPE\n", {220}, "radar-box", &width, &height);
        ASSERT_EQ(pictures.size(), 1u);
        const auto& rgb = pictures[0];
        ASSERT_FALSE(rgb.empty());
        ASSERT_EQ(int(width), w);
        ASSERT_EQ(int(height), h);
        const Box box = RadarBox(rgb, width, height);
        const Box sphere = Bounds(rgb, width, w / 2, 0, w, h / 2, [](int r, int g, int b) {
            return b >= 200 && g < 100 && r < 110;
        });
        // The fill where it is whole, a 2 x 2 block of it: the box's filtered outline blends a
        // stray pixel of that colour here and there.
        const auto fill = [&](int x, int y) {
            const png_byte* p = &rgb[(size_t(y) * width + size_t(x)) * 3];
            return Near(p[0], p[1], p[2], 32, 56, 80, 6);
        };
        Box buttons;
        for (int y = 0; y + 1 < h / 2; ++y) {
            for (int x = w / 2; x + 1 < w; ++x) {
                if (!fill(x, y) || !fill(x + 1, y) || !fill(x, y + 1) || !fill(x + 1, y + 1)) {
                    continue;
                }
                buttons.left = std::min(buttons.left, x);
                buttons.top = std::min(buttons.top, y);
                buttons.right = std::max(buttons.right, x + 1);
                buttons.bottom = std::max(buttons.bottom, y + 1);
                ++buttons.count;
            }
        }
        const Box readout = Bounds(rgb, width, w / 2, 0, w, h / 2, [](int r, int g, int b) {
            return r < 16 && g >= 50 && b >= 60 && b < 180 && b - g <= 48;
        });
        std::printf("%s: radar box %s; sphere %s; buttons %s; readout %s\n", size.c_str(),
                    Describe(box).c_str(), Describe(sphere).c_str(), Describe(buttons).c_str(),
                    Describe(readout).c_str());
        SCOPED_TRACE("box " + Describe(box) + "; sphere " + Describe(sphere) + "; buttons " +
                     Describe(buttons) + "; readout " + Describe(readout));
        ASSERT_GE(box.left, 0);
        ASSERT_GE(box.top, 0);
        ASSERT_GT(sphere.count, 200u);
        ASSERT_GT(readout.count, 4u);
        // Two buttons of the layout's 20 x 20 (or the large set's 40 x 40), both on top.
        ASSERT_GT(buttons.count, size_t(200.0 * w / 640.0 * h / 480.0));
        for (const auto& [what, b] : {std::pair{"sphere", sphere}, std::pair{"buttons", buttons},
                                      std::pair{"readout", readout}}) {
            SCOPED_TRACE(what);
            EXPECT_GT(b.left, box.left);
            EXPECT_LT(b.right, box.right);
            EXPECT_GT(b.top, box.top);
            EXPECT_LT(b.bottom, box.bottom);
        }
        if (w == 1280) {
            // The sphere's square: the rings reach its sides and its top, the lines drawn in it.
            EXPECT_GE(sphere.left, 1059);
            EXPECT_LE(sphere.right, 1267);
            EXPECT_GE(sphere.top, 49);
            EXPECT_LE(sphere.bottom, 257);
            EXPECT_NEAR((sphere.left + sphere.right) / 2.0, 1163.0, 8.0);
            EXPECT_GT(sphere.right - sphere.left, 150);
            std::filesystem::copy_file(shots / ("radar-box-" + size + "-220.png"),
                                       shots / "battle-radar-1280x960.png",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

struct BattleScreen {
    int w, h;
};
void PrintTo(const BattleScreen& s, std::ostream* os) { *os << s.w << "x" << s.h; }

class BattleRunRenderScreen : public ::testing::TestWithParam<BattleScreen> {};

TEST_P(BattleRunRenderScreen, OrderMenuAndMapWindowFitTheScreen) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under xvfb-run (label render)";
    const int w = GetParam().w, h = GetParam().h;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The 640 x 480 pictures a larger screen is measured against carry its size in their names,
    // apart from those of the 640 x 480 test running beside it.
    const std::string reference = w == 640 ? "" : "-for-" + size;

    // The face picture's blue ground stands where the 640 x 480 one does times the scale (it sat
    // lower by the band's height times the scale less one); 800 x 600 is not measured.
    if (w != 800) {
        Box face640;
        ASSERT_NO_FATAL_FAILURE(FindOpeningFace(640, 480, "opening-face" + reference, &face640));
        if (w != 640) {
            Box face;
            ASSERT_NO_FATAL_FAILURE(FindOpeningFace(w, h, "opening-face", &face));
            const double sx = w / 640.0, sy = h / 480.0;
            EXPECT_NEAR(face.left, face640.left * sx, 2 + sx) << Describe(face);
            EXPECT_NEAR(face.top, face640.top * sy, 2 + sy) << Describe(face);
            EXPECT_NEAR(face.bottom, face640.bottom * sy, 2 + sy) << Describe(face);
        }
    }

    int menuHeight640 = 0;
    ASSERT_NO_FATAL_FAILURE(
        CheckMenuCase(MenuCase{640, 480, 300, 100, false}, "order-menu" + reference, &menuHeight640));
    if (w == 640) return;
    // Where there is room, with the map window after the menu; and near the corner.
    ASSERT_NO_FATAL_FAILURE(
        CheckMenuCase(MenuCase{w, h, 300, 100, true}, "hud-windows", &menuHeight640));
    ASSERT_NO_FATAL_FAILURE(
        CheckMenuCase(MenuCase{w, h, 600, 440, false}, "order-menu", &menuHeight640));
}

INSTANTIATE_TEST_SUITE_P(Sizes, BattleRunRenderScreen,
                         ::testing::Values(BattleScreen{640, 480}, BattleScreen{800, 600},
                                           BattleScreen{1024, 768}),
                         [](const ::testing::TestParamInfo<BattleScreen>& screen) {
                             return std::to_string(screen.param.w) + "x" + std::to_string(screen.param.h);
                         });

}  // namespace
