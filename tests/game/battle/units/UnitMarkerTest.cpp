// Spawned fighters own a screen marker that they feed every frame; the marker finds its fighter
// and the fighter's target by handle, and goes when the fighter goes.
#include <gtest/gtest.h>

#include "UnitFixtures.h"
#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgOrder.h"

namespace kivo::game {

using test::kFrame;
using test::UnitEntry;

namespace {

class UnitMarkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->battleHeld = 0;
        world_->timeLeft = 600.0f;
        world_->endConditions = 0x01;
        world_->fieldWidth = 16000;
        world_->fieldDepth = 16000;
    }
    // The lookup goes by id, so each unit in a test needs its own. Returns null when the spawn is
    // refused.
    SlgUnit* Spawn(uint16_t id, uint16_t type, uint16_t side, const Vec3& at,
                   StageOrder order = StageOrder::kStandby, uint16_t target = 0xFFFF) {
        UnitEntry e(id, type, 1000, side, at, static_cast<uint8_t>(id));
        e.Flight(50.0f, 1.0f, 20.0f, 400.0f);
        e.unit.order = static_cast<uint32_t>(order);
        e.unit.targetId = target;
        if (world_->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        return world_->FindUnitById(id, true);
    }
    // Resolves the handle afresh on each call; a marker that is gone, or an object of another
    // class, comes back as null.
    FighterMarker* MarkerOf(const SlgUnit& unit) const {
        return dynamic_cast<FighterMarker*>(world_->GetObject(unit.markerHandle));
    }
    // Steps the whole world rather than one unit, because finished objects leave during world
    // updates.
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) world_->Update(kFrame);
    }
    std::unique_ptr<SlgWorld> world_;
};

// The marked types share the leading digit 1, 0x1021 included. The link is checked both ways: the
// unit's handle finds the marker, and the marker's owner handle names the unit.
TEST_F(UnitMarkerTest, FighterClassUnitsOwnOneMarker) {
    struct Case {
        uint16_t type;
        bool marked;
    } const cases[] = {{0x1000, true}, {0x1001, true}, {0x1021, true},
                       {0x2000, false}, {0x3000, false}, {0x8000, false}};
    uint16_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SlgUnit* unit = Spawn(id, c.type, 0x10, Vec3(100.0f * id, 0, 0));
        ++id;
        ASSERT_NE(unit, nullptr);
        FighterMarker* marker = MarkerOf(*unit);
        EXPECT_EQ(marker != nullptr, c.marked);
        if (marker != nullptr) {
            EXPECT_TRUE(SameObject(marker->ownerHandle, unit->handle));
            EXPECT_EQ(marker->kind, kFighterMarkerKind);
        }
    }
}

TEST_F(UnitMarkerTest, FighterFeedsItsMarkerEveryFrame) {
    SlgUnit* fighter = Spawn(1, 0x1001, 0x10, Vec3(0, 0, 0), StageOrder::kMove);
    ASSERT_NE(fighter, nullptr);
    fighter->waypoints[0] = Vec3(0, 0, 3000);
    fighter->waypointCount = 1;
    // The waypoint is written after the spawn, so the move has to be started once it is in place.
    fighter->StartInitialOrder();
    fighter->specialGauge = 2500;
    Run(30);
    FighterMarker* marker = MarkerOf(*fighter);
    ASSERT_NE(marker, nullptr);
    // A fighter still at z = 0 could match a marker point that was never fed, so the movement is
    // checked first.
    EXPECT_GT(fighter->position.z, 0.0f) << "the fighter should have moved";
    EXPECT_FLOAT_EQ(marker->markerPoint.z, fighter->position.z);
    EXPECT_FLOAT_EQ(marker->valueA, 2500.0f);
}

TEST_F(UnitMarkerTest, LockedTargetIsFollowedByHandleAndMayGo) {
    SlgUnit* hostile = Spawn(40, 0x2000, 0x00, Vec3(0, 0, 2000));
    ASSERT_NE(hostile, nullptr);
    SlgUnit* fighter = Spawn(1, 0x1001, 0x10, Vec3(0, 0, 0), StageOrder::kAttack, 40);
    ASSERT_NE(fighter, nullptr);
    Run(2);
    FighterMarker* marker = MarkerOf(*fighter);
    ASSERT_NE(marker, nullptr);
    ASSERT_TRUE(SameObject(marker->lockHandle, hostile->handle));
    // Copied while the hostile is alive; after the next Run its pointer must not be read, but the
    // handle can still be looked up.
    const SlgHandle hostileHandle = hostile->handle;
    hostile->finished = 1;
    Run(3);
    ASSERT_EQ(world_->GetObject(hostileHandle), nullptr);
    // The marker now names nothing alive and no longer takes a point from the gone unit.
    EXPECT_EQ(world_->GetObject(marker->lockHandle), nullptr);
    // The hostile stood at z = 2000, while five frames at 50 units/s carry the fighter only about
    // 4 units, so a point left over from the target would show clearly.
    EXPECT_FLOAT_EQ(marker->markerPoint.z, fighter->position.z);
}

TEST_F(UnitMarkerTest, MarkerGoesWithItsFighter) {
    // Another unit keeps the battle going once the fighter is gone.
    ASSERT_NE(Spawn(40, 0x2000, 0x00, Vec3(0, 0, 5000)), nullptr);
    SlgUnit* fighter = Spawn(1, 0x1001, 0x10, Vec3(0, 0, 0));
    ASSERT_NE(fighter, nullptr);
    const SlgHandle markerHandle = fighter->markerHandle;
    // Proves the marker existed, since a handle that never named anything would also pass the
    // final null check.
    ASSERT_NE(world_->GetObject(markerHandle), nullptr);
    fighter->finished = 1;
    Run(3);
    EXPECT_EQ(world_->GetObject(markerHandle), nullptr);
}

}  // namespace
}  // namespace kivo::game
