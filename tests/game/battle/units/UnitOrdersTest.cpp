#include <gtest/gtest.h>

#include <string>

#include "UnitFixtures.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/world/SlgCamera.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

using test::kFrame;
using test::UnitEntry;

namespace {

class UnitOrdersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->fieldWidth = 16000;
        world_->fieldDepth = 16000;
    }
    SlgUnit* Spawn(UnitEntry& e) {
        if (world_->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        SlgUnit* found = nullptr;
        for (SlgObject* o = world_->chainHead->next; o != world_->chainTail; o = o->next) {
            if (IsUnitKind(o->kind) && static_cast<SlgUnit*>(o)->unitId == e.unit.unitId) {
                found = static_cast<SlgUnit*>(o);
            }
        }
        return found;
    }
    // A flyer at `at` facing +z: 200 units/s, a turn of 1.5 rad/s, 100 units/s^2, range 500.
    SlgUnit* Flyer(uint16_t id, uint16_t side, const Vec3& at, uint32_t order = 0) {
        UnitEntry e(id, 0x2000, 1000, side, at);
        e.Flight(200.0f, 1.5f, 100.0f, 500.0f);
        e.unit.order = order;
        return Spawn(e);
    }
    void Run(SlgUnit* u, int frames) {
        for (int i = 0; i < frames; ++i) u->Update(kFrame);
    }
    std::unique_ptr<SlgWorld> world_;
};

TEST(PlayerOrders, CodesWaitInTheirStatesOrActAtOnce) {
    struct Case {
        uint32_t code;
        bool known;
        uint32_t state;  // 8: acts at once
    } const cases[] = {
        {1, true, 1},   {2, true, 2},   {3, true, 3},   {4, true, 4},   {5, true, 8},
        {6, true, 6},   {7, true, 8},   {8, false, 8},  {9, true, 8},   {10, false, 8},
        {11, true, 8},  {12, true, 12}, {13, true, 13}, {14, true, 14}, {15, true, 8},
        {16, true, 8},  {17, true, 8},  {18, false, 8}, {0, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const PlayerOrderRow* row = FindPlayerOrder(c.code);
        ASSERT_EQ(row != nullptr, c.known);
        if (row != nullptr) {
            EXPECT_EQ(row->state, c.state);
        }
    }
}

TEST_F(UnitOrdersTest, AcceptedOrdersWaitAsTheCommandedOrder) {
    struct Case {
        uint32_t code;
        uint32_t accepted;
        uint32_t state;
        bool override;  // ran at once as the override order
    } const cases[] = {{1, 1, 1, false}, {2, 1, 2, false}, {14, 1, 14, false},
                       {9, 1, 8, false}, {10, 0, 8, false}, {8, 0, 8, false}};
    uint16_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SlgUnit* u = Flyer(id++, 0x10, Vec3(0, 0, 0));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->AcceptOrder(c.code), c.accepted);
        EXPECT_EQ(u->GetOrderState(), c.state);
        EXPECT_EQ(u->overrideOrder != nullptr, c.override);
    }
}

TEST_F(UnitOrdersTest, TheOrderMaskLimitsTheFirstTenCodes) {
    UnitEntry e(1, 0x1001, 100, 0x10, Vec3(0, 0, 0));
    e.unit.value[118] = 1u << 2;  // attack only
    SlgUnit* u = Spawn(e);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->AcceptOrder(1), 0u);
    EXPECT_EQ(u->AcceptOrder(9), 0u);
    EXPECT_EQ(u->AcceptOrder(2), 1u);
    EXPECT_EQ(u->AcceptOrder(12), 1u);  // squad codes are not masked
    EXPECT_EQ(u->AcceptOrder(0), 1u);   // drops the order being given
    EXPECT_EQ(u->commandedOrder, nullptr);
}

TEST_F(UnitOrdersTest, AnAttackTakesOnlyAHostileAndThenRuns) {
    SlgUnit* u = Flyer(1, 0x10, Vec3(0, 0, 0));
    SlgUnit* friendUnit = Flyer(2, 0x11, Vec3(300, 0, 0));
    SlgUnit* foe = Flyer(3, 0x00, Vec3(0, 0, 3000));
    ASSERT_NE(foe, nullptr);
    ASSERT_EQ(u->AcceptOrder(2), 1u);
    EXPECT_EQ(u->commandedOrder->OfferTarget(friendUnit->handle, nullptr), 0u);
    EXPECT_EQ(u->GetOrderState(), 2u);
    // The player clicks the hostile under the pointer.
    world_->hoverTarget = foe->handle;
    world_->leftClick = 1;
    u->Update(kFrame);
    world_->leftClick = 0;
    EXPECT_EQ(u->commandedOrder, nullptr);
    ASSERT_NE(u->overrideOrder, nullptr);
    EXPECT_TRUE(SameObject(u->GetTargetHandle(), foe->handle));
    // It closes to 80 % of its attack range and holds there.
    Run(u, 60 * 30);
    const float d = Length(u->position - foe->position);
    EXPECT_LT(d, 500.0f);
    EXPECT_GT(d, 200.0f);
}

