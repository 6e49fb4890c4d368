#include <gtest/gtest.h>

#include <string>

#include "game/battle/hud/MapWindow.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

TEST(MapWindowMarkers, PlacedOnTheMapSquare) {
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

TEST(MapWindowMarkers, TurnFollowsTheHeading) {
    EXPECT_FLOAT_EQ(MapMarkerTurn(0.0f, 1.0f), 0.0f);
    EXPECT_FLOAT_EQ(MapMarkerTurn(0.0f, -1.0f), 3.14159265f);  // straight down: a half turn
    EXPECT_FLOAT_EQ(MapMarkerTurn(1.0f, 0.0f), 1.5707964f);
}

class MapWindowTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        world_->fieldWidth = 40000;
        world_->fieldDepth = 30000;
        map_ = MapWindow::Create(world_.get());
        ASSERT_NE(map_, nullptr);
        world_->mapWindow = map_->handle;
    }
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
    for (int i = 0; i < 8; ++i) map_->Update(0.1f);
    EXPECT_EQ(map_->open, 0u);
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 0u);
    EXPECT_EQ(sound_.Count("effect 2"), 1u);
}

TEST_F(MapWindowTest, OpenRefusedDuringTheEnding) {
    world_->ending = 1;
    EXPECT_EQ(map_->Open(), 0u);
    EXPECT_EQ(map_->open, 0u);
}

}  // namespace
}  // namespace kivo::game::test
