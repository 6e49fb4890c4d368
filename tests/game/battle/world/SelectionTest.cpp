/*
 * Drives the world's unit selection through its public calls and reads the result back from the
 * selected unit, the command unit and the follow camera. SelectionWorld supplies what the walk
 * depends on: cameras, and an order menu handle without which cycling does nothing. Selecting a
 * unit makes the follow camera track it, and may also make it the command unit. While the command
 * unit's order waits for a target, cycling first saves the view, and RestoreSelection brings it
 * back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/battle/world/SlgCamera.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {

using test::MakeStageWorld;
using test::MakeUnit;
using test::ProbeActor;

namespace {

// A world with both cameras, the follow camera active, and an order menu object.
struct SelectionWorld {
    std::unique_ptr<SlgWorld> world = MakeStageWorld();
    SlgCamera* follow = nullptr;
    SlgCamera* overview = nullptr;

    SelectionWorld() {
        const Vec3 eye(50, 80, -100), target(0, 0, 0);
        SlgCameraRecord record{world.get(), &eye, &target};
        follow = new SlgCamera(record, kFovMiddle);
        overview = new SlgCamera(record, kFovMiddle);
        world->followCamera = world->activeCamera = follow;
        world->overviewCamera = overview;
        // The walk only needs a handle that names a live object, so a plain probe actor stands for
        // the menu.
        world->orderMenu = ProbeActor::Create(world.get(), 0x30)->handle;
    }
    // The body runs before the world member is destroyed, so the world's camera pointers are
    // cleared here and its own destruction does not meet deleted cameras.
    ~SelectionWorld() {
        delete follow;
        delete overview;
        world->followCamera = world->overviewCamera = world->activeCamera = nullptr;
    }
    SlgUnit* Unit(uint16_t id, float commandDistance = 0.0f, uint16_t type = 0x2000) {
        SlgUnit* u = MakeUnit(world.get(), 0x40, id, type, 0x10);
        u->commandDistance = commandDistance;
        return u;
    }
    // Returns 0 when nothing is selected, so the units in these tests need ids of 1 or more.
    [[nodiscard]] uint16_t SelectedId() const {
        SlgObject* o = world->GetObject(world->selectedUnit);
        return o == nullptr ? 0 : static_cast<SlgUnit*>(o)->unitId;
    }
};

TEST(Selection, PageKeysWalkUnitsByIdAndWrap) {
    SelectionWorld s;
    // Created out of order on purpose: the expected walk 1, 2, 3 then shows sorting by id and not
    // by creation.
    s.Unit(3);
    s.Unit(1);
    s.Unit(2);
    SlgUnit* gone = s.Unit(4);
    gone->lifeValue = -1.0f;  // not targetable

    std::vector<uint16_t> walked;
    for (int i = 0; i < 4; ++i) {
        s.world->CycleTargetFarther();
        walked.push_back(s.SelectedId());
    }
    EXPECT_EQ(walked, (std::vector<uint16_t>{1, 2, 3, 1}));
    // Without an order the walk also hands the unit its orders.
    EXPECT_TRUE(SameObject(s.world->commandUnit, s.world->selectedUnit));

    walked.clear();
    for (int i = 0; i < 3; ++i) {
        s.world->CycleTargetNearer();
        walked.push_back(s.SelectedId());
    }
    // The walk forward ended on 1, so the first step back wraps to 3. Unit 4 is passed over in
    // both directions.
    EXPECT_EQ(walked, (std::vector<uint16_t>{3, 2, 1}));
}

TEST(Selection, CyclingNeedsTheOrderMenu) {
    SelectionWorld s;
    s.Unit(1);
    s.world->mapWindowOpen = 1;  // an open window keeps the keys too
    s.world->CycleTargetFarther();
    EXPECT_EQ(s.SelectedId(), 0);
    // The window is closed again before the menu is removed, so each condition is seen to block
    // the walk by itself.
    s.world->mapWindowOpen = 0;
    s.world->orderMenu = SlgHandle{};
    s.world->CycleTargetFarther();
    EXPECT_EQ(s.SelectedId(), 0);
}

TEST(Selection, FriendlyChoiceSkipsTheCommandUnitUnlessItsStateIs14) {
    struct Case {
        const char* name;
        uint32_t state;
        std::vector<uint16_t> expected;
    };
    // The walk starts at command unit 9. In state 4 it goes 10, 11 and wraps straight to 10; in
    // state 14 the wrap reaches 9 itself.
    const Case cases[] = {
        {"state 4 skips itself", 4, {10, 11, 10}},
        {"state 14 includes itself", 14, {10, 11, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectionWorld s;
        SlgUnit* command = s.Unit(9, 0.0f);
        s.Unit(10, 100.0f);
        s.Unit(11, 200.0f);
        // The third argument, 1, also makes the unit the command unit. The order must come after
        // this, since an order that waits for a target changes how the walk chooses.
        s.world->SelectUnit(command->handle.index, command->handle.serial, 1, 0);
        ASSERT_TRUE(SameObject(s.world->commandUnit, command->handle));
        ASSERT_EQ(command->AcceptOrder(c.state), 1u);  // an order waiting in that state
        // A yaw set by hand, so the saved copy can be recognised below.
        s.follow->yaw = 0.25f;
        std::vector<uint16_t> walked;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            s.world->CycleTargetFarther();
            walked.push_back(s.SelectedId());
        }
        EXPECT_EQ(walked, c.expected);
        // The choice saved the view before it and keeps the command unit.
        EXPECT_EQ(s.world->cycleState, 2u);
        EXPECT_TRUE(SameObject(s.world->cycleSavedSelection, command->handle));
        EXPECT_EQ(s.world->cycleSavedYaw, 0.25f);
        EXPECT_TRUE(SameObject(s.world->commandUnit, command->handle));

        s.world->RestoreSelection();
        EXPECT_EQ(s.SelectedId(), 9);
        EXPECT_EQ(s.world->cycleState, 0u);
    }
}

TEST(Selection, OrderStatesWaitingForNothingBlockTheWalk) {
    SelectionWorld s;
    SlgUnit* command = s.Unit(1);
    s.Unit(2, 50.0f);
    s.world->SelectUnit(command->handle.index, command->handle.serial, 1, 0);
    ASSERT_EQ(command->AcceptOrder(12), 1u);  // waits for a point
    s.world->CycleTargetFarther();
    EXPECT_EQ(s.SelectedId(), 1);
    // A cycle state of 0 means that no view was saved either: the step is refused before it
    // changes anything.
    EXPECT_EQ(s.world->cycleState, 0u);
}

TEST(Selection, ReselectingChangesNothing) {
    SelectionWorld s;
    SlgUnit* a = s.Unit(1);
    s.world->SelectUnit(a->handle.index, a->handle.serial, 0, 0);
    EXPECT_EQ(a->shownState, 0u);
    a->shownState = 7;  // a second selection would write it again
    // These values act as markers. Selecting the unit again must return before it touches them,
    // and the 1 passed this time must not make the unit the command unit.
    s.world->targetView = 1;
    s.follow->trackChanged = 0;
    s.world->SelectUnit(a->handle.index, a->handle.serial, 1, 0);
    EXPECT_EQ(a->shownState, 7u);
    EXPECT_EQ(s.world->targetView, 1u);
    EXPECT_EQ(s.follow->trackChanged, 0u);
    EXPECT_TRUE(s.world->commandUnit.IsEmpty());
}

TEST(Selection, SelectingSwapsShownStatesAndTracksTheUnit) {
    SelectionWorld s;
    s.world->nearClip = 5.0f;
    SlgUnit* a = s.Unit(1);
    SlgUnit* b = s.Unit(2);
    s.world->SelectUnit(a->handle.index, a->handle.serial, 0, 0);
    s.world->SelectUnit(b->handle.index, b->handle.serial, 0, 1);
    // Shown state 0 goes with the selected unit and 1 with one that has lost the selection.
    EXPECT_EQ(a->shownState, 1u);
    EXPECT_EQ(b->shownState, 0u);
    EXPECT_TRUE(SameObject(s.follow->trackHandle, b->handle));
    EXPECT_EQ(s.follow->minDistance, 5.0f);  // no model: the near clip alone
    EXPECT_EQ(s.world->lastCycleId, 2);
}

TEST(Selection, DeselectingKeepsTheViewDirection) {
    SelectionWorld s;
    // Turns smoothing off, so that a single camera update reaches its final place and the
    // direction can be compared at once.
    s.world->frameRateOk = 0;
    SlgUnit* a = s.Unit(1);
    a->position = Vec3(0, 0, 0);
    s.world->SelectUnit(a->handle.index, a->handle.serial, 1, 0);
    const Vec3 before = Normalize(s.follow->Target() - s.follow->Eye());
    // Index 0 with serial 0 is the empty handle, which clears both the selection and the command
    // unit.
    s.world->SelectUnit(0, 0, 0, 0);
    EXPECT_TRUE(s.world->selectedUnit.IsEmpty());
    EXPECT_TRUE(s.world->commandUnit.IsEmpty());
    EXPECT_EQ(a->shownState, 1u);
    EXPECT_EQ(s.follow->maxDistance, 130000.0f);
    s.follow->Update(0.016f);
    EXPECT_NEAR(s.follow->forward.x, before.x, 1e-4f);
    EXPECT_NEAR(s.follow->forward.y, before.y, 1e-4f);
    EXPECT_NEAR(s.follow->forward.z, before.z, 1e-4f);
}

TEST(Selection, WithAPlayerUnitOnlyItIsSelectable) {
    SelectionWorld s;
    s.world->playerUnitId = 5;
    SlgUnit* other = s.Unit(1);
    SlgUnit* own = s.Unit(5);
    s.world->SelectUnit(other->handle.index, other->handle.serial, 0, 0);
    // The refused unit leaves the selection as it was, here empty.
    EXPECT_TRUE(s.world->selectedUnit.IsEmpty());
    s.world->SelectUnit(own->handle.index, own->handle.serial, 0, 0);
    EXPECT_EQ(s.SelectedId(), 5);
    // The overview camera lifts the restriction.
    s.world->activeCamera = s.overview;
    s.world->SelectUnit(other->handle.index, other->handle.serial, 0, 0);
    EXPECT_EQ(s.SelectedId(), 1);
}

TEST(Selection, CommandUnitWaitsForAClosedOrderMenu) {
    SelectionWorld s;
    SlgUnit* a = s.Unit(1);
    s.world->orderMenuOpen = 1;
    s.world->SetCommandUnit(a->handle.index, a->handle.serial);
    // The call is dropped while the menu is open, not kept for later: it has to be repeated once
    // the menu has closed.
    EXPECT_TRUE(s.world->commandUnit.IsEmpty());
    EXPECT_EQ(s.world->IsOrderInProgress(), 1);
    s.world->orderMenuOpen = 0;
    s.world->SetCommandUnit(a->handle.index, a->handle.serial);
    EXPECT_TRUE(SameObject(s.world->commandUnit, a->handle));
    EXPECT_EQ(s.world->IsOrderInProgress(), 0);
    // An order in state 2 counts as in progress even though the menu is closed.
    ASSERT_EQ(a->AcceptOrder(2), 1u);  // an order being given
    EXPECT_EQ(s.world->IsOrderInProgress(), 1);
}

}  // namespace
}  // namespace kivo::game