// The view looks down +z from the origin, so that units ahead of it are on screen.
class OrderArrowTest : public UnitOrdersTest {
  protected:
    void SetUp() override {
        UnitOrdersTest::SetUp();
        SetScreenScale(640, 480);
        world_->nearClip = 10.0f;
        world_->farClip = 100000.0f;
        D3DXMatrixIdentity(&world_->viewMatrix);
        world_->SetProjection(kFovMiddle);
        world_->viewProjMatrix = world_->projectionMatrix;
        world_->cursorShape = 0;
    }
    // Renders every unit as the world's render pass does; the arrows queued in it.
    size_t ArrowsQueued() {
        world_->screenStrip.clear();
        for (SlgObject* o = world_->chainHead->next; o != world_->chainTail; o = o->next) {
            o->Render();
        }
        const size_t n = world_->screenStrip.size();
        return n == 0 ? 0 : (n - 1) / kArrowVertices;
    }
    // The head triangle with its two joining vertices and the shaft's four, after the strip's
    // seed vertex.
    static constexpr size_t kArrowVertices = 9;
};

TEST_F(OrderArrowTest, WaitingOrdersShowTheirCursorAndOneArrowEach) {
    struct Case {
        uint32_t code;
        uint32_t shape;
    } const cases[] = {{1, 2}, {2, 4}, {3, 5}, {4, 6}, {6, 7}, {13, 4}, {14, 6}};
    SlgUnit* u = Flyer(1, 0x10, Vec3(0, 0, 1000));
    SlgUnit* foe = Flyer(3, 0x00, Vec3(300, 0, 2000));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(foe, nullptr);
    world_->hoverTarget = foe->handle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        world_->cursorShape = 0;
        ASSERT_EQ(u->AcceptOrder(c.code), 1u);
        EXPECT_EQ(ArrowsQueued(), 1u);
        EXPECT_EQ(world_->cursorShape, c.shape);
        ASSERT_EQ(u->AcceptOrder(0), 1u);
    }
}

TEST_F(OrderArrowTest, AnAttackArrowRunsFromTheUnitToTheHoveredHostile) {
    SlgUnit* u = Flyer(1, 0x10, Vec3(0, 0, 1000));
    SlgUnit* other = Flyer(2, 0x11, Vec3(-200, 0, 1000));
    SlgUnit* foe = Flyer(3, 0x00, Vec3(300, 0, 1000));
    ASSERT_NE(other, nullptr);
    ASSERT_NE(foe, nullptr);
    world_->hoverTarget = foe->handle;
    ASSERT_EQ(u->AcceptOrder(2), 1u);
    // Only the unit being given the order draws.
    ASSERT_EQ(ArrowsQueued(), 1u);
    EXPECT_EQ(world_->cursorShape, 4u);
    // At z = 1000 on this view, x = 300 is right of the centre: the tip lies there, the tail at
    // the unit in the centre.
    const auto& strip = world_->screenStrip;
    const ScreenVertex& tip = strip[2];
    EXPECT_GT(tip.x, 320.0f + 1.0f);
    EXPECT_NEAR(tip.y, 240.0f, 1e-3f);
    EXPECT_EQ(tip.colour, 0xFFFF8080u);
    EXPECT_NEAR((strip[8].x + strip[9].x) * 0.5f, 320.0f, 1e-3f);
}

TEST_F(OrderArrowTest, OrdersNotBeingGivenQueueNothing) {
    SlgUnit* u = Flyer(1, 0x10, Vec3(0, 0, 1000));
    SlgUnit* foe = Flyer(3, 0x00, Vec3(300, 0, 2000));
    ASSERT_NE(foe, nullptr);
    world_->hoverTarget = foe->handle;
    // A stage order and a code that acts at once draw nothing.
    EXPECT_EQ(ArrowsQueued(), 0u);
    ASSERT_EQ(u->AcceptOrder(9), 1u);
    EXPECT_EQ(ArrowsQueued(), 0u);
    // The attack once given runs and stops drawing; the cursor is left as it was.
    ASSERT_EQ(u->AcceptOrder(2), 1u);
    world_->leftClick = 1;
    u->Update(kFrame);
    world_->leftClick = 0;
    ASSERT_EQ(u->commandedOrder, nullptr);
    ASSERT_NE(u->overrideOrder, nullptr);
    world_->cursorShape = 0;
    EXPECT_EQ(ArrowsQueued(), 0u);
    EXPECT_EQ(world_->cursorShape, 0u);
}

