/*
 * Shows a console that folds away to a tab, with buttons and two drag pads that steer the battle
 * camera. Mouse calls mostly record what happened; the next Update turns it into clicks, toggles
 * and camera moves. A row number names both a picture in memory and the screen object made from
 * it, which is null while the row is closed. Open and Close work through toggleRequest, so the
 * folding itself also happens in Update. OfferPanelMouse passes mouse events to the panel first
 * and then to the radar.
 */
#include "game/battle/hud/CameraPanel.h"

#include "engine/base/archive/FileAccess.h"
#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/hud/Radar.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "platform/win32/WinUser.h"

namespace kivo::game {
namespace {

// Rows of the "Console" section.
constexpr int kBackground = 2, kTab = 3, kTabHover = 4, kClose = 5, kCloseHover = 6;
constexpr int kPanPad = 21, kPanHover = 22, kPanHeld = 23, kPanIdle = 27;
constexpr int kTurnPad = 24, kTurnHover = 25, kTurnHeld = 26;
// The normal looks that show when the panel unfolds.
constexpr int kNormalLooks[] = {7, 9, 11, 14, 17, 19, 21, 24, 28};

enum HoverSlot { kOverview, kRadarRange, kZoomIn, kZoomOut, kNearer, kFarther, kPan, kTurn,
                 kRequest };

struct Button {
    int normal, hover, disabled;  // disabled 0: never disabled
    HoverSlot slot;
    bool sound;
};

constexpr Button kButtons[] = {
    {7, 8, 0, kOverview, true},  {9, 10, 0, kRadarRange, true}, {11, 12, 13, kZoomIn, true},
    {14, 15, 16, kZoomOut, true}, {17, 18, 0, kNearer, false},  {19, 20, 0, kFarther, false},
    {28, 29, 30, kRequest, true}};

}  // namespace

CameraPanel* CameraPanel::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<CameraPanel>(world, &record);
}

