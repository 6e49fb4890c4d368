// The battle's keyboard and mouse layer: the HUD focus, the mouse entry points with their capture,
// the camera moves of drags, wheel, arrows and numeric pad, and the key operations that give
// orders or pick members. An event whose guard is closed is dropped; a focus handle that no longer
// resolves counts as no focus.
#include <cmath>

#include "game/battle/hud/CameraPanel.h"
#include "game/battle/hud/HudInput.h"
#include "game/battle/hud/KeyAssignPanel.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/hud/MapWindow.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {
namespace {

// Routes mouse and key events to the first taker and moves the camera or gives orders with what is
// left. A left-button event goes to the panels and the HUD, then to the focus holder if
// hudFocusMode has the event's bit, and last into flags such as leftHeld and leftPressed or, for
// drags, into the camera. Key operations skip that route and check the demo, open windows and
// waiting orders themselves. mousePrev and mousePos are shared by the mouse entry points, and
// drags work from their difference. What a camera move does depends on the camera mode: 0 turns,
// pans and changes distance, others change the field of view.
constexpr uint32_t kFocusMove = 0x01;
constexpr uint32_t kFocusLeft = 0x02;
constexpr uint32_t kFocusRight = 0x04;
constexpr uint32_t kFocusDoubleClick = 0x08;
constexpr uint32_t kFocusLeftDrag = 0x20;
constexpr uint32_t kFocusRightDrag = 0x40;
constexpr uint32_t kFocusWheel = 0x80;
constexpr uint32_t kFocusEscape = 0x100;
// Shared by drags and arrow keys: a drag of 100 pixels adds 0.5, an arrow press of 32 steps adds
// 0.16.
constexpr float kTurnPerStep = 0.005f;

// Points come as 16-bit values in 32-bit words.
InputPoint SignExtended(const POINT& p) {
    auto extend = [](LONG v) {
        // While the mouse is captured the pointer can lie left of or above the window, and its
        // coordinates are then negative: 0xFFFB is 65531 and becomes -5.
        const int32_t low = static_cast<int32_t>(v & 0xFFFF);
        return low >= 32768 ? low - 65536 : low;
    };
    return InputPoint{extend(p.x), extend(p.y)};
}

// Looks at the units of every side and stops at the first one with a commanded order. Kinds from
// 80 to 127 are passed over, and the kind check is what makes the cast below valid.
bool AnyUnitHoldsOrder(const SlgWorld& world) {
    for (SlgObject* walk = world.GetObject(world.FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind < 128; walk = walk->next) {
        if (walk->kind < 80 && IsUnitKind(walk->kind) &&
            static_cast<SlgUnit*>(walk)->commandedOrder != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The focus goes only to an object that finds it free or already holds it, so a second object
// cannot take it over. The holder may call again to change its mode bits.
void SlgWorld::SetHudFocus(uint32_t index, uint32_t serial, uint32_t mode) {
    if (!hudFocus.IsEmpty() && !SameObject(hudFocus, SlgHandle{index, serial})) return;
    hudFocus = SlgHandle{index, serial};
    hudFocusMode = mode;
    // Button states from before the change are dropped, so that an earlier press is not read as
    // one made under the new focus.
    leftHeld = rightHeld = doubleClickEdge = leftPressed = rightPressed = 0;
}

// A call for an object that is not the holder does nothing, so a late release cannot drop someone
// else's focus. Clearing the mode also closes the offers, since no event bit is left.
void SlgWorld::ReleaseHudFocus(uint32_t index, uint32_t serial) {
    if (!hudFocus.IsEmpty() && !SameObject(hudFocus, SlgHandle{index, serial})) return;
    hudFocus.serial &= ~kSerialMask;
    hudFocusMode = 0;
}

namespace {

// The focus holder's slot for an event, when the mode has its bit; true when it took it.
template <class Call>
bool OfferFocus(SlgWorld& w, uint32_t bit, uint32_t alt, Call&& call) {
    if (alt != 0 || (w.hudFocusMode & bit) == 0) return false;
    SlgObject* holder = w.GetObject(w.hudFocus);
    if (holder == nullptr) return false;
    call(*holder);
    return true;
}

void TakeCapture(SlgWorld& w) {
    // SetCapture returns the window that had the capture before. If a second button goes down
    // while the first is held, another call would return this window itself and overwrite the one
    // to restore.
    if (w.captured != 0) return;
    w.prevCapture = SetCapture(w.hostRecord.window);
    w.captured = 1;
}

void GiveCaptureBack(SlgWorld& w) {
    // The first button released ends the capture, even if the other is still down; the second
    // release then finds nothing to do.
    if (w.captured == 0) return;
    if (w.prevCapture != nullptr) {
        SetCapture(w.prevCapture);
        w.prevCapture = nullptr;
    } else {
        ReleaseCapture();
    }
    w.captured = 0;
}

bool MouseAllowed(const SlgWorld& w) { return w.stageActive != 0 && w.inputLocked == 0; }

}  // namespace

void SlgWorld::ToggleKeyAssignPanel() {
    // Only the unit the player flies has the panel; its ship flips it at its next update.
    if (stageActive == 0 || playerUnitId == -1) return;
    keyAssignToggle = 1;
}

void SlgWorld::PressKeyCode(uint32_t code) {
    // The ship drains the queue every frame; the cap only guards a frame in which it does not run.
    constexpr size_t kMaxQueued = 64;
    // Code 0 stands for no key. Past the cap the new code is dropped and the queued ones stay.
    if (code == 0 || playerUnitId == -1 || pressedKeyCodes.size() >= kMaxQueued) return;
    pressedKeyCodes.push_back(code);
}

void SlgWorld::OnLButtonDown(const POINT& point, uint32_t alt) {
    if (!MouseAllowed(*this)) return;
    // The open key panel takes every press as its click code; it reads the pointer itself.
    if (keyAssignActive != 0) {
        const InputPoint p = SignExtended(point);
        // Setting both positions makes the difference zero, so a following drag starts at the
        // press and not at the last known position.
        mousePrev = mousePos = POINT{p.x, p.y};
        PressKeyCode(kKeyClickCode);
        return;
    }
    const InputPoint p = SignExtended(point);
    // A press taken here neither captures the mouse nor reaches the flags or mousePos.
    if (OfferPanelMouse(*this, p, HudMouse::kDown) || OfferHudMouse(*this, p, HudMouse::kDown)) return;
    mousePrev = mousePos = POINT{p.x, p.y};
    TakeCapture(*this);
    // With Alt down the press only moves the capture: neither the focus nor the flags see it.
    if (alt != 0) return;
    if (!OfferFocus(*this, kFocusLeft, 0, [&](SlgObject& o) { o.OnLButtonDown(&p); })) {
        // leftHeld lasts until the release, while leftPressed marks the press itself and is not
        // cleared by the release.
        leftHeld = 1;
        leftPressed = 1;
    }
}

void SlgWorld::OnLButtonUp(const POINT& point, uint32_t alt) {
    if (!MouseAllowed(*this)) return;
    const InputPoint p = SignExtended(point);
    if (OfferPanelMouse(*this, p, HudMouse::kUp) || OfferHudMouse(*this, p, HudMouse::kUp)) {
        // A press that began on the field may end over a panel; the button must not stay held
        // because of it.
        leftHeld = 0;
        return;
    }
    mousePrev = mousePos = POINT{p.x, p.y};
    GiveCaptureBack(*this);
    // With Alt down the press only moves the capture: neither the focus nor the flags see it.
    if (alt != 0) return;
    if (!OfferFocus(*this, kFocusLeft, 0, [&](SlgObject& o) { o.OnLButtonUp(&p); })) {
        leftHeld = 0;
    }
}

void SlgWorld::OnRButtonDown(const POINT& point, uint32_t alt) {
    // Unlike the left button, the right one is ignored during a demo and is not offered to the
    // panels or the HUD.
    if (!MouseAllowed(*this) || demoRunning != 0) return;
    const InputPoint p = SignExtended(point);
    mousePrev = mousePos = POINT{p.x, p.y};
    TakeCapture(*this);
    // With Alt down the press only moves the capture: neither the focus nor the flags see it.
    if (alt != 0) return;
    if (!OfferFocus(*this, kFocusRight, 0, [&](SlgObject& o) { o.OnRButtonDown(&p); })) {
        rightHeld = 1;
        rightPressed = 1;
    }
}

void SlgWorld::OnRButtonUp(const POINT& point, uint32_t alt) {
    if (!MouseAllowed(*this) || demoRunning != 0) return;
    const InputPoint p = SignExtended(point);
    mousePrev = mousePos = POINT{p.x, p.y};
    GiveCaptureBack(*this);
    // With Alt down the press only moves the capture: neither the focus nor the flags see it.
    if (alt != 0) return;
    if (!OfferFocus(*this, kFocusRight, 0, [&](SlgObject& o) { o.OnRButtonUp(&p); })) {
        rightHeld = 0;
    }
}

void SlgWorld::OnLButtonDblClk(const POINT& point, uint32_t alt) {
    if (!MouseAllowed(*this) || doubleClickLocked != 0 || demoRunning != 0) return;
    const InputPoint p = SignExtended(point);
    // Windows sends a double click in place of the second press, so the panels and the HUD receive
    // it as a hit of its own.
    if (OfferPanelMouse(*this, p, HudMouse::kHit) || OfferHudMouse(*this, p, HudMouse::kHit)) {
        leftHeld = 0;
        return;
    }
    mousePrev = mousePos = POINT{p.x, p.y};
    if (alt != 0) return;
    if (!OfferFocus(*this, kFocusDoubleClick, 0, [&](SlgObject& o) { o.OnLButtonDblClk(&p); })) {
        doubleClickEdge = 1;
    }
}

void SlgWorld::OnMouseMove(const POINT& point, uint32_t /*alt*/) {
    if (!MouseAllowed(*this)) return;
    const InputPoint p = SignExtended(point);
    // The old position is saved before the new one is stored; in the other order the difference
    // would always be zero.
    mousePrev = mousePos;
    mousePos = POINT{p.x, p.y};
    // A plain move reaches the focus whatever the Alt key.
    if (!OfferFocus(*this, kFocusMove, 0, [&](SlgObject& o) { o.OnMouseMove(&p); })) {
        viewMoved = 0;
    }
}

void SlgWorld::DragView(const POINT& point, uint32_t alt) {
    if (!MouseAllowed(*this)) return;
    const InputPoint p = SignExtended(point);
    // Once the mouse is dragged the press no longer counts as a click or a held button.
    leftHeld = rightHeld = leftPressed = rightPressed = 0;
    mousePrev = mousePos;
    mousePos = POINT{p.x, p.y};
    // Read before the panels and the HUD get the event, so a window they close during this call
    // still keeps the drag from the focus.
    const bool windowOpen = machineInfoOpen != 0 || mapWindowOpen != 0;
    if (OfferPanelMouse(*this, p, HudMouse::kDrag) || OfferHudMouse(*this, p, HudMouse::kDrag)) return;
    // With Alt down the focus is passed over, so an Alt drag turns the camera even when a holder
    // wants drags.
    if (!windowOpen &&
        OfferFocus(*this, kFocusLeftDrag, alt, [&](SlgObject& o) { o.OnLButtonDrag(&p); })) {
        return;
    }
    if (activeCamera == nullptr) return;
    activeCamera->AddPitch(static_cast<float>(mousePos.y - mousePrev.y) * kTurnPerStep);
    activeCamera->AddYaw(static_cast<float>(mousePos.x - mousePrev.x) * kTurnPerStep);
    viewMoved = 1;
}

void SlgWorld::OnRightDrag(const POINT& point, uint32_t alt) {
    if (!MouseAllowed(*this)) return;
    const InputPoint p = SignExtended(point);
    leftHeld = rightHeld = leftPressed = rightPressed = 0;
    mousePrev = mousePos;
    mousePos = POINT{p.x, p.y};
    if (OfferFocus(*this, kFocusRightDrag, alt, [&](SlgObject& o) { o.OnRButtonDrag(&p); })) {
        return;
    }
    if (GetCameraMode() == 0) {
        // Screen y grows downwards, hence the changed sign for the second step.
        PanCameraTarget(mousePos.x - mousePrev.x, -(mousePos.y - mousePrev.y));
    }
}

void SlgWorld::OnMouseWheel(int32_t delta, uint32_t /*alt*/) {
    if (!MouseAllowed(*this)) return;
    if ((hudFocusMode & kFocusWheel) != 0) {
        if (SlgObject* holder = GetObject(hudFocus); holder != nullptr) {
            // The wheel slot takes the raw value where the other slots take a point.
            const InputPoint raw{delta, 0};
            holder->OnMouseWheel(&raw);
            return;
        }
    }
    if (activeCamera == nullptr) return;
    // Only the low 16 bits are the wheel movement, and they are signed: 0xFF88 is -120.
    const float d = static_cast<float>(static_cast<int16_t>(delta & 0xFFFF));
    if (GetCameraMode() != 0) {
        // One wheel notch of 120 is 5 degrees here, converted to radians.
        activeCamera->SetFov(activeCamera->fovRequested + d * (1.0f / 24.0f) * kDegToRad);
    } else {
        // The step is relative to the distance, so zooming feels even near and far: a notch of 120
        // changes it by 12 percent, 600 at a distance of 5000.
        activeCamera->AddDistance(d * activeCamera->distance * 0.001f);
        viewMoved = 0;
    }
}

void SlgWorld::RotateView(int32_t yawStep, int32_t pitchStep) {
    if (activeCamera == nullptr) return;
    // The camera counts as moved by the user only when no unit is selected for it to stay on.
    if (GetObject(selectedUnit) == nullptr) activeCamera->userMoved = 1;
    activeCamera->AddPitch(static_cast<float>(pitchStep) * kTurnPerStep);
    activeCamera->AddYaw(static_cast<float>(yawStep) * kTurnPerStep);
}

void SlgWorld::PanCameraTarget(int32_t a, int32_t b) {
    if (activeCamera == nullptr) return;
    // While a unit is selected and no order waits, the camera stays on the unit.
    const SlgUnit* command = AsUnit(GetObject(commandUnit));
    const bool orderWaits =
        (command != nullptr && command->GetOrderState() != 8) || AnyUnitHoldsOrder(*this);
    if (GetObject(selectedUnit) != nullptr && !orderWaits) return;
    SlgCamera& cam = *activeCamera;
    cam.userMoved = 1;
    const Vec3 n = Normalize(cam.Eye() - cam.Target());
    // The pan grows with the distance, by 1 / 450 of it for each step: at 4500 a step is 10 units.
    const float k = cam.distance * 0.0022222223f;
    const float pa = static_cast<float>(a) * k, pb = static_cast<float>(b) * k;
    const Vec3 t = cam.Target();
    // The first step moves sideways to the view, the second along it, both on the ground with y
    // kept. For n = (0, 0.6, 0.8), distance 4500 and a = 10, pa is 100 and x grows by 80; a
    // steeper view pans less.
    cam.PushTarget(Vec3(t.x + n.z * pa + n.x * pb, t.y, t.z + n.z * pb - n.x * pa));
    viewMoved = 1;
}

namespace {

// With a window open the arrows point the mouse at its buttons instead.
bool PointWindow(SlgWorld& w, bool next) {
    // An open window uses up the arrow key even if its object does not resolve or has another
    // type, so the camera never turns behind it. The machine window goes before the map window.
    if (w.machineInfoOpen != 0) {
        if (auto* m = dynamic_cast<MachineInfoWindow*>(w.GetObject(w.machineInfoWindow));
            m != nullptr) {
            next ? m->PointNextButton() : m->PointPrevButton();
        }
        return true;
    }
    if (w.mapWindowOpen != 0) {
        if (auto* m = dynamic_cast<MapWindow*>(w.GetObject(w.mapWindow)); m != nullptr) {
            m->PointButton();
        }
        return true;
    }
    return false;
}

void Arrow(SlgWorld& w, int32_t yawStep, int32_t pitchStep) {
    // A held battle takes no arrows, not even for the open windows' buttons.
    if (w.battleHeld != 0) return;
    // Negative steps mean the next button, which makes right and down go forward and left and up
    // go back.
    if (PointWindow(w, yawStep < 0 || pitchStep < 0)) return;
    if (w.GetCameraMode() == 0) w.RotateView(yawStep, pitchStep);
}

void Pan(SlgWorld& w, int32_t a, int32_t b) {
    // Panning has no use for the windows' buttons, so an open window simply blocks it.
    if (w.battleHeld != 0 || w.machineInfoOpen != 0 || w.mapWindowOpen != 0) return;
    if (w.GetCameraMode() == 0) w.PanCameraTarget(a, b);
}

}  // namespace

void SlgWorld::ArrowDown() { Arrow(*this, 0, -32); }
void SlgWorld::ArrowLeft() { Arrow(*this, 32, 0); }
void SlgWorld::ArrowRight() { Arrow(*this, -32, 0); }
void SlgWorld::ArrowUp() { Arrow(*this, 0, 32); }
void SlgWorld::CameraPanDown() { Pan(*this, 0, 32); }
void SlgWorld::CameraPanLeft() { Pan(*this, 32, 0); }
void SlgWorld::CameraPanRight() { Pan(*this, -32, 0); }
void SlgWorld::CameraPanUp() { Pan(*this, 0, -32); }

void SlgWorld::Zoom(float amount) {
    if (activeCamera == nullptr) return;
    if (GetCameraMode() == 0) {
        if (GetObject(selectedUnit) == nullptr) activeCamera->userMoved = 1;
        // Same scale as the mouse wheel for the distance; the field of view below moves five times
        // more finely, 1 degree for an amount of 120.
        activeCamera->AddDistance(amount * activeCamera->distance * 0.001f);
    } else {
        activeCamera->SetFov(activeCamera->fovRequested + amount * (1.0f / 120.0f) * kDegToRad);
    }
}

// 1 tells the caller that the step was made. It needs a unit to be selected and a camera mode
// other than 0.
uint32_t SlgWorld::TryStepFov(uint32_t direction) {
    if (activeCamera == nullptr || activeCamera->cameraMode == 0 ||
        GetObject(selectedUnit) == nullptr) {
        return 0;
    }
    activeCamera->StepFov(direction);
    return 1;
}

// Orders fall into three groups: 1 to 9 go to the command unit, 10 opens the map, and 11 to 16 go
// to the first member. Other numbers give no order.
void SlgWorld::IssueOrder(uint32_t order) {
    if (demoRunning != 0 || (paused != 0 && orderDuringPause == 0)) return;
    if (SlgObject* menu = GetObject(orderMenu); menu != nullptr && orderMenuOpen != 0) {
        // The open menu is cancelled before the remaining checks, so it closes even when the order
        // is then refused.
        menu->OnCancel();
    }
    if (AnyUnitHoldsOrder(*this) || mapWindowOpen != 0 || machineInfoOpen != 0) return;
    if (order == 10) {
        if (auto* map = dynamic_cast<MapWindow*>(GetObject(mapWindow)); map != nullptr) {
            (void)map->Open();
        }
        return;
    }
    SlgUnit* command = AsUnit(GetObject(commandUnit));
    if (order >= 1 && order <= 9) {
        if (command == nullptr) return;
        // Types whose top hex digit is 1, such as 0x1203, take all nine orders; other types take
        // only order 9.
        if ((command->typeCode & 0xF000) == 0x1000) {
            command->AcceptOrder(order);
        } else if (order == 9) {
            command->AcceptOrder(9);
        }
        return;
    }
    if (order >= 11 && order <= 16) {
        // These orders are refused while the player's own unit is the command unit. The test for
        // -1 must come first, since as a 16-bit value it would equal a unit numbered 0xFFFF.
        if (command != nullptr && playerUnitId != -1 &&
            command->unitId == static_cast<uint16_t>(playerUnitId)) {
            return;
        }
        SlgUnit* flagship = AsUnit(GetObject(memberHandles[0]));
        if (flagship == nullptr) return;
        // The first member becomes the command unit before it receives the order, and a click
        // still waiting is dropped so that it does not act on the new unit.
        SetCommandUnit(flagship->handle.index, flagship->handle.serial);
        leftClick = 0;
        flagship->AcceptOrder(order);
    }
}

// n counts from 0, and slot 0 is the member that IssueOrder calls on for orders 11 to 16. Outside
// the menu-driven mode the first press makes the member the command unit and a second press
// selects it.
void SlgWorld::SelectMemberByNumber(uint32_t n) {
    if (demoRunning != 0 || AnyUnitHoldsOrder(*this) || n >= kMemberSlots) return;
    SlgUnit* member = AsUnit(GetObject(memberHandles[n]));
    if (menuDriven != 0) {
        if (member == nullptr) return;
        mousePos = POINT{320, 240};
        SetCommandUnit(member->handle.index, member->handle.serial);
        leftClick = rightClick = 0;
        menuPending = 1;
        return;
    }
    SlgObject* menu = GetObject(orderMenu);
    if (menu == nullptr) return;
    // The menu is closed even if the slot turns out to be empty.
    if (orderMenuOpen != 0) menu->OnCancel();
    if (member == nullptr) return;
    if (!SameObject(member->handle, commandUnit)) {
        SetCommandUnit(member->handle.index, member->handle.serial);
        leftClick = 0;
    } else {
        SelectUnit(member->handle.index, member->handle.serial, 1, 0);
        selectRequest = 0;
    }
}

// Works as a switch: the first call selects the command unit, the next one clears the selection.
// Without a command unit it only clears, and while that unit holds an order it does nothing.
void SlgWorld::CenterView() {
    if (demoRunning != 0) return;
    SlgUnit* command = AsUnit(GetObject(commandUnit));
    if (command == nullptr) {
        if (GetObject(selectedUnit) != nullptr) {
            SelectUnit(0, 0, 1, 0);
            selectRequest = 0;
        }
        return;
    }
    if (command->commandedOrder != nullptr) return;
    if (SameObject(command->handle, selectedUnit)) {
        SelectUnit(0, 0, 1, 0);
    } else {
        SelectUnit(command->handle.index, command->handle.serial, 1, 0);
    }
    selectRequest = 0;
}

// 1 means the key is used up, 0 leaves it to the caller. That takes an active stage with neither a
// focus holder wanting the key nor a running demo. The focus goes before the demo, so a dialog can
// be cancelled without ending the demo.
uint32_t SlgWorld::OnEscape() {
    if (stageActive == 0) return 1;
    if ((hudFocusMode & kFocusEscape) != 0) {
        if (SlgObject* holder = GetObject(hudFocus); holder != nullptr) {
            holder->OnCancel();
            return 1;
        }
    }
    if (demoRunning == 0) return 0;
    if (SlgObject* demo = GetObject(demoHandle); demo != nullptr) demo->OnCancel();
    return 1;
}

void SlgWorld::OnEnter() {
    if (stageActive == 0 || battleHeld != 0) return;
    if (machineInfoOpen != 0) {
        if (auto* m = dynamic_cast<MachineInfoWindow*>(GetObject(machineInfoWindow)); m != nullptr) {
            m->Confirm();
        }
        return;
    }
    if (mapWindowOpen != 0) {
        if (auto* m = dynamic_cast<MapWindow*>(GetObject(mapWindow)); m != nullptr) {
            (void)m->Confirm();
        }
        return;
    }
    // Without a window the presses are only counted, up to 2, for code elsewhere to read.
    if (enterCount < 2) enterCount += 1;
}

// Returns the new state, but also 1 when the switch was refused, so 1 alone does not prove a
// change.
uint32_t SlgWorld::ToggleAutoCamera() {
    if (demoRunning != 0 || stageActive == 0 || activeCamera == nullptr) return 1;
    activeCamera->SetFollowHeading(activeCamera->followHeading == 0 ? 1 : 0);
    return activeCamera->followHeading;
}

uint32_t SlgWorld::ToggleCameraLimit() {
    if (demoRunning != 0 || stageActive == 0 || activeCamera == nullptr) return 1;
    activeCamera->chaseMode = activeCamera->chaseMode == 0 ? 1 : 0;
    // The angles are set back with the mode, so that those of the old mode do not carry over into
    // the new one.
    activeCamera->pitch = activeCamera->yaw = activeCamera->angleResetTimer = 0.0f;
    return activeCamera->chaseMode;
}

// 0 is returned when no unit is selected, so it cannot be told apart from a unit whose mode is 0.
int32_t SlgWorld::GetSelectedUnitMode() {
    const SlgUnit* u = AsUnit(GetObject(selectedUnit));
    return u != nullptr ? static_cast<int32_t>(u->modeWord) : 0;
}

void SlgWorld::SetSelectedUnitMode(int32_t mode) {
    if (demoRunning != 0 || battleHeld != 0) return;
    if (SlgUnit* u = AsUnit(GetObject(selectedUnit)); u != nullptr) {
        u->modeWord = static_cast<uint32_t>(mode);
    }
}

int32_t SlgWorld::CycleRadarRange() {
    // Runs 0, 1, 2 and back to 0; any value above 2 also returns to 0.
    radarRange = radarRange >= 2 ? 0 : radarRange + 1;
    return radarRange;
}

}  // namespace kivo::game