TEST_F(UnitOrdersTest, ARightClickCancelsTheOrderBeingGiven) {
    SlgUnit* u = Flyer(1, 0x10, Vec3(0, 0, 0));
    ASSERT_EQ(u->AcceptOrder(4), 1u);
    world_->rightClick = 1;
    u->Update(kFrame);
    EXPECT_EQ(u->commandedOrder, nullptr);
    EXPECT_EQ(u->overrideOrder, nullptr);
    EXPECT_EQ(u->GetOrderState(), 8u);
}

TEST_F(UnitOrdersTest, AStageMoveFliesItsWaypointsAndHoldsAtTheLast) {
    UnitEntry e(1, 0x2000, 1000, 0x10, Vec3(0, 0, 0));
    e.Flight(200.0f, 1.5f, 100.0f, 500.0f);
    e.unit.order = static_cast<uint32_t>(StageOrder::kMove);
    e.unit.waypoints[0] = Vec3(2000, 0, 0);
    e.unit.waypoints[1] = Vec3(2000, 0, 2000);
    e.unit.waypointCount = 2;
    SlgUnit* u = Spawn(e);
    ASSERT_NE(u, nullptr);
    float nearestFirst = 1e9f;
    for (int i = 0; i < 60 * 40; ++i) {
        u->Update(kFrame);
        nearestFirst = std::min(nearestFirst, Length(u->position - Vec3(2000, 0, 0)));
    }
    EXPECT_LT(nearestFirst, 200.0f);
    EXPECT_LT(Length(u->position - Vec3(2000, 0, 2000)), 100.0f);
    EXPECT_LT(u->speed, 40.0f);
}

// While a unit of the player's side carries out a move or an attack, its update hands the open
// radar the segment from the unit to the order's goal in the unit's blip colour; the hostile
// camp, a unit holding station and a unit whose order still waits for its target give none.
// The radar keeps each frame's tracks until its drawing, which empties the list.
TEST_F(UnitOrdersTest, MovesAndAttacksOfThePlayersSideShowTheirTrackOnTheRadar) {
    Radar* radar = Radar::Create(world_.get());
    ASSERT_NE(radar, nullptr);
    world_->radar = radar->handle;
    world_->battleHeld = 0;  // past the opening scene, which holds the HUD
    (void)world_->ToggleRadar();
    for (int i = 0; i < 40; ++i) radar->Update(kFrame);  // slides in, then fades the sphere in
    ASSERT_FLOAT_EQ(radar->level, 1.0f);

    SlgUnit* mover = Flyer(1, 0x10, Vec3(0, 0, 0));
    SlgUnit* attacker = Flyer(2, 0x10, Vec3(0, 0, -1000));
    SlgUnit* foe = Flyer(3, 0x00, Vec3(0, 0, 4000), static_cast<uint32_t>(StageOrder::kAttack));
    SlgUnit* holder = Flyer(4, 0x10, Vec3(1000, 0, 0));
    SlgUnit* waiting = Flyer(5, 0x10, Vec3(-1000, 0, 0));
    for (SlgUnit* u : {mover, attacker, foe, holder, waiting}) ASSERT_NE(u, nullptr);
    // The player's orders, given as the order menu and the click on the field give them.
    ASSERT_EQ(mover->AcceptOrder(1), 1u);
    const Vec3 point(3000, 0, 0);
    ASSERT_EQ(mover->commandedOrder->OfferTarget(SlgHandle{}, &point), 1u);
    ASSERT_EQ(attacker->AcceptOrder(2), 1u);
    ASSERT_EQ(attacker->commandedOrder->OfferTarget(foe->handle, nullptr), 1u);
    ASSERT_EQ(waiting->AcceptOrder(1), 1u);

    const uint32_t blip = 0xFF000000u | RadarBlipColour(mover->kind, mover->typeCode, 0);
    ASSERT_NE(blip & 0xFFFFFFu, 0u);
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        for (SlgUnit* u : {mover, attacker, foe, holder, waiting}) u->Update(kFrame);
        ASSERT_EQ(radar->trackCount, 2u);
        // The mover's segment: from where it was to the clicked point on its level (the camera
        // target is the origin here).
        Vec3 goal;
        ASSERT_EQ(attacker->GetOrderTarget(&goal), 1u);
        const struct {
            SlgUnit* unit;
            Vec3 to;
        } expected[] = {{mover, point}, {attacker, goal}};
        for (uint32_t i = 0; i < 2; ++i) {
            const auto& t = radar->tracks[i];
            EXPECT_EQ(radar->trackColours[i], blip);
            EXPECT_NEAR(t[3], expected[i].to.x, 0.5f);
            EXPECT_NEAR(t[5], expected[i].to.z, 0.5f);
            // It starts at the unit, within one frame's flight.
            EXPECT_LT(Length(Vec3(t[0], t[1], t[2]) - expected[i].unit->position), 10.0f);
        }
        // The attack's goal lies short of the hostile, on the way to it.
        EXPECT_LT(Length(goal - foe->position), 500.0f);
        radar->Draw();
        EXPECT_EQ(radar->trackCount, 0u);
    }
}

