/*
 * Turns recorded window events into calls on the battle world, at most one event per kind and
 * frame. OnKey and OnMouse overwrite a slot, and Drain later takes the slots in its own order, not
 * in order of arrival. A key press goes either to the open key panel or to KeyDown, which passes
 * F3 and F4 on to their own helpers. Mouse events go straight to the world, together with the Alt
 * state. An event the world does not accept is still taken from its slot, so it is dropped rather
 * than delivered late.
 */
#include "game/screens/BattleInput.h"

#include "game/battle/world/SlgWorld.h"
#include "game/input/ScanCodes.h"

namespace kivo::game {

namespace {

// Result messages of the world's toggles (index of its message table).
void Report(SlgWorld& world, bool on, uint32_t onMessage, uint32_t offMessage) {
    world.ShowMessage(on ? onMessage : offMessage, 1);
}

}  // namespace

// Writes only the fields a key uses; point and delta keep what the slot held before.
void BattleInput::OnKey(Slot slot, int vk, LPARAM lParam) {
    Event& e = slots_[slot];
    e.pending = 1;
    e.code = uint32_t(vk);
    e.lParam = lParam;
}

void BattleInput::OnMouse(Slot slot, UINT keys, POINT point, int16_t delta) {
    Event& e = slots_[slot];
    e.pending = 1;
    e.code = keys;
    e.point = point;
    e.delta = delta;
}

// Forgetting the held middle button matters as well: its release may be among the dropped events,
// and the next middle press would then not step the camera.
void BattleInput::Clear() {
    for (Event& e : slots_) e = Event();
    middleHeld_ = 0;
}

// Looks at the slots without taking them, so a caller has to ask before it calls Drain.
bool BattleInput::StartPending() const {
    return Pending(kKeyDown) || Pending(kLeftUp) || Pending(kRightUp) || Pending(kMiddleUp);
}

void BattleInput::Drain(SlgWorld& world, BattleInputHost& host, bool running) {
    // Computed once for the whole drain: an event that locks the input or ends the battle does not
    // hold back the later events of the same frame.
    const bool accepts = running && world.IsStageActive() && !world.IsBattleEnded() &&
                         !world.IsInputLocked();
    const uint32_t alt = host.AltDown() ? 1 : 0;
    // Clears only the pending mark, so the returned event keeps its data until the next event of
    // its kind overwrites it. Every use below calls it before testing accepts, which is what
    // discards refused events.
    auto take = [this](Slot s) -> Event* {
        if (!slots_[s].pending) return nullptr;
        slots_[s].pending = 0;
        return &slots_[s];
    };

    // Comes before the key press, so that when both are pending the old count is cleared before
    // OnEnter runs for the new press.
    if (Event* e = take(kKeyUp); e && e->code == VK_RETURN) world.ClearEnterCount();
    // The event stays in scope for the else branch, so one press reaches the panel or the key
    // table but not both. Bits 16 to 23 of lParam hold the scan code: 0x00040001 gives 4.
    if (Event* e = take(kKeyDown); e && accepts && world.keyAssignActive != 0) {
        // The open key panel takes every new press as its scan code; the battle stands still.
        if ((e->lParam & KF_REPEAT_BIT) == 0)
            world.PressKeyCode(input::DikFromSdlScancode(int(e->lParam >> 16 & 0xFF)));
    } else if (e && accepts && world.IsKeyInputAllowed() == 1 && !world.IsKeyLocked()) {
        KeyDown(world, host, int(e->code));
    }
    // A press and its release that arrive between two frames are one click: the release waits
    // in its slot for the next drain, so that the world's update sees the button held between
    // them (a quick click would otherwise never be seen pressed).
    const bool leftPressed = Pending(kLeftDown), rightPressed = Pending(kRightDown),
               middlePressed = Pending(kMiddleDown);
    // Taking the press empties its slot, which is why leftPressed was read beforehand; asking
    // Pending after this line would let the release through in the same frame.
    if (Event* e = take(kLeftDown); e && accepts) world.OnLButtonDown(e->point, alt);
    if (Event* e = leftPressed ? nullptr : take(kLeftUp); e && accepts)
        world.OnLButtonUp(e->point, alt);
    if (Event* e = take(kWheel); e && accepts) world.OnMouseWheel(e->delta, alt);
    // Handled after the left button's events, so a left press and the drag that follows it within
    // one frame reach the world in that order.
    if (Event* e = take(kMove); e && accepts) {
        // The whole key-state word is compared: a drag with Shift or both buttons is a move.
        if (e->code == MK_RBUTTON)
            world.OnRightDrag(e->point, alt);
        else if (e->code == MK_LBUTTON)
            world.DragView(e->point, alt);
        else
            world.OnMouseMove(e->point, alt);
    }
    if (Event* e = take(kRightDown); e && accepts) world.OnRButtonDown(e->point, alt);
    if (Event* e = rightPressed ? nullptr : take(kRightUp); e && accepts)
        world.OnRButtonUp(e->point, alt);
    if (Event* e = take(kLeftDouble); e && accepts) world.OnLButtonDblClk(e->point, alt);
    if (Event* e = take(kMiddleDown); e && accepts) {
        // Only the first press of a hold acts. The field of view is tried first, and the camera
        // distance steps only if TryStepFov returns zero.
        if (!middleHeld_ && !world.IsCameraStepBlocked() && !world.TryStepFov(0))
            world.StepCameraDistance(1, 1);
        // Set even if the camera was blocked, so further presses do nothing until an accepted
        // release.
        middleHeld_ = 1;
    }
    if (Event* e = middlePressed ? nullptr : take(kMiddleUp); e && accepts) middleHeld_ = 0;
}

// Maps one virtual key to its action. There is no auto-repeat test as on the panel path, so a
// repeated press acts again.
void BattleInput::KeyDown(SlgWorld& world, BattleInputHost& host, int vk) {
    const bool navigation = !world.IsNavigationBlocked();
    const bool shift = host.ShiftDown();
    // The virtual keys of the digit row equal their character codes, so '7' gives 7. Numeric pad
    // digits have other codes and fall through to the switch.
    if (vk >= '0' && vk <= '9') {
        world.SelectMemberByNumber(uint32_t(vk - '0'));
        return;
    }
    switch (vk) {
        case VK_RETURN: world.OnEnter(); break;
        case VK_PAUSE:
        case 'P':
            // A paused battle resumes whether or not pausing is allowed at the moment;
            // IsPauseAllowed counts only for entering the pause.
            if (!world.IsPauseBlocked())
                world.SetPaused(!world.IsPaused() && world.IsPauseAllowed() ? 1 : 0);
            break;
        case VK_ESCAPE:
            // The world gets Escape first, and the menu opens only if it returns 0.
            if (world.OnEscape() == 0) host.OpenMenu();
            break;
        case VK_SPACE: world.CenterView(); break;
        case VK_PRIOR:
            if (navigation) world.CycleTargetNearer();
            break;
        case VK_NEXT:
            if (navigation) world.CycleTargetFarther();
            break;
        case VK_END:
            if (!world.TryStepFov(0)) world.StepCameraDistance(1, 0);
            break;
        case VK_HOME:
            if (!world.TryStepFov(1)) world.StepCameraDistance(0, 0);
            break;
        case VK_LEFT:
            if (navigation) world.ArrowLeft();
            break;
        case VK_UP:
            if (navigation) world.ArrowUp();
            break;
        case VK_RIGHT:
            if (navigation) world.ArrowRight();
            break;
        case VK_DOWN:
            if (navigation) world.ArrowDown();
            break;
        case VK_INSERT:
            if (world.IsTuningEnabled()) (void)world.ToggleTargetView(0);
            break;
        // For A, G, H, M and S, Shift adds 10 to the order number, as in 3 and 13 here. F, I, O
        // and R give the same order with or without Shift.
        case 'A': world.IssueOrder(shift ? 13 : 3); break;
        case 'C': world.ToggleOverviewCamera(0); break;
        case 'F': world.IssueOrder(4); break;
        case 'G': world.IssueOrder(shift ? 15 : 5); break;
        case 'H': world.IssueOrder(shift ? 11 : 1); break;
        case 'I': world.IssueOrder(9); break;
        case 'M': world.IssueOrder(shift ? 12 : 2); break;
        case 'O': world.IssueOrder(10); break;
        case 'R': world.IssueOrder(7); break;
        case 'S': world.IssueOrder(shift ? 16 : 6); break;
        case 'Y': world.ToggleRadarMode(); break;
        // With Num Lock off Windows sends the arrow codes for these keys, and they take the arrow
        // cases above instead.
        case VK_NUMPAD0 + 2: world.CameraPanDown(); break;
        case VK_NUMPAD0 + 4: world.CameraPanLeft(); break;
        case VK_NUMPAD0 + 6: world.CameraPanRight(); break;
        case VK_NUMPAD0 + 8: world.CameraPanUp(); break;
        case VK_ADD: world.Zoom(-96.0f); break;
        case VK_SUBTRACT: world.Zoom(96.0f); break;
        // Function key codes are consecutive, so VK_F1 + n is key F(n + 1): this case is F2.
        case VK_F1 + 1: {
            const uint32_t on = world.DisplaySwitch() ? 0 : 1;
            world.SetDisplaySwitch(on);
            world.ShowMessage(on ? 0 : 1, 1);
            break;
        }
        case VK_F1 + 2: FunctionKey3(world, host); break;
        case VK_F4: FunctionKey4(world, host); break;
        case VK_F1 + 4: {
            const int32_t range = world.CycleRadarRange();
            // The message numbers run against the range: 0 shows 8, 1 shows 7 and any other value
            // shows 6.
            world.ShowMessage(range == 0 ? 8 : range == 1 ? 7 : 6, 1);
            break;
        }
        case VK_F1 + 5: Report(world, world.ToggleRadar() != 0, 9, 10); break;
        case VK_F1 + 6: Report(world, world.ToggleCameraPanel(1) != 0, 11, 12); break;
        case VK_F1 + 7: Report(world, world.ToggleHudDetail() != 0, 13, 14); break;
        case VK_F1 + 8:
            if (world.PlayerUnitId() != -1) world.SetOverlaySwitch(world.OverlaySwitch() ? 0 : 1);
            break;
        case VK_F12: world.ToggleKeyAssignPanel(); break;
        case VK_OEM_COMMA: world.ScrollShortcutPanel(-1, 0, 1); break;
        case VK_OEM_PERIOD: world.ScrollShortcutPanel(1, 0, 1); break;
        default: break;
    }
}

void BattleInput::FunctionKey3(SlgWorld& world, BattleInputHost& host) {
    // An id of -1 means there is no player unit to steer, so the key switches the automatic camera
    // instead.
    if (world.PlayerUnitId() == -1) {
        Report(world, world.ToggleAutoCamera() != 0, 2, 3);
        return;
    }
    // The autopilot mask steps 0 -> 1 -> 3 -> 15 -> 0; 2 joins the sequence at 3.
    const uint32_t mask = world.AutopilotMask();
    const uint32_t next = mask == 0 ? 1 : mask <= 2 ? 3 : mask < 15 ? 15 : 0;
    world.autopilotMask = next;
    // Only the two ends of the sequence reach ToggleAutoPilot; the steps to 1 and 3 change the
    // mask alone.
    if (next == 15 || next == 0) world.ToggleAutoPilot(next == 15 ? 1 : 0);
    if (!world.IsSoundOff()) host.PlayBattleSound(next ? 12 : 13);
}

void BattleInput::FunctionKey4(SlgWorld& world, BattleInputHost& host) {
    if (world.PlayerUnitId() == -1) {
        if (!world.IsCameraLimitBlocked()) Report(world, world.ToggleCameraLimit() != 0, 4, 5);
        return;
    }
    // Steps 0 -> 1 -> 2 -> 0. A returned mode of -1 would become 0.
    int32_t state = world.GetSelectedUnitMode() + 1;
    if (state > 2) state = 0;
    world.SetSelectedUnitMode(state);
    // Of the masks FunctionKey3 sets, only 3 and 15 pass this test. The step back to state 0 is
    // silent.
    if (world.AutopilotMask() > 2 && !world.IsSoundOff()) {
        if (state == 2) host.PlayBattleSound(12);
        if (state == 1) host.PlayBattleSound(13);
    }
}

}  // namespace kivo::game