// The picture files are loaded into memory once, so folding and unfolding later only close and
// open objects. The panel starts with its unfolded look, without the tab rows.
CameraPanel::CameraPanel(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {
    for (int row = kFirstRow; row <= kLastRow; ++row) {
        if (const char* path = HudPath(*world, "Console", row); path[0] != '\0') {
            (void)LoadToCMem(path, &images[row - kFirstRow]);
        }
    }
    OpenRow(kBackground, 1);
    OpenRow(kClose, 1);
    if (world->cgman != nullptr) {
        for (int row : {kBackground, kClose}) {
            if (Present(Row(row))) world->cgman->SetEffect(Row(row), GOBJ_EFFECT_FADEIN, 200, 0, 0);
        }
    }
    OpenRow(kCloseHover, 0);
    for (int row = 7; row <= kLastRow; ++row) OpenRow(row, 0);
    for (int row : kNormalLooks) ShowRow(row, true);
}

CameraPanel::~CameraPanel() {
    for (int row = kFirstRow; row <= kLastRow; ++row) CloseRow(row);
}

// Closes the row's old object first, so that opening twice leaves one. A row whose picture is
// empty stays null, and ShowRow and CloseRow pass over it.
void CameraPanel::OpenRow(int row, int show) {
    CloseRow(row);
    if (world->cgman == nullptr || images[row - kFirstRow].GetSize() == 0) return;
    void* o = world->cgman->OpenGObjFromCMem("console", images[row - kFirstRow], show);
    objects[row - kFirstRow] = Present(o) ? o : nullptr;
}

void CameraPanel::CloseRow(int row) {
    void*& o = objects[row - kFirstRow];
    if (Present(o) && world->cgman != nullptr) world->cgman->CloseGObj(o);
    o = nullptr;
}

void CameraPanel::ShowRow(int row, bool show) {
    if (Present(Row(row)) && world->cgman != nullptr) world->cgman->Show(Row(row), show ? 1 : 0);
}

// The null test comes first because closed rows hold null too: with nothing under the pointer, a
// closed row would otherwise match.
bool CameraPanel::IsRow(void* object, std::initializer_list<int> rows) const {
    if (object == nullptr) return false;
    for (int row : rows) {
        if (Row(row) == object) return true;
    }
    return false;
}

// Only asks; Update does the work. On an unfolded panel this also takes back a Close that Update
// has not yet seen, so the last call wins.
void CameraPanel::Open(uint32_t withSound) {
    soundOnToggle = withSound;
    toggleRequest = unfolded == 0 ? 1 : 0;
}

void CameraPanel::Close(uint32_t withSound) {
    soundOnToggle = withSound;
    toggleRequest = unfolded != 0 ? 1 : 0;
}

// Returns 0 even on the panel, so the radar is offered the press as well. pressOff marks a press
// made while the last Update found nothing of the panel under the pointer; letting go over a
// button then does not count as its click.
uint32_t CameraPanel::OnLButtonDown(const InputPoint&) {
    held = 1;
    pressedObject = HudObjectUnderPointer(*world);
    pressOff = prevPressOff = hoverAny == 0 ? 1 : 0;
    return 0;
}

uint32_t CameraPanel::OnLButtonUp(const InputPoint&) {
    // prevPressOff keeps the value from the press until the end of the next Update, which is where
    // the click is judged.
    pressOff = 0;
    held = 0;
    releasedObject = HudObjectUnderPointer(*world);
    if (dragging != 0 || hoverAny != 0) {
        releaseRequest = 1;
        return 1;
    }
    return 0;
}

uint32_t CameraPanel::OnDrag(const InputPoint& point) {
    if (world->battleHeld != 0 || dragging == 0) return 0;
    moved = 1;
    // The distance is from pressPoint and not from the last event, because Update puts the cursor
    // back there after each move. A press at (400, 300) and a pointer at (410, 296) give (10, -4).
    dragDelta = InputPoint{point.x - pressPoint.x, point.y - pressPoint.y};
    return 1;
}

// Picks the look of the pan pad: 1 asks for the idle picture, 0 for the normal one. One living
// unit of kind below 80 with a commanded order is enough for 0, and so is an empty selection.
uint32_t CameraPanel::IdleWanted() const {
    if (world->GetObject(world->selectedUnit) == nullptr) return 0;
    for (SlgObject* walk = world->GetObject(world->FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind < 128; walk = walk->next) {
        SlgUnit* unit = AsUnit(walk);
        if (unit != nullptr && unit->kind < 80 && unit->lifeClock > 0.0f &&
            unit->commandedOrder != nullptr) {
            return 0;
        }
    }
    return 1;
}

// Keeps a click on the panel from also counting as a click in the battle, and clears clicked so
// that no later button in the same Update acts on it.
void CameraPanel::ClearWorldClick() {
    world->leftClick = 0;
    world->selectRequest = 0;
    clicked = 0;
}

void CameraPanel::Unfold(bool overTab) {
    CGMan* man = world->cgman;
    OpenRow(kBackground, 1);
    if (man != nullptr && Present(Row(kBackground))) {
        man->SetEffect(Row(kBackground), GOBJ_EFFECT_FADEIN, 200, 0, 0);
    }
    // What is left of an earlier press or drag is cleared, so that it does not go on in the newly
    // opened panel.
    hoverStates = {};
    foldTimer = 0.0f;
    held = dragging = moved = releaseRequest = 0;
    pressPoint = InputPoint{0, 0};
    unfolded = 1;
    CloseRow(kTab);
    CloseRow(kTabHover);
    OpenRow(kClose, overTab ? 0 : 1);
    OpenRow(kCloseHover, overTab ? 1 : 0);
    for (int row = 7; row <= kLastRow; ++row) OpenRow(row, 0);
    for (int row : kNormalLooks) ShowRow(row, true);
    const bool idle = world->menuDriven == 0 && IdleWanted() != 0;
    ShowRow(kPanPad, !idle);
    ShowRow(kPanIdle, idle);
    if (man != nullptr) {
        for (int row : kNormalLooks) {
            if (Present(Row(row))) man->SetEffect(Row(row), GOBJ_EFFECT_FADEIN, 200, 0, 0);
        }
    }
}

// Only starts the fade. The objects must live until it is over, so Update closes them when
// foldTimer runs out, and unfolded stays 1 until then. Rows 3 to 6, the tab and close pictures,
// take no part in the fade.
void CameraPanel::Fold() {
    CGMan* man = world->cgman;
    if (man != nullptr) {
        for (int row = kBackground; row <= kLastRow; ++row) {
            if (row >= kTab && row <= kCloseHover) continue;
            void* o = Row(row);
            if (Present(o) && man->IsShow(o) != 0) man->SetEffect(o, GOBJ_EFFECT_FADEOUT, 200, 0, 0);
        }
    }
    foldTimer = kFoldSeconds;
}

void CameraPanel::Update(float dt) {
    if (world->demoRunning == 0) {
        // A click is a release on the same object as the press. It lasts one Update, because
        // prevHeld is 1 with held at 0 only in the first one after the release.
        if (pressedObject != nullptr && pressedObject == releasedObject) {
            clicked = prevHeld != 0 && held == 0 ? 1 : 0;
        }
        prevHeld = held;
    }
    if (foldTimer > 0.0f) {
        foldTimer -= world->smoothedFrameTime;
        if (foldTimer <= 0.0f) {
            CloseRow(kBackground);
            for (int row = kClose; row <= kLastRow; ++row) CloseRow(row);
            foldTimer = 0.0f;
            unfolded = 0;
            void* under = HudObjectUnderPointer(*world);
            OpenRow(kTab, 0);
            OpenRow(kTabHover, 0);
            const bool over = under != nullptr && IsRow(under, {kTab, kTabHover});
            ShowRow(kTabHover, over);
            ShowRow(kTab, !over);
        }
    } else {
        if (world->menuDriven == 0) {
            const uint32_t idle = IdleWanted();
            // panIdleLook holds the opposite of the look that is showing, so equal values mean a
            // change. With idle at 1 and panIdleLook at 1 the idle picture is shown and the field
            // becomes 0; the next frame finds them different and does nothing.
            if (panIdleLook == idle) {
                panIdleLook = idle == 0 ? 1 : 0;
                ShowRow(kPanPad, idle == 0);
                ShowRow(kPanHover, false);
                ShowRow(kPanHeld, false);
                ShowRow(kPanIdle, idle != 0);
            }
        }
        void* under = HudObjectUnderPointer(*world);
        if (moved == 0) {
            const int normal = unfolded != 0 ? kClose : kTab;
            const int hoverLook = unfolded != 0 ? kCloseHover : kTabHover;
            const bool hovering = IsRow(under, {normal, hoverLook});
            // hoverAny is set afresh here and RunButtons and RunPads only raise it, so this has to
            // come before them.
            hoverAny = hovering ? 1 : 0;
            ShowRow(hoverLook, hovering);
            ShowRow(normal, !hovering);
            if ((hovering && clicked != 0 && prevPressOff == 0) || toggleRequest != 0) {
                ClearWorldClick();
                // Only a click flips the stored state. A request leaves it alone:
                // ToggleCameraPanel has already flipped it where needed, and BattleDemo folds the
                // panel only for a scene.
                if (toggleRequest == 0) {
                    uint32_t& shown = world->cameraPanelShown[world->cameraPanelMode & 1];
                    shown = shown == 0 ? 1 : 0;
                }
                toggleRequest = 0;
                if (unfolded == 0) {
                    Unfold(hovering);
                } else {
                    Fold();
                }
                if (world->demoRunning == 0 && world->battleHeld == 0) {
                    if (soundOnToggle != 0) HudPlayEffect(*world, 2);
                    soundOnToggle = 1;
                }
            }
            // Fold may just have started the timer, and the buttons would show rows again in the
            // middle of the fade.
            if (foldTimer <= 0.0f) {
                RunButtons(under);
                RunPads(under);
            }
        }
        if (dragging != 0 && releaseRequest != 0) {
            dragging = 0;
            releaseRequest = 0;
            world->ShowCursor(1);
            // hoverStates still tells which pad was dragged, because RunPads returns early during
            // a drag and leaves it unchanged.
            if (hoverStates[kPan] != 0) {
                ShowRow(kPanHover, true);
                ShowRow(kPanHeld, false);
                ShowRow(kPanPad, false);
                ShowRow(kPanIdle, false);
            } else if (hoverStates[kTurn] != 0) {
                ShowRow(kTurnHover, true);
                ShowRow(kTurnHeld, false);
                ShowRow(kTurnPad, false);
            }
        }
        if (moved != 0) {
            POINT p{pressPoint.x, pressPoint.y};
            if (world->hostRecord.window != nullptr) {
                // SetCursorPos takes screen coordinates, while pressPoint is in the window's
                // client area. Putting the pointer back after each move keeps a long drag from
                // running into the screen's edge.
                ClientToScreen(world->hostRecord.window, &p);
                SetCursorPos(p.x, p.y);
            }
            moved = 0;
            if (hoverStates[kPan] != 0) {
                // A drag of (10, -4) pans by (10, 4). On the turn pad the same drag adds -0.02 to
                // the pitch and 0.05 to the yaw.
                world->PanCameraTarget(dragDelta.x, -dragDelta.y);
            } else if (hoverStates[kTurn] != 0 && world->activeCamera != nullptr) {
                world->activeCamera->AddPitch(static_cast<float>(dragDelta.y) * 0.005f);
                world->activeCamera->AddYaw(static_cast<float>(dragDelta.x) * 0.005f);
            }
        }
    }
    dragDelta = InputPoint{0, 0};
    prevPressOff = pressOff;
    SlgActor::Update(dt);
}

void CameraPanel::RunButtons(void* under) {
    uint32_t atNearest = 0, atFarthest = 0;
    SlgCamera* cam = world->activeCamera;
    if (cam != nullptr) {
        // In another camera mode with a unit selected both ends stay 0, so neither zoom button is
        // disabled.
        if (cam->cameraMode == 0 || world->GetObject(world->selectedUnit) == nullptr) {
            (void)cam->GetZoomEnds(&atNearest, &atFarthest);
        }
    }
    for (const Button& b : kButtons) {
        bool disabled = false;
        if (b.slot == kZoomIn) disabled = atNearest != 0;
        if (b.slot == kZoomOut) disabled = atFarthest != 0;
        if (b.slot == kRequest) disabled = world->IsOrderInProgress() != 0;
        if (b.disabled != 0) {
            ShowRow(b.disabled, disabled);
            if (disabled) {
                ShowRow(b.normal, false);
                ShowRow(b.hover, false);
                hoverStates[b.slot] = 0;
                // A disabled button still counts as hovered, so OnLButtonUp takes the release over
                // it although the button does nothing.
                if (IsRow(under, {b.disabled})) hoverAny = 1;
                continue;
            }
        }
        const bool hovering = IsRow(under, {b.normal, b.hover});
        hoverStates[b.slot] = hovering ? 1 : 0;
        ShowRow(b.hover, hovering);
        ShowRow(b.normal, !hovering);
        if (hovering) hoverAny = 1;
        if (!hovering || clicked == 0 || prevPressOff != 0) continue;
        if (b.sound) HudPlayEffect(*world, 2);
        switch (b.slot) {
            case kOverview: world->ToggleOverviewCamera(0); break;
            case kRadarRange: (void)world->CycleRadarRange(); break;
            case kZoomIn:
                // The field of view is tried first, and the camera distance is stepped only if
                // that returns 0. The flags run opposite ways: zooming in is 1 for TryStepFov and
                // 0 for StepCameraDistance.
                if (world->TryStepFov(1) == 0) world->StepCameraDistance(0, 0);
                break;
            case kZoomOut:
                if (world->TryStepFov(0) == 0) world->StepCameraDistance(1, 0);
                break;
            case kNearer: world->CycleTargetNearer(); break;
            case kFarther: world->CycleTargetFarther(); break;
            case kRequest: world->panelRequest = 1; break;
            default: break;
        }
        // The request button leaves the click flags set. It stands last in kButtons, so no other
        // button acts on the same click.
        if (b.slot != kRequest) ClearWorldClick();
    }
}

void CameraPanel::RunPads(void* under) {
    const bool usable = dragging == 0 && world->orderMenuOpen == 0 && world->GetCameraMode() == 0;
    if (!usable) {
        if (dragging == 0) {
            ShowRow(kPanPad, true);
            for (int row : {kPanHover, kPanHeld, kPanIdle}) ShowRow(row, false);
        }
        return;
    }
    struct Pad {
        int normal, hover, heldLook, idle;
        HoverSlot slot;
    };
    for (const Pad& pad : {Pad{kPanPad, kPanHover, kPanHeld, kPanIdle, kPan},
                           Pad{kTurnPad, kTurnHover, kTurnHeld, 0, kTurn}}) {
        // The idle picture is in neither list, so a press on it starts no drag.
        const bool hovering = IsRow(under, {pad.normal, pad.hover, pad.heldLook});
        const bool pressedHere = IsRow(pressedObject, {pad.normal, pad.hover, pad.heldLook});
        // The looks change only when the hover state does; set in every frame, the normal pad
        // would come up together with the idle one.
        if (hovering != (hoverStates[pad.slot] != 0)) {
            ShowRow(pad.hover, hovering);
            ShowRow(pad.normal, !hovering);
            if (pad.idle != 0 && hovering) ShowRow(pad.idle, false);
        }
        hoverStates[pad.slot] = hovering ? 1 : 0;
        if (hovering) hoverAny = 1;
        // The press must have begun on this pad, with the button still down and the pointer still
        // there, so sliding onto a pad with the button held starts nothing. The cursor stays
        // hidden until Update handles the release.
        if (pressedHere && hovering && held != 0 && pressOff == 0) {
            world->ShowCursor(0);
            ShowRow(pad.heldLook, true);
            ShowRow(pad.normal, false);
            ShowRow(pad.hover, false);
            if (pad.idle != 0) ShowRow(pad.idle, false);
            dragging = 1;
            pressPoint = InputPoint{world->mousePos.x, world->mousePos.y};
            world->leftClick = 0;
            world->selectRequest = 0;
            if (pad.slot == kPan && world->menuDriven != 0 && world->demoRunning == 0) {
                SlgUnit* command = AsUnit(world->GetObject(world->commandUnit));
                if (world->GetObject(world->selectedUnit) != nullptr && command != nullptr &&
                    command->GetOrderState() == 8) {
                    world->SelectUnit(0, 0, 1, 0);
                }
            }
            clicked = 0;
            return;
        }
    }
}

// With toggle at 0 the stored state is only applied to the panel; otherwise it is flipped first.
// Returns the resulting state, or 1 with nothing changed when there is no panel.
uint32_t SlgWorld::ToggleCameraPanel(uint32_t toggle) {
    auto* panel = dynamic_cast<CameraPanel*>(GetObject(cameraPanel));
    if (panel == nullptr) return 1;
    uint32_t& shown = cameraPanelShown[cameraPanelMode & 1];
    if (toggle != 0) shown = shown == 0 ? 1 : 0;
    if (shown != 0) {
        panel->Open(1);
        return 1;
    }
    panel->Close(1);
    return 0;
}

// True means that the event is used up. The radar is asked only when the panel declines, and a
// drag goes to the panel alone. kHit answers from the stored hover flags and does not look at the
// point.
bool OfferPanelMouse(SlgWorld& world, const InputPoint& point, HudMouse event) {
    if (world.machineInfoOpen != 0 || world.mapWindowOpen != 0) return false;
    auto* panel = dynamic_cast<CameraPanel*>(world.GetObject(world.cameraPanel));
    auto* radar = dynamic_cast<Radar*>(world.GetObject(world.radar));
    switch (event) {
        case HudMouse::kDown:
            if (panel != nullptr && panel->OnLButtonDown(point) != 0) return true;
            return radar != nullptr && radar->OnLButtonDown() != 0;
        case HudMouse::kUp:
            if (panel != nullptr && panel->OnLButtonUp(point) != 0) return true;
            return radar != nullptr && radar->OnLButtonUp() != 0;
        case HudMouse::kHit:
            return (panel != nullptr && panel->hoverAny != 0) ||
                   (radar != nullptr && radar->hover != 0);
        case HudMouse::kDrag: return panel != nullptr && panel->OnDrag(point) != 0;
    }
    return false;
}

}  // namespace kivo::game