TEST_F(UnitOrdersTest, UnitsKeepToTheField) {
    world_->fieldWidth = 4000;
    world_->fieldDepth = 4000;
    UnitEntry e(1, 0x2000, 1000, 0x10, Vec3(0, 0, 0));
    e.Flight(300.0f, 1.5f, 100.0f, 500.0f);
    e.unit.order = static_cast<uint32_t>(StageOrder::kMove);
    e.unit.waypoints[0] = Vec3(0, 0, 9000);
    e.unit.waypointCount = 1;
    SlgUnit* u = Spawn(e);
    ASSERT_NE(u, nullptr);
    for (int i = 0; i < 60 * 40; ++i) {
        u->Update(kFrame);
        ASSERT_LE(std::fabs(u->position.z), 2000.0f) << i;
    }
}

TEST_F(UnitOrdersTest, AMoveRoutesAroundAWall) {
    const std::string dir = std::string(VR_TEST_DATA_DIR) + "/battle/mesh";
    ASSERT_EQ(world_->LoadQuadMesh((dir + "\\wall01.x").c_str()), 1u);
    world_->BuildPathGraph();
    UnitEntry e(1, 0x2000, 1000, 0x10, Vec3(-2000, 0, 500));
    e.Flight(400.0f, 2.0f, 200.0f, 500.0f);
    e.unit.order = static_cast<uint32_t>(StageOrder::kMove);
    e.unit.waypoints[0] = Vec3(2000, 0, 500);
    e.unit.waypointCount = 1;
    SlgUnit* u = Spawn(e);
    ASSERT_NE(u, nullptr);
    for (int i = 0; i < 60 * 60; ++i) {
        const Vec3 before = u->position;
        u->Update(kFrame);
        // The wall stands at x = 0 for |z| < 3000: the unit never crosses it there.
        if ((before.x < 0.0f) != (u->position.x < 0.0f)) {
            ASSERT_GT(std::fabs(u->position.z), 3000.0f) << i;
        }
    }
    EXPECT_LT(Length(u->position - Vec3(2000, 0, 500)), 150.0f);
}

TEST_F(UnitOrdersTest, LiveBlastZonesPushUnitsOut) {
    SlgUnit* u = Flyer(1, 0x10, Vec3(10, 0, 0));
    D3DXMATRIX frame = IdentityMatrix();
    world_->AddBlastZone(Vec3(100, 100, 100), Vec3(-100, -100, -100), frame, 600.0f);
    world_->pushStrength = 400.0f;
    Run(u, 120);
    EXPECT_GT(Length(u->position), 100.0f);
}

TEST_F(UnitOrdersTest, SuspendHoldsAndResumeRestores) {
    SlgUnit* u = Flyer(1, 0x10, Vec3(0, 0, 0), static_cast<uint32_t>(StageOrder::kAttack));
    u->modeWord = 1;
    u->stateFlags = 0x2 | 0x4 | kUnitDamageable;
    ASSERT_EQ(u->AcceptOrder(2), 1u);
    u->Suspend(1);
    EXPECT_EQ(u->modeWord, 512u);
    EXPECT_EQ(u->stateFlags, kUnitDamageable);
    EXPECT_EQ(u->commandedOrder, nullptr);
    ASSERT_NE(u->primaryOrder, nullptr);
    EXPECT_EQ(u->primaryOrder->kind, OrderKind::kHold);
    u->Resume();
    EXPECT_EQ(u->modeWord, 1u);
    EXPECT_EQ(u->stateFlags, 0x2u | 0x4u | kUnitDamageable);
}

}  // namespace
}  // namespace kivo::game
