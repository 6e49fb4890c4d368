/*
 * Drives the battle world's mouse and keyboard handlers directly and checks where each event ends
 * up. A HUD object can hold the input focus with a mask of mode bits; events whose bit is set go
 * to it and the rest act on the world, its camera, its units or its counters. A recording HUD
 * notes what it receives, while the other effects are read from public fields. The shared fixture
 * unlocks input and releases the battle first, since either state would suppress handlers under
 * test. Clicks are decided in the frame update, not in the handlers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/battle/world/SlgCamera.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {

using test::MakeStageWorld;
using test::MakeUnit;
using test::ProbeActor;

namespace {

// A HUD piece that writes every input slot it receives into a journal.
class RecordingHud : public SlgObject {
  public:
    // The handle taken here is returned in the destructor, so the world's handle table does not
    // keep an entry for a destroyed object.
    explicit RecordingHud(SlgWorld* w) : SlgObject(w) { handle = w->AllocHandle(this, 0x20); }
    ~RecordingHud() override { world->FreeHandle(handle.index, handle.serial); }
    void OnLButtonDown(const InputPoint* p) override { Note("ldown", p); }
    void OnLButtonUp(const InputPoint* p) override { Note("lup", p); }
    void OnLButtonDblClk(const InputPoint* p) override { Note("dbl", p); }
    void OnRButtonDown(const InputPoint* p) override { Note("rdown", p); }
    void OnRButtonUp(const InputPoint* p) override { Note("rup", p); }
    void OnMouseWheel(const InputPoint* p) override { Note("wheel", p); }
    void OnLButtonDrag(const InputPoint* p) override { Note("ldrag", p); }
    void OnRButtonDrag(const InputPoint* p) override { Note("rdrag", p); }
    void OnMouseMove(const InputPoint* p) override { Note("move", p); }
    void OnCancel() override { journal.push_back("cancel"); }
    std::vector<std::string> journal;
    InputPoint last{};

  private:
    // The point is copied because it belongs to the caller, and it must not be null. OnCancel
    // carries no point and therefore writes to the journal itself.
    void Note(const char* what, const InputPoint* p) {
        journal.push_back(what);
        last = *p;
    }
};

struct InputWorld {
    std::unique_ptr<SlgWorld> world = MakeStageWorld();
    SlgCamera* camera = nullptr;
    RecordingHud* hud = nullptr;

    InputWorld() {
        const Vec3 eye(0, 0, -1000), target(0, 0, 0);
        // The record holds the addresses of two local vectors, so it is only valid inside this
        // constructor.
        SlgCameraRecord record{world.get(), &eye, &target};
        camera = new SlgCamera(record, kFovMiddle);
        // A round distance of 1000 keeps the zoom and pan results below easy to derive.
        camera->distance = 1000.0f;
        camera->maxDistance = 130000.0f;
        // All three camera roles share one object, so the tests need not care which of them a
        // handler uses.
        world->followCamera = world->overviewCamera = world->activeCamera = camera;
        hud = new RecordingHud(world.get());
        world->orderMenu = ProbeActor::Create(world.get(), 0x30)->handle;
        world->inputLocked = 0;  // a loaded stage starts locked and held until the battle begins
        world->battleHeld = 0;
    }
    ~InputWorld() {
        // The fixture owns the camera. The world is a member and is destroyed after this body
        // runs, so its three pointers are cleared first and its teardown cannot reach the deleted
        // camera.
        delete camera;
        world->followCamera = world->overviewCamera = world->activeCamera = nullptr;
    }
};

TEST(BattleInput, FocusIsTakenWhenFreeAndReleasedOnlyByItsHolder) {
    InputWorld s;
    SlgWorld& w = *s.world;
    // The flags are raised beforehand to show that taking the focus drops any press in progress.
    w.leftHeld = w.rightHeld = w.doubleClickEdge = 1;
    w.SetHudFocus(s.hud->handle.index, s.hud->handle.serial, 0x02);
    EXPECT_TRUE(SameObject(w.hudFocus, s.hud->handle));
    EXPECT_EQ(w.leftHeld + w.rightHeld + w.doubleClickEdge, 0u);

    auto* other = new RecordingHud(&w);
    // A second object can neither take over a focus that is held nor release it: the holder and
    // its mode 0x02 both stay.
    w.SetHudFocus(other->handle.index, other->handle.serial, 0x04);
    EXPECT_TRUE(SameObject(w.hudFocus, s.hud->handle));
    w.ReleaseHudFocus(other->handle.index, other->handle.serial);
    EXPECT_EQ(w.hudFocusMode, 0x02u);

    w.hudFocus.serial |= 0xABC00000u;  // upper bits carry no meaning and survive the release
    // The release has to match the holder although the stored serial now differs in its upper
    // bits, so only the lower part is compared.
    w.ReleaseHudFocus(s.hud->handle.index, s.hud->handle.serial);
    EXPECT_TRUE(w.hudFocus.IsEmpty());
    EXPECT_EQ(w.hudFocus.serial, 0xABC00000u);
    EXPECT_EQ(w.hudFocusMode, 0u);
}

TEST(BattleInput, ModeBitsRouteEachEventToTheFocus) {
    struct Case {
        const char* name;
        uint32_t bit;
        std::function<void(SlgWorld&)> send;
        const char* slot;
    };
    const POINT at{12, 34};
    // Each row pairs one mode bit with the event it governs and the slot the HUD should see. Press
    // and release of the same button share a bit.
    const Case cases[] = {
        {"move", 0x01, [&](SlgWorld& w) { w.OnMouseMove(at, 0); }, "move"},
        {"left down", 0x02, [&](SlgWorld& w) { w.OnLButtonDown(at, 0); }, "ldown"},
        {"left up", 0x02, [&](SlgWorld& w) { w.OnLButtonUp(at, 0); }, "lup"},
        {"right down", 0x04, [&](SlgWorld& w) { w.OnRButtonDown(at, 0); }, "rdown"},
        {"right up", 0x04, [&](SlgWorld& w) { w.OnRButtonUp(at, 0); }, "rup"},
        {"double click", 0x08, [&](SlgWorld& w) { w.OnLButtonDblClk(at, 0); }, "dbl"},
        {"left drag", 0x20, [&](SlgWorld& w) { w.DragView(at, 0); }, "ldrag"},
        {"right drag", 0x40, [&](SlgWorld& w) { w.OnRightDrag(at, 0); }, "rdrag"},
        {"wheel", 0x80, [&](SlgWorld& w) { w.OnMouseWheel(120, 0); }, "wheel"},
        {"escape", 0x100, [&](SlgWorld& w) { (void)w.OnEscape(); }, "cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for every event keeps capture and held flags from one row out of the next.
        InputWorld s;
        s.world->SetHudFocus(s.hud->handle.index, s.hud->handle.serial, c.bit);
        c.send(*s.world);
        EXPECT_EQ(s.hud->journal, std::vector<std::string>{c.slot});

        // Every other bit leaves this event to the world.
        InputWorld t;
        // This is the complement within nine bits: for the left button, 0x1FF without 0x02 is
        // 0x1FD. The focus is still held, so an empty journal shows that the bit decides and not
        // the mere presence of a holder.
        t.world->SetHudFocus(t.hud->handle.index, t.hud->handle.serial, 0x1FF & ~c.bit);
        c.send(*t.world);
        EXPECT_TRUE(t.hud->journal.empty());
    }
}

TEST(BattleInput, AltPressStillCapturesButNeitherFocusNorFlagSeesIt) {
    InputWorld s;
    SlgWorld& w = *s.world;
    w.SetHudFocus(s.hud->handle.index, s.hud->handle.serial, 0x02);
    // The last argument is 1 when Alt is down. Such a press still records the position and
    // captures the mouse, but it skips both the focus holder and the held flag.
    w.OnLButtonDown(POINT{5, 6}, 1);
    EXPECT_EQ(w.captured, 1u);
    EXPECT_EQ(w.leftHeld, 0u);
    EXPECT_TRUE(s.hud->journal.empty());
    EXPECT_EQ(w.mousePos.x, 5);
    // The release must undo the capture with Alt down as well, or the mouse would stay captured.
    w.OnLButtonUp(POINT{5, 6}, 1);
    EXPECT_EQ(w.captured, 0u);

    // Without a focus holder a plain press raises the held flag.
    w.ReleaseHudFocus(s.hud->handle.index, s.hud->handle.serial);
    w.OnLButtonDown(POINT{0xFFFF, 2}, 0);
    EXPECT_EQ(w.leftHeld, 1u);
    EXPECT_EQ(w.mousePos.x, -1);  // 16-bit coordinates are sign-extended
}

TEST(BattleInput, LockedInputDropsMouseEvents) {
    InputWorld s;
    s.world->inputLocked = 1;
    s.world->OnLButtonDown(POINT{1, 1}, 0);
    // A wheel step that got through would change the distance from 1000, so the unchanged value
    // shows that the event was dropped.
    s.world->OnMouseWheel(-120, 0);
    EXPECT_EQ(s.world->leftHeld, 0u);
    EXPECT_EQ(s.world->captured, 0u);
    EXPECT_EQ(s.camera->distance, 1000.0f);
}

TEST(BattleInput, WheelZoomsTheDistanceOrTheUnitViewsFov) {
    InputWorld s;
    s.world->viewMoved = 1;
    // One wheel step is 120 and changes the distance by 12 percent: 1000 - 120 = 880. The step
    // also clears viewMoved, which was raised just before.
    s.world->OnMouseWheel(-120, 0);
    EXPECT_FLOAT_EQ(s.camera->distance, 880.0f);  // 12 percent in
    EXPECT_EQ(s.world->viewMoved, 0u);
    // 12 percent more than 129000 would be 144480, past the maximum of 130000 set in the fixture.
    s.camera->distance = 129000.0f;
    s.world->OnMouseWheel(120, 0);
    EXPECT_EQ(s.camera->distance, 130000.0f);  // clamped by the camera's limit

    // In camera mode 1 the wheel leaves the distance alone and changes the requested field of
    // view, here 5 degrees narrower for one step.
    s.camera->cameraMode = 1;
    s.world->OnMouseWheel(-120, 0);
    EXPECT_NEAR(s.camera->fovRequested, kFovMiddle - 5.0f * 3.14159265f / 180.0f, 1e-6f);

    s.world->SetHudFocus(s.hud->handle.index, s.hud->handle.serial, 0x80);
    s.world->OnMouseWheel(-240, 1);  // the holder gets the raw value, Alt or not
    EXPECT_EQ(s.hud->last.x, -240);
}

TEST(BattleInput, ArrowsTurnTheViewAndRefuseA72DegreePitch) {
    InputWorld s;
    // A key step is 0.16 rad. 1.2 + 0.16 = 1.36 rad is about 78 degrees, past the limit of 72, so
    // the step is refused whole and the pitch is not moved up to the limit.
    s.camera->pitch = 1.2f;
    s.world->ArrowUp();
    EXPECT_EQ(s.camera->pitch, 1.2f);
    s.camera->pitch = 0.0f;
    s.world->invertVertical = 1;
    s.world->ArrowUp();
    EXPECT_FLOAT_EQ(s.camera->pitch, -0.16f);  // inverted: Up lowers the camera
    s.world->ArrowLeft();
    EXPECT_FLOAT_EQ(s.camera->yaw, 0.16f);
    EXPECT_EQ(s.camera->userMoved, 1u);

    // While the battle is held the arrow keys do nothing, so the yaw keeps its 0.16.
    s.world->battleHeld = 1;
    s.world->ArrowLeft();
    EXPECT_FLOAT_EQ(s.camera->yaw, 0.16f);

    // A left drag turns by 0.005 per pixel.
    s.world->battleHeld = 0;
    // The drag is measured from the stored mouse position, so that is set first. 20 pixels add
    // 0.10 to the yaw of 0.16, and 10 pixels add 0.05 to the pitch of -0.16.
    s.world->mousePos = POINT{100, 100};
    s.world->invertVertical = 0;
    s.world->DragView(POINT{120, 110}, 1);
    EXPECT_FLOAT_EQ(s.camera->yaw, 0.26f);
    EXPECT_FLOAT_EQ(s.camera->pitch, -0.11f);
    EXPECT_EQ(s.world->viewMoved, 1u);
}

TEST(BattleInput, PanMovesTheTargetUnlessASelectedUnitHoldsTheView) {
    InputWorld s;
    s.world->CameraPanLeft();
    // Eye behind on -z: n = (0, 0, -1), so a left pan of 32 steps moves x by -32 * 1000 / 450.
    EXPECT_NEAR(s.camera->Target().x, -32.0f * 1000.0f / 450.0f, 1e-3f);
    EXPECT_EQ(s.world->viewMoved, 1u);

    SlgUnit* unit = MakeUnit(s.world.get(), 0x40, 1);
    // With a unit selected the view stays tied to it, so panning must not shift the target.
    s.world->selectedUnit = unit->handle;
    const Vec3 before = s.camera->Target();
    s.world->CameraPanUp();
    EXPECT_EQ(s.camera->Target().z, before.z);
}

TEST(BattleInput, ZoomAndFovStepsFollowTheCameraMode) {
    InputWorld s;
    s.world->Zoom(-96.0f);
    // The distance goes from 1000 to 904, because the camera is not in unit view and Zoom acts on
    // the distance.
    EXPECT_FLOAT_EQ(s.camera->distance, 904.0f);
    EXPECT_EQ(s.world->TryStepFov(1), 0u);  // no unit view

    SlgUnit* unit = MakeUnit(s.world.get(), 0x40, 1);
    s.world->selectedUnit = unit->handle;
    s.camera->cameraMode = 1;
    EXPECT_EQ(s.world->TryStepFov(1), 1u);
    // One step from the middle setting lands on the narrowest field of view. The call succeeds now
    // that a unit is selected and the camera is in mode 1.
    EXPECT_EQ(s.camera->fovRequested, kFovNarrowest);
    s.world->Zoom(96.0f);
    // In unit view Zoom changes the field of view by 1/120 degree per unit, so 96 widens it by 0.8
    // degrees.
    EXPECT_NEAR(s.camera->fovRequested, kFovNarrowest + 0.8f * 3.14159265f / 180.0f, 1e-6f);
}

TEST(BattleInput, OrdersReachTheCommandUnitByType) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t order;
        uint32_t received;
    };
    // The unit's type decides which orders it accepts. An expected value of 0 means that the order
    // never reached the unit and lastOrder kept its initial value.
    const Case cases[] = {
        {"fighter takes F's order 4", 0x1001, 4, 4},
        {"ship ignores order 4", 0x2000, 4, 0},
        {"ship takes order 9", 0x2000, 9, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputWorld s;
        SlgUnit* unit = MakeUnit(s.world.get(), 0x40, 1, c.type);
        s.world->commandUnit = unit->handle;
        s.world->IssueOrder(c.order);
        EXPECT_EQ(unit->lastOrder, c.received);
    }

    // Squad orders go to the flagship, which becomes the command unit.
    InputWorld s;
    SlgUnit* flagship = MakeUnit(s.world.get(), 0x40, 1, 0x2000);
    SlgUnit* other = MakeUnit(s.world.get(), 0x40, 2, 0x1001);
    // Slot 0 of the member list is the flagship. Another unit is in command when order 11 is
    // issued, so the test sees both the redirection and the change of command.
    s.world->memberHandles[0] = flagship->handle;
    s.world->commandUnit = other->handle;
    s.world->IssueOrder(11);
    EXPECT_EQ(flagship->lastOrder, 11u);
    EXPECT_TRUE(SameObject(s.world->commandUnit, flagship->handle));

    // Nothing while a unit holds an order object.
    ASSERT_EQ(flagship->AcceptOrder(1), 1u);  // an order being given
    // The pending order 1 blocks further orders, so 12 is dropped without replacing it.
    s.world->IssueOrder(12);
    EXPECT_EQ(flagship->lastOrder, 1u);
}

TEST(BattleInput, NumberKeyTwiceCommandsThenSelects) {
    InputWorld s;
    SlgUnit* member = MakeUnit(s.world.get(), 0x40, 4);
    // The number passed to SelectMemberByNumber is a zero-based index into this list, so 3 means
    // the fourth slot.
    s.world->memberHandles[3] = member->handle;
    // The first press only puts the member in command. The second finds it already in command and
    // selects it.
    s.world->SelectMemberByNumber(3);
    EXPECT_TRUE(SameObject(s.world->commandUnit, member->handle));
    EXPECT_TRUE(s.world->selectedUnit.IsEmpty());
    s.world->SelectMemberByNumber(3);
    EXPECT_TRUE(SameObject(s.world->selectedUnit, member->handle));

    // Space on the selected command unit deselects it.
    s.world->CenterView();
    EXPECT_TRUE(s.world->selectedUnit.IsEmpty());
}

TEST(BattleInput, KeyCountersAndToggles) {
    InputWorld s;
    const int32_t ranges[] = {1, 2, 0};  // F5 three times ends on range 0 (message 8)
    for (int32_t expected : ranges) EXPECT_EQ(s.world->CycleRadarRange(), expected);

    s.world->battleHeld = 0;
    // The counter stops at 2, so the third Enter adds nothing.
    for (int i = 0; i < 3; ++i) s.world->OnEnter();
    EXPECT_EQ(s.world->enterCount, 2u);
    s.world->ClearEnterCount();
    EXPECT_EQ(s.world->enterCount, 0u);

    // The toggle returns the new state. The automatic camera starts switched on, so the first call
    // gives 0.
    EXPECT_EQ(s.world->ToggleAutoCamera(), 0u);
    EXPECT_EQ(s.world->ToggleAutoCamera(), 1u);
    s.camera->pitch = 0.5f;
    // Switching the limit on also levels the camera, which is why the pitch was set to 0.5 first.
    EXPECT_EQ(s.world->ToggleCameraLimit(), 1u);
    EXPECT_EQ(s.camera->pitch, 0.0f);
    s.world->demoRunning = 1;
    EXPECT_EQ(s.world->ToggleCameraLimit(), 1u);  // refused, reported as 1
    EXPECT_EQ(s.camera->chaseMode, 1u);
    // During a demo Escape is reported as handled with 1; otherwise 0 leaves it to the caller.
    EXPECT_EQ(s.world->OnEscape(), 1u);
    s.world->demoRunning = 0;
    EXPECT_EQ(s.world->OnEscape(), 0u);  // the task opens its menu
}

// A press whose release arrives before the next update (a tool that sends both at once) still
// makes one click of its button; a drag between them makes none, and the click lasts one frame.
TEST(BattleInput, PressAndReleaseBeforeTheUpdateStillMakeAClick) {
    // The last column is the expected click flag. A drag between press and release cancels the
    // click for either button.
    const struct {
        const char* name;
        bool right;
        bool drag;
        uint32_t click;
    } cases[] = {{"left", false, false, 1},
                 {"right", true, false, 1},
                 {"left with a drag", false, true, 0},
                 {"right with a drag", true, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputWorld s;
        SlgWorld& w = *s.world;
        ASSERT_NE(MakeUnit(&w, 0x40, 1), nullptr);
        const POINT p{200, 150};
        if (c.right) {
            w.OnRButtonDown(p, 0);
            if (c.drag) w.OnRightDrag(POINT{220, 150}, 0);
            w.OnRButtonUp(p, 0);
        } else {
            w.OnLButtonDown(p, 0);
            if (c.drag) w.DragView(POINT{220, 150}, 0);
            w.OnLButtonUp(p, 0);
        }
        // The button is already up again when the update runs, so the click has to come from what
        // the two handlers left behind, not from a held flag seen by the update.
        w.Update(1.0f / 60.0f);
        EXPECT_EQ(c.right ? w.rightClick : w.leftClick, c.click);
        EXPECT_EQ(c.right ? w.leftClick : w.rightClick, 0u);
        // A second update without new input must clear the click, or one press would act on
        // several frames.
        w.Update(1.0f / 60.0f);
        EXPECT_EQ(w.leftClick + w.rightClick, 0u);
    }
}

}  // namespace
}  // namespace kivo::game
