/*
 * Flies the player's unit by key bits, frame by frame, and checks its nose, speed, autopilot, lock
 * and special request; a last test checks how unit tallies become heroine results. The fixture
 * spawns unit 1 at the origin, and its Run helper writes the key mask into the world before each
 * update of the unit. The autopilot key acts on a fresh press only, and the lock and special tests
 * also run a key-free frame between presses. The autopilot lamp is looked up in the world by
 * handle, after at least one update.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UnitFixtures.h"
#include "game/battle/units/AutopilotIndicator.h"
#include "game/battle/units/SlgShip.h"

namespace kivo::game {

using test::kFrame;
using test::UnitEntry;

namespace {

class PlayerControlsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->fieldWidth = 16000;
        world_->fieldDepth = 16000;
        world_->battleHeld = 0;
        world_->playerUnitId = 1;
        UnitEntry e(1, 0x1001, 1000, 0x10, Vec3(0, 0, 0));
        e.Flight(200.0f, 1.0f, 100.0f, 500.0f);
        // The waypoint lies along +x while the unit starts out facing +z, so flying by hand and
        // flying by orders end up in clearly different places.
        e.unit.order = static_cast<uint32_t>(StageOrder::kMove);
        e.unit.waypoints[0] = Vec3(3000, 0, 0);
        e.unit.waypointCount = 1;
        // The 1 is a success flag and not the unit's id: the lock test expects the same value for
        // ids 2, 3 and 4.
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
        player_ = static_cast<SlgShip*>(world_->FindUnitById(1, true));
        ASSERT_NE(player_, nullptr);
    }
    void Run(uint32_t keys, int frames) {
        for (int i = 0; i < frames; ++i) {
            world_->playerKeysDown = keys;
            player_->Update(kFrame);
        }
    }
    AutopilotIndicator* Lamp() const {
        return static_cast<AutopilotIndicator*>(world_->GetObject(world_->autopilotIndicator));
    }
    std::unique_ptr<SlgWorld> world_;
    SlgShip* player_ = nullptr;
};

TEST_F(PlayerControlsTest, KeysSteerThePlayersUnit) {
    struct Case {
        const char* name;
        uint32_t keys;
        float minX, maxX;  // where the nose points after a second
        float minY, maxY;
    } const cases[] = {
        {"no key: straight on", 0, -0.01f, 0.01f, -0.01f, 0.01f},
        {"yaw right", 1u << 2, 0.5f, 1.0f, -0.01f, 0.01f},
        {"yaw left", 1u << 3, -1.0f, -0.5f, -0.01f, 0.01f},
        {"pitch up", 1u << 0, -0.01f, 0.01f, 0.5f, 1.0f},
        {"pitch down", 1u << 1, -0.01f, 0.01f, -1.0f, -0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one unit; without this reset each turn would add to the one before.
        player_->orientation = IdentityMatrix();
        Run(c.keys, 60);
        const Vec3 nose = Normalize(Row(player_->orientation, 2));
        EXPECT_GE(nose.x, c.minX);
        EXPECT_LE(nose.x, c.maxX);
        EXPECT_GE(nose.y, c.minY);
        EXPECT_LE(nose.y, c.maxY);
    }
    ASSERT_NE(Lamp(), nullptr);
    EXPECT_EQ(Lamp()->on, 0u);
}

// The unit starts at its cruise speed (200): the speed keys move it between a stop and half as
// much again, the afterburner to twice the cruise, and without a key the speed holds, falling
// back to the throttle's top once the afterburner is let go.
TEST_F(PlayerControlsTest, TheSpeedKeysThrottleAroundTheCruiseSpeed) {
    constexpr uint32_t kFaster = 1u << 4, kSlower = 1u << 5, kBurner = 1u << 26;
    struct Phase {
        uint32_t keys;
        int frames;
    };
    // The expected speeds fit a change of 100 per second: 30 frames of faster give 200 + 50 = 250,
    // and 30 frames after the afterburner give 400 - 50 = 350.
    struct Case {
        const char* name;
        std::vector<Phase> phases;
        float speed;
    } const cases[] = {
        {"no key: the cruise speed holds", {{0, 60}}, 200.0f},
        {"faster for half a second", {{kFaster, 30}}, 250.0f},
        {"faster, then let go: the speed holds", {{kFaster, 30}, {0, 60}}, 250.0f},
        {"faster held: the throttle's top", {{kFaster, 180}}, 300.0f},
        {"slower for a second", {{kSlower, 60}}, 100.0f},
        {"slower held: a stop", {{kSlower, 180}}, 0.0f},
        {"afterburner held: twice the cruise", {{kBurner, 180}}, 400.0f},
        {"afterburner let go: back down to the top", {{kBurner, 180}, {0, 30}}, 350.0f},
        {"afterburner let go long ago", {{kBurner, 180}, {0, 180}}, 300.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back once for each case only: the phases inside a case run on from the speed the
        // previous phase left.
        player_->speed = 200.0f;
        for (const Phase& p : c.phases) Run(p.keys, p.frames);
        EXPECT_NEAR(player_->speed, c.speed, 1.0f);
    }
}

// The autopilot flies the unit at its cruise speed, whatever the throttle left.
TEST_F(PlayerControlsTest, TheAutopilotFliesAtTheCruiseSpeed) {
    Run(1u << 4, 180);
    ASSERT_NEAR(player_->speed, 300.0f, 1.0f);
    Run(1u << 27, 1);
    ASSERT_EQ(player_->autopilot, 1u);
    Run(0, 180);
    EXPECT_LE(player_->speed, 200.0f + 0.01f);
}

TEST_F(PlayerControlsTest, TheAutopilotKeyHandsTheUnitToItsOrders) {
    Run(0, 60);  // manual: flies along +z, away from its waypoint
    EXPECT_GT(player_->position.z, 100.0f);
    Run(1u << 27, 1);
    ASSERT_NE(Lamp(), nullptr);
    EXPECT_EQ(Lamp()->on, 1u);
    EXPECT_EQ(player_->autopilot, 1u);
    Run(1u << 27, 10);  // held: no second toggle
    EXPECT_EQ(Lamp()->on, 1u);
    // Thirty seconds at 200 units a second cover 6000 units, twice the 3000 to the waypoint, which
    // leaves time for the turn. Letting the key go also makes the next press a new one.
    Run(0, 60 * 30);
    EXPECT_LT(Length(player_->position - Vec3(3000, 0, 0)), 150.0f);
    // Pressed again: manual flight.
    Run(1u << 27, 1);
    EXPECT_EQ(Lamp()->on, 0u);
    EXPECT_EQ(player_->autopilot, 0u);
}

TEST_F(PlayerControlsTest, TheWorldsToggleRespectsTheHoldAndTheOverview) {
    Run(0, 1);
    ASSERT_NE(Lamp(), nullptr);
    // The hold and the overview must each stop the switching on by themselves, so they are set one
    // at a time before both are cleared.
    world_->battleHeld = 1;
    world_->ToggleAutoPilot(1);
    EXPECT_EQ(Lamp()->on, 0u);
    world_->battleHeld = 0;
    world_->overviewActive = 1;
    world_->ToggleAutoPilot(1);
    EXPECT_EQ(Lamp()->on, 0u);
    world_->overviewActive = 0;
    world_->ToggleAutoPilot(1);
    EXPECT_EQ(Lamp()->on, 1u);
    EXPECT_EQ(Lamp()->changed, 1u);
    EXPECT_EQ(Lamp()->fadeDuration, 0.5f);
    world_->battleHeld = 1;
    world_->ToggleAutoPilot(0);  // switching off is allowed while held
    EXPECT_EQ(Lamp()->on, 0u);
}

TEST_F(PlayerControlsTest, LockTakesTheHoveredHostileElseTheNearestAndTheSpecialNeedsAFullGauge) {
    UnitEntry near(2, 0x2000, 100, 0x00, Vec3(0, 0, 800));
    UnitEntry far(3, 0x2000, 100, 0x00, Vec3(0, 0, 5000));
    // The side code of the player's unit makes this one friendly. At 300 it is nearer than the
    // hostile at 800, so a search by distance alone would pick it.
    UnitEntry mate(4, 0x2000, 100, 0x10, Vec3(0, 0, 300));
    ASSERT_EQ(world_->SpawnUnit(&near.unit, &near.pilot), 1u);
    ASSERT_EQ(world_->SpawnUnit(&far.unit, &far.pilot), 1u);
    ASSERT_EQ(world_->SpawnUnit(&mate.unit, &mate.pilot), 1u);
    world_->hoverTarget = world_->FindUnitById(4, true)->handle;  // friendly: not locked
    Run(1u << 20, 1);
    EXPECT_TRUE(SameObject(player_->lockTarget, world_->FindUnitById(2, true)->handle));
    world_->hoverTarget = world_->FindUnitById(3, true)->handle;
    // Lets the key go for a frame, so that the next run is a new press.
    Run(0, 1);
    Run(1u << 20, 1);
    EXPECT_TRUE(SameObject(player_->lockTarget, world_->FindUnitById(3, true)->handle));

    player_->specialActive = 1;
    EXPECT_TRUE(SameObject(player_->GetTargetHandle(), player_->lockTarget));
    Run(1u << 23, 1);
    EXPECT_EQ(player_->specialRequested, 0u);
    player_->specialGauge = kGaugeMax;
    Run(0, 1);
    Run(1u << 23, 1);
    EXPECT_EQ(player_->specialRequested, 1u);
}

// Heroine i flies the fighters of unit number i + 1 (type 0x1001 + i): the battle's per-unit
// score and points reach her result; other numbers and the player's own unit do not.
TEST(HeroineResults, ScoreAndPointsComeFromTheirUnitsTallies) {
    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    // Units 1 and 3 share a type but not an id, so their tallies must be summed by type: 3 + 1
    // kills. The seven kills of unit 4 must stay out of the scores below.
    const struct {
        uint16_t id, type;
        uint32_t kills, killPoints, dealt;
    } units[] = {{1, 0x1001, 3, 40, 500}, {2, 0x1002, 1, 0, 0}, {3, 0x1001, 1, 5, 100},
                 {4, 0x1000, 7, 0, 0}};
    for (const auto& u : units) {
        UnitEntry e(u.id, u.type, 1000, 0x10, Vec3(float(u.id) * 100.0f, 0, 0));
        ASSERT_EQ(world->SpawnUnit(&e.unit, &e.pilot), 1u);
        SlgUnit* unit = world->FindUnitById(u.id, true);
        ASSERT_NE(unit, nullptr);
        unit->killCount = u.kills;
        unit->killPoints = u.killPoints;
        unit->damageDealt = u.dealt;
    }
    // The tallies were written straight onto living units; this call carries them into the totals
    // that the heroine queries read.
    world->TallySurvivors();
    // Heroine 0: four kills; points 4000 + 45 for the kills and 600 for the damage dealt.
    EXPECT_EQ(world->HeroineScore(0), 4u);
    EXPECT_EQ(world->HeroinePoints(0), 4645u);
    EXPECT_EQ(world->HeroineScore(1), 1u);
    EXPECT_EQ(world->HeroinePoints(1), 1000u);
    // No unit of type 0x1003 was spawned, so there is nothing to collect here. The negative index
    // that follows must read as 0 too.
    EXPECT_EQ(world->HeroineScore(2), 0u);
    EXPECT_EQ(world->HeroineScore(-1), 0u);
    EXPECT_EQ(world->HeroineScore(40), 0u);  // beyond the arrays
    EXPECT_EQ(world->StatisticsCounter(2), 0u);
}

}  // namespace
}  // namespace kivo::game
