/*
 * Checks the battle map window from three sides: the free functions that turn field coordinates
 * into screen points, the window's life from opening to closing, and the primitives it builds from
 * the stage's geometry. The functions are tested on tables of numbers without a world. The two
 * fixtures start a world, set the screen scale and the field's extents, and only then create the
 * window, whose handle they store in the world. Closing takes time, so the tests that close the
 * window cancel it first and run several updates before they read its state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/MapWindow.h"
#include "game/screens/SlgScreenScale.h"
#include "platform/gdi/WinGdi.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

TEST(MapWindowMarkers, PlacedOnTheMapSquare) {
    // The field's full width and depth each span 290 pixels around the centre (170, 245), with +z
    // going up. For x = 20000 of 40000 the offset is 20000 / 40000 x 290 = 145, which gives 315;
    // for z = 15000 of 30000, y is 245 - 145 = 100. The z = -7500 row lands near 317.5 and must
    // come out as 317, so the fraction is dropped. An extent of 0 gives the centre.
    const struct {
        float x, z;
        uint32_t w, d;
        int32_t mx, my;
    } cases[] = {{0.0f, 0.0f, 40000, 30000, 170, 245},      {20000.0f, 0.0f, 40000, 30000, 315, 245},
                 {-20000.0f, 15000.0f, 40000, 30000, 25, 100}, {0.0f, -7500.0f, 40001, 30001, 170, 317},
                 {5.0f, 5.0f, 0, 0, 170, 245}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        const MapMarkerPoint p = MapMarkerAt(c.x, c.z, c.w, c.d);
        EXPECT_EQ(p.x, c.mx);
        EXPECT_EQ(p.y, c.my);
    }
}

TEST(MapWindowMarkers, TurnTakesThePicturesDirectionOntoTheHeading) {
    // The turn maps (0, 1, 0) onto (x, -z, 0); only the heading (0, -1, 0) - a unit facing +z -
    // has no such rotation and takes the half turn.
    const struct {
        float x, z, turn;
    } cases[] = {{0.0f, -1.0f, 0.0f},        {0.0f, 1.0f, 3.14159265f},   {0.0f, 5.0f, 3.14159265f},
                 {1.0f, 0.0f, -1.5707964f},  {-1.0f, 0.0f, 1.5707964f},   {0.0f, 0.0f, 0.0f},
                 {1.0f, -1.0f, -0.7853982f}, {-1.0f, 1.0f, 2.3561945f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        const float turn = MapMarkerTurn(c.x, c.z);
        EXPECT_NEAR(turn, c.turn, 1e-5f);
        // A zero heading has no length to divide by, so only its table value of 0 is checked.
        if (c.x == 0.0f && c.z == 0.0f) continue;
        // The turned reference direction points along the heading on the screen.
        const float len = std::hypot(c.x, c.z);
        // For the heading (1, 0) the turn is -pi/2: -sin gives 1, which is x / len, and cos gives
        // 0, which is -z / len.
        EXPECT_NEAR(-std::sin(turn), c.x / len, 1e-5f);
        EXPECT_NEAR(std::cos(turn), -c.z / len, 1e-5f);
    }
}

TEST(MapWindowGeometry, PlacedOnTheMapSquareByExactHalves) {
    // The centre here is (174, 249), 4 pixels right of and below the marker point of the same
    // place, and fractions are kept. In the row with extent 1, z = -0.5 is half the field, so y is
    // 249 + 145 = 394.
    const struct {
        float x, z;
        uint32_t w, d;
        float mx, my;
    } cases[] = {{0.0f, 0.0f, 40000, 30000, 174.0f, 249.0f},
                 {20000.0f, 0.0f, 40000, 30000, 319.0f, 249.0f},
                 {-20000.0f, 15000.0f, 40000, 30000, 29.0f, 104.0f},
                 {0.0f, -0.5f, 1, 1, 174.0f, 394.0f},  // an odd extent is not halved as an integer
                 {5.0f, 5.0f, 0, 0, 174.0f, 249.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.z));
        const MapPoint p = MapGeometryAt(c.x, c.z, c.w, c.d);
        EXPECT_FLOAT_EQ(p.x, c.mx);
        EXPECT_FLOAT_EQ(p.y, c.my);
    }
}

class MapWindowTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        // A fatal assertion inside StartWorld returns only from that function, so SetUp must look
        // for it here and stop before it uses world_.
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        world_->fieldWidth = 40000;
        world_->fieldDepth = 30000;
        map_ = MapWindow::Create(world_.get());
        ASSERT_NE(map_, nullptr);
        // The order and escape tests call the world and not map_, so the world has to hold this
        // handle.
        world_->mapWindow = map_->handle;
    }
    // Puts a unit on the ground at (x, z). Ids come from ++lastId_, so no two units of a test
    // share one; an hp of 0 makes a dead unit.
    SlgUnit* UnitAt(uint8_t kind, float x, float z, uint32_t hp = 10) {
        SlgUnit* u = MakeUnit(world_.get(), kind, ++lastId_, 0x1001);
        EXPECT_NE(u, nullptr);
        u->position = Vec3(x, 0.0f, z);
        u->hitPoints = hp;
        return u;
    }
    MapWindow* map_ = nullptr;
    uint16_t lastId_ = 0;
};

TEST_F(MapWindowTest, MarksLivingUnitsAtTheirPlaces) {
    UnitAt(0x40, 0.0f, 0.0f);
    UnitAt(0x50, 20000.0f, 0.0f);
    UnitAt(0x60, 0.0f, 0.0f, 0);   // dead: no marker
    UnitAt(0x80, 100.0f, 100.0f);  // group 8 without the flag: no marker, no slot
    SlgUnit* flagged = UnitAt(0x80, 0.0f, 15000.0f);
    flagged->stateFlags = 0x100;
    ASSERT_EQ(map_->Open(), 1u);
    // Five units are made and three are marked. Markers are packed without gaps: the flagged unit
    // is the fifth made but takes index 2, and its z = 15000 gives y = 245 - 145 = 100.
    ASSERT_EQ(map_->markerCount, 3u);
    EXPECT_EQ(map_->markerPoints[0].x, 170);
    EXPECT_EQ(map_->markerPoints[0].y, 245);
    EXPECT_EQ(map_->markerPoints[1].x, 315);
    EXPECT_EQ(map_->markerPoints[2].y, 100);
}

TEST_F(MapWindowTest, MapOrderOpensItAndTimeStopsUntilItCloses) {
    UnitAt(0x40, 0.0f, 0.0f);
    world_->IssueOrder(10);
    EXPECT_EQ(map_->open, 1u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 1u);
    map_->Update(0.1f);
    EXPECT_TRUE(SameObject(world_->hudFocus, map_->handle));
    EXPECT_EQ(world_->hudFocusMode, 511u);
    world_->IssueOrder(10);  // no second open while it shows
    EXPECT_EQ(world_->OnEscape(), 1u);
    // Eight updates of 0.1 s give the close 0.8 s to finish; open and the stopped time are read
    // only after that.
    for (int i = 0; i < 8; ++i) map_->Update(0.1f);
    EXPECT_EQ(map_->open, 0u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 0u);
    // The count covers the whole run, both orders and the close, so a sound repeated by the second
    // order would fail here.
    EXPECT_EQ(sound_.Count("effect 2"), 1u);
}

// A field whose footprint is one triangle, with two walls and a goal area of one side.
class MapWindowGeometryTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        world_->fieldWidth = 40000;
        world_->fieldDepth = 40000;
        world_->footprint.vertices = {Vec3(0, 0, 0), Vec3(20000, 0, 0), Vec3(0, 0, 20000)};
        world_->footprint.triangles = {{0, 1, 2}};
        world_->walls.vertices = {Vec3(-20000, 0, -20000), Vec3(-20000, 900, -20000),
                                  Vec3(20000, 900, -20000), Vec3(20000, 0, -20000),
                                  Vec3(20000, 900, 20000)};
        // The first and third corners of the second quad are vertices 3 and 4, so its line runs
        // along the right edge from z = -20000 to z = 20000. The heights of 900 play no part,
        // since a map point is made from x and z alone.
        world_->walls.quads = {{0, 1, 2, 3}, {3, 2, 4, 1}};
        world_->goalArea.vertices = {Vec3(-2000, 0, 0), Vec3(-2000, 50, 0), Vec3(2000, 50, 0)};
        // Index 0 fills the fourth corner as well; the line needs only the first and third,
        // vertices 0 and 2, which lie at x = -2000 and x = 2000.
        world_->goalArea.quads = {{0, 1, 2, 0}};
    }
    MapWindow* Create() {
        MapWindow* map = MapWindow::Create(world_.get());
        EXPECT_NE(map, nullptr);
        if (map != nullptr) world_->mapWindow = map->handle;
        return map;
    }
    // The base-coordinate points of a primitive object (the test runs at scale 1).
    std::vector<MapPoint> Points(void* object) {
        unsigned n = 0;
        D3DPRIMITIVETYPE type{};
        std::vector<MapPoint> out;
        // A failed lookup gives an empty vector, which is why callers assert the size before they
        // index the result.
        if (man_->GetPrimeInfo(object, &n, &type) != 0) return out;
        // A second argument of 1 locks the vertices and 0 unlocks them, so the points are copied
        // out between the two calls.
        tagVSprite* v = man_->LockPrimeVertex(object, 1, 0);
        for (unsigned i = 0; v != nullptr && i < n; ++i) out.push_back(MapPoint{v[i].x, v[i].y});
        man_->LockPrimeVertex(object, 0, 0);
        return out;
    }
};

TEST_F(MapWindowGeometryTest, BuildsFootprintWallsAndGoalAtFixedPriorities) {
    MapWindow* map = Create();
    ASSERT_NE(map, nullptr);
    // The counts follow from the stage in SetUp: one triangle gives 3 vertices, two walls with two
    // ends each give 4, and the single goal side gives 2. The priorities rise by one from the fill
    // to the goal line, which fixes the order of the four parts.
    const struct {
        void* object;
        unsigned vertices;
        D3DPRIMITIVETYPE type;
        unsigned long priority;
    } parts[] = {{map->mapFill, 4, D3DPT_TRIANGLESTRIP, 53248},
                 {map->mapMesh, 3, D3DPT_TRIANGLELIST, 53249},
                 {map->mapLines, 4, D3DPT_LINELIST, 53250},
                 {map->mapLines2, 2, D3DPT_LINELIST, 53251}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.priority);
        ASSERT_NE(p.object, nullptr);
        unsigned n = 0;
        D3DPRIMITIVETYPE type{};
        ASSERT_EQ(man_->GetPrimeInfo(p.object, &n, &type), 0u);
        EXPECT_EQ(n, p.vertices);
        EXPECT_EQ(type, p.type);
        EXPECT_EQ(man_->GetPriority(p.object), p.priority);
        EXPECT_EQ(man_->IsShow(p.object), 0);  // hidden until the window opens
    }
    const auto mesh = Points(map->mapMesh);
    ASSERT_EQ(mesh.size(), 3u);
    // Half the extent of 40000 is 145 pixels, so the corners (0, 0), (20000, 0) and (0, 20000)
    // land on (174, 249), (319, 249) and (174, 104).
    EXPECT_FLOAT_EQ(mesh[0].x, 174.0f);
    EXPECT_FLOAT_EQ(mesh[1].x, 319.0f);
    EXPECT_FLOAT_EQ(mesh[2].y, 104.0f);
    // Each wall is drawn along its first and third corners: its line on the ground.
    const auto walls = Points(map->mapLines);
    ASSERT_EQ(walls.size(), 4u);
    // The first wall runs from (-20000, -20000) to (20000, -20000), the lower edge at y = 249 +
    // 145 = 394. The last point is the far end of the second wall at z = 20000, so its y is 249 -
    // 145 = 104.
    EXPECT_FLOAT_EQ(walls[0].x, 29.0f);
    EXPECT_FLOAT_EQ(walls[0].y, 394.0f);
    EXPECT_FLOAT_EQ(walls[1].x, 319.0f);
    EXPECT_FLOAT_EQ(walls[1].y, 394.0f);
    EXPECT_FLOAT_EQ(walls[3].y, 104.0f);
}

TEST_F(MapWindowGeometryTest, GeometryShowsWhileOpenUnderTheMarkers) {
    SlgUnit* u = MakeUnit(world_.get(), 0x40, 1, 0x1001);
    ASSERT_NE(u, nullptr);
    u->hitPoints = 10;
    // The comparison of priorities below needs a real marker object, so a picture for it is
    // registered before the window is created.
    layout_.paths[{"MapInfo", 5}] = WritePicture("mark.tpc", 9, 9);
    MapWindow* map = Create();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->Open(), 1u);
    for (void* g : {map->mapFill, map->mapMesh, map->mapLines, map->mapLines2}) {
        EXPECT_EQ(man_->IsShow(g), 1);
    }
    ASSERT_EQ(map->markerCount, 1u);
    ASSERT_NE(map->markers[0], nullptr);
    // The goal line has the highest priority of the four parts, so a marker above it is above the
    // whole map drawing.
    EXPECT_GT(man_->GetPriority(map->markers[0]), man_->GetPriority(map->mapLines2));
    map->OnCancel();
    for (int i = 0; i < 8; ++i) map->Update(0.1f);
    ASSERT_EQ(map->open, 0u);
    for (void* g : {map->mapFill, map->mapMesh, map->mapLines, map->mapLines2}) {
        EXPECT_EQ(man_->IsShow(g), 0);
    }
}

TEST_F(MapWindowGeometryTest, MissingOrBrokenGeometryIsLeftOut) {
    world_->goalArea = QuadMesh{};               // a stage without a goal area
    world_->footprint.triangles = {{0, 1, 7}};  // an index beyond the vertices
    MapWindow* map = Create();
    ASSERT_NE(map, nullptr);
    // Each part is left out on its own: the empty goal area and the bad index 7, with only three
    // vertices to point at, leave null objects, while the intact walls are still built and the
    // window still opens.
    EXPECT_EQ(map->mapLines2, nullptr);
    EXPECT_EQ(map->mapMesh, nullptr);
    EXPECT_NE(map->mapLines, nullptr);
    EXPECT_EQ(map->Open(), 1u);
}

TEST_F(MapWindowTest, OpenRefusedDuringTheEnding) {
    // The window already exists when the ending is set, so it is Open that refuses here and not
    // Create.
    world_->ending = 1;
    EXPECT_EQ(map_->Open(), 0u);
    EXPECT_EQ(map_->open, 0u);
}

// The nine lines are set in the stage's small face at their rows right of the map square, and
// the font selected before (the small one as the loader leaves it, or another) and the smoothing
// are as before afterwards: the radio lines, reset later in the selected font, keep their face.
TEST_F(MapWindowTest, TextsInTheSmallFaceAtTheirRowsAndTheFontGivenBack) {
    HFONT large = CreateFontA(20, 0, 0, 0, 1000, 0, 0, 0, SHIFTJIS_CHARSET, 2, 1, 2, 1, "Sans");
    HFONT small = CreateFontA(12, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 2, 1, 2, 1, "Sans");
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    world_->stageFonts = {large, small};
    for (size_t i = 0; i < 9; ++i) {
        std::snprintf(world_->stage.mapTexts[i].data(), world_->stage.mapTexts[i].size(),
                      "Line %zu of the stage", i);
    }
    // The height of a line of text in the selected font.
    auto height = [&]() {
        // A throwaway text takes the font selected at that moment, so its height also tells which
        // font the window has left selected.
        void* text = man_->CreateTextObj("Line 0 of the stage", 0, 0, 0);
        RECT r{};
        EXPECT_NE(man_->GetRect(text, &r, 0), 0);
        man_->CloseGObj(text);
        return r.bottom - r.top;
    };
    (void)man_->SetFont(large);
    const LONG largeHeight = height();
    (void)man_->SetFont(small);
    const LONG smallHeight = height();
    // If both faces had the same height, the checks below could not tell them apart.
    ASSERT_LT(smallHeight, largeHeight);

    // The rows are 24 pixels apart in a block of five and a block of four, with a step of 85 from
    // 195 to 280 between the blocks.
    const int tops[9] = {99, 123, 147, 171, 195, 280, 304, 328, 352};
    // The large face comes second so that it is the one still selected after the loop, which the
    // cleanup at the end relies on.
    for (const auto& [name, selected, selectedHeight] :
         {std::tuple{"the loader's small face", small, smallHeight},
          std::tuple{"the large face", large, largeHeight}}) {
        SCOPED_TRACE(name);
        (void)man_->SetFont(selected);
        ASSERT_EQ(map_->Open(), 1u);
        for (size_t i = 0; i < 9; ++i) {
            SCOPED_TRACE(i);
            void* text = map_->texts[i];
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(man_->IsShow(text), 1);
            RECT r{};
            ASSERT_NE(man_->GetRect(text, &r, 0), 0);
            EXPECT_EQ(r.left, 354);
            EXPECT_EQ(r.top, tops[i]);
            EXPECT_EQ(r.bottom - r.top, smallHeight);
        }
        EXPECT_EQ(man_->IsFontSmooth(), 0);
        EXPECT_EQ(height(), selectedHeight);
        map_->OnCancel();
        for (int i = 0; i < 8; ++i) map_->Update(0.1f);
        ASSERT_EQ(map_->open, 0u);
    }
    // The manager holds the large face now; the small one is the world's to delete.
    world_->stageFonts = {};
    DeleteObject(small);
}
}  // namespace
}  // namespace kivo::game::test
