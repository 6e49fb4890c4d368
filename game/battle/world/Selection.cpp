// Selection and targeting: which unit the follow camera tracks and the HUD describes, which unit
// takes the player's orders, the target choice that Page Up and Page Down walk while an order
// waits for a target, and which unit markers stay clickable meanwhile.
#include <cmath>

#include "engine/graphics2d/manager/CGMan.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Starting bound of a search outward and restart bound of a search inward that has wrapped round.
constexpr float kFarthestCandidate = 900000.0f;
constexpr uint32_t kSelectSound = 2;  // battle sound element of a new selection
constexpr float kFarSentinelLimit = 800000.0f;  // the 0xFFFF id unit counts only nearer than this

// Every unit of the chain from group 4 on with a kind below 128, in chain order.
template <class F>
void ForEachUnit(const SlgWorld& world, F&& visit) {
    // The walk cannot be cut short: a visitor that returns early only skips its own unit.
    for (SlgObject* walk = world.GetObject(world.FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind < 128; walk = walk->next) {
        if (IsUnitKind(walk->kind)) visit(*static_cast<SlgUnit*>(walk));
    }
}

}  // namespace

// Makes the given unit the selected and tracked one, or clears the selection when the handle finds
// no object. The early returns leave everything as it was, including the command unit and the
// target view, even when setCommand is 1.
void SlgWorld::SelectUnit(uint32_t index, uint32_t serial, uint32_t setCommand,
                          uint32_t keepTargetView) {
    const SlgHandle h{index, serial};
    SlgUnit* unit = AsUnit(GetObject(h));
    // While a player unit is set and the follow camera is active, only that unit can be selected,
    // and the selection cannot be cleared either.
    if (playerUnitId != -1 && activeCamera == followCamera &&
        (unit == nullptr || unit->unitId != static_cast<uint16_t>(playerUnitId))) {
        return;
    }
    if (SameObject(h, selectedUnit) || followCamera == nullptr || overviewCamera == nullptr) return;
    // Looked up before selectedUnit is overwritten, so that the unit losing the selection can get
    // its shown state back.
    SlgUnit* old = AsUnit(GetObject(selectedUnit));

    if (GetObject(h) == nullptr) {
        if (old != nullptr) old->SetShownState(1);
        // Keep looking the same way once nothing is tracked.
        const Vec3 f = Normalize(followCamera->Target() - followCamera->Eye());
        const Vec3& r = kYawReference;
        // The signed angle in the x-z plane from kYawReference to the view direction, from their
        // cross and dot products; looking along the reference gives 0.
        followCamera->yaw = std::atan2(f.x * r.z - f.z * r.x, f.z * r.z + f.x * r.x);
        // Rounding can push f.y slightly past 1, where asin gives NaN, hence the clamp. Looking
        // down with f.y = -0.5 gives a pitch of about +0.52. SetPitch ignores an angle outside its
        // limit, and the old pitch then stays.
        followCamera->SetPitch(-std::asin(f.y < -1.0f ? -1.0f : f.y > 1.0f ? 1.0f : f.y));
        selectedUnit = SlgHandle{};
        followCamera->SetTrackTarget(0, 0);
        followCamera->minDistance = 1.0f;
        followCamera->maxDistance = 130000.0f;
        selectRequest = 0;
        commandUnit = SlgHandle{};
        leftClick = 0;
        lastCycleId = 0;
    } else {
        if (stageActive != 0 && battleHeld == 0 && soundSuppress == 0 && soundManager != nullptr) {
            uint32_t sound = 0;
            const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f), front(0.0f, 0.0f, 1.0f);
            soundManager->BattleSoundPlay(&sound, kSelectSound, 8, 0, origin, origin, front);
        }
        if (old != nullptr) old->SetShownState(1);
        unit->SetShownState(0);
        selectedUnit = h;
        followCamera->SetTrackTarget(index, serial);
        float m = 0.0f;
        XMath::Box box(0.0f);
        if (objectManager != nullptr && objectManager->GetBoundaryBox(unit->model, box) == 0) {
            const float v[] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
            // Takes the smallest absolute face coordinate of the box: corners (-4, -2, -10) and
            // (4, 3, 12) give 2. If the box cannot be read, m stays 0 and the nearest distance is
            // just the near clip.
            m = std::fabs(v[0]);
            for (float c : v) m = std::fmin(m, std::fabs(c));
        }
        followCamera->minDistance = m + nearClip;
        followCamera->maxDistance = 130000.0f;
        // Compared before lastCycleId is updated. Only a different unit id resets the angles of a
        // chasing camera.
        const bool changed = lastCycleId != unit->unitId;
        lastCycleId = unit->unitId;
        if (changed && activeCamera != nullptr && activeCamera->chaseMode == 1) {
            activeCamera->pitch = activeCamera->yaw = activeCamera->angleResetTimer = 0.0f;
        }
    }
    if (keepTargetView == 0) targetView = 0;
    // Passes the new selection, which is an empty handle after the clearing branch.
    if (setCommand == 1) SetCommandUnit(selectedUnit.index, selectedUnit.serial);
    ScrollShortcutPanel(0, 0, 1);
}

void SlgWorld::SetCommandUnit(uint32_t index, uint32_t serial) {
    // While the order menu is open, its unit cannot be swapped for another.
    if (GetObject(orderMenu) == nullptr || orderMenuOpen != 0) return;
    commandUnit = SlgHandle{index, serial};
}

// Ends a target walk by selecting the unit saved at its start. SelectUnit gets setCommand 0, so
// returning to a live unit leaves the command unit alone, and keepTargetView 1, so the target view
// stays.
void SlgWorld::RestoreSelection() {
    if (cycleState != 0) {
        SelectUnit(cycleSavedSelection.index, cycleSavedSelection.serial, 0, 1);
        selectRequest = 0;
        cycleSavedSelection = SlgHandle{};
        // Keeps the active camera's next Update from clamping its distance because of this
        // selection.
        if (activeCamera != nullptr) activeCamera->trackChanged = 0;
    }
    cycleState = 0;
}

namespace {

// The candidate mode of a target walk from the command unit's order state; -1 for none.
int CycleMode(const SlgUnit* command, uint32_t* cycleState) {
    if (command == nullptr) return 0;
    switch (command->GetOrderState()) {
        case 1:
        case 12:
            return -1;
        case 2:
        case 3:
        case 13:
            return 1;
        case 4:
        case 14:
            return 2;
        case 6:
            return 3;
        // No target is awaited in these states, so a walk left open is dropped and the next one
        // saves the view afresh.
        default:
            *cycleState = 0;
            return 0;
    }
}

// Modes 1 to 3 dereference command; CycleMode returns them only when there is a command unit.
bool Qualifies(int mode, const SlgUnit& u, const SlgUnit* command) {
    switch (mode) {
        case 1:
            return command->IsHostileTo(u.sideCode) != 0;
        case 2:
            // The command unit itself is a candidate only in order state 14.
            return command->IsFriendlyTo(u.sideCode) != 0 &&
                   (&u != command || command->GetOrderState() == 14);
        case 3:
            return u.IsWingmateOf(command->sideCode) != 0;
        default:
            return true;
    }
}

}  // namespace

// One walk for both keys: `farther` picks the next id or distance up, else the next one down.
static SlgUnit* FindCycleTarget(SlgWorld& w, int mode, const SlgUnit* command, bool farther) {
    // Finds the closest step past the last choice. With ids 3, 7 and 9 and a last id of 7, farther
    // gives 9 and nearer gives 3. Distances work alike: from 250 among 100, 250 and 400 the
    // results are 400 and 100. The 0x10000 start lies above every 16-bit id.
    SlgUnit* found = nullptr;
    float best = farther ? kFarthestCandidate : -1.0f;
    uint32_t bestId = farther ? 0x10000u : 0u;
    ForEachUnit(w, [&](SlgUnit& u) {
        // A life value of exactly 0 still counts as a candidate.
        if (u.lifeValue < 0.0f) return;
        if (mode == 0) {
            const bool beyond = farther ? u.unitId > w.lastCycleId : u.unitId < w.lastCycleId;
            // Going down, the first match is taken whatever its id, since id 0 could not beat a
            // bestId of 0.
            const bool better =
                farther ? u.unitId < bestId : (found == nullptr || u.unitId > bestId);
            if (beyond && better) {
                found = &u;
                bestId = u.unitId;
            }
            return;
        }
        if (!Qualifies(mode, u, command)) return;
        const float d = u.commandDistance;
        // The comparisons are strict, so the last choice does not come up again, and a distance of
        // -1 or less is never picked going inward.
        if (farther ? (w.lastCycleDistance < d && d < best)
                    : (-1.0f < d && d < w.lastCycleDistance && d > best)) {
            found = &u;
            best = d;
        }
    });
    return found;
}

static void CycleTarget(SlgWorld& w, bool farther) {
    // The open machine info window turns its page; the open map window takes the keys.
    if (w.demoRunning != 0) return;
    if (w.machineInfoOpen != 0) {
        if (auto* window = dynamic_cast<MachineInfoWindow*>(w.GetObject(w.machineInfoWindow));
            window != nullptr) {
            (farther ? window->nextRequest : window->prevRequest) = 1;
        }
        return;
    }
    if (w.mapWindowOpen != 0) return;
    SlgObject* menu = w.GetObject(w.orderMenu);
    if (menu == nullptr) return;
    // An open menu is cancelled first; SetCommandUnit would refuse a new unit while it is open.
    if (w.orderMenuOpen != 0) menu->OnCancel();

    SlgUnit* command = AsUnit(w.GetObject(w.commandUnit));
    const int mode = CycleMode(command, &w.cycleState);
    if (mode < 0) return;
    // State 1 marks a walk that has begun but not yet saved the view; state 2, set below, means
    // that it has.
    if (mode != 0 && w.cycleState == 0) {
        w.cycleState = 1;
        w.cycleCamera = w.overviewActive;
    }
    SlgUnit* found = FindCycleTarget(w, mode, command, farther);
    if (found == nullptr) {
        // Nothing lies further on, so the search starts once more from the opposite end; a second
        // failure means there is no candidate at all.
        w.lastCycleId = farther ? 0 : 0xFFFF;
        w.lastCycleDistance = farther ? -1.0f : kFarthestCandidate;
        found = FindCycleTarget(w, mode, command, farther);
        if (found == nullptr) return;
    }
    const float d = found->commandDistance;
    // The units with ids 0xFFFF and 0 end the step without a selection unless their distance
    // passes the test.
    if (farther ? (found->unitId == 0xFFFF && !(d < kFarSentinelLimit))
                : (found->unitId == 0 && !(d > 0.0f))) {
        return;
    }
    SlgCamera* cam = w.activeCamera;
    // Saved only once per walk, so further key presses do not replace the original selection and
    // view with those of a candidate.
    if (mode != 0 && w.cycleState == 1 && cam != nullptr) {
        w.cycleSavedSelection = w.selectedUnit;
        w.cycleSavedYaw = cam->yaw;
        w.cycleSavedPitch = cam->pitch;
        w.cycleSavedDistance = cam->distance;
        w.cycleSavedTarget = cam->Target();
        w.cycleState = 2;
    }
    if (cam != nullptr) cam->PushTarget(found->position);
    // Without an awaited target the found unit also becomes the command unit. During a targeted
    // walk the command unit must stay, since its order is waiting, and the target view is kept.
    w.SelectUnit(found->handle.index, found->handle.serial, mode == 0 ? 1 : 0, mode != 0 ? 1 : 0);
    w.lastCycleDistance = d;
    w.selectRequest = 0;
}

void SlgWorld::CycleTargetFarther() { CycleTarget(*this, true); }
void SlgWorld::CycleTargetNearer() { CycleTarget(*this, false); }

// Mode and reference are stored even if the reference is no live unit; the markers then keep their
// old click modes.
void SlgWorld::SetClickModes(int32_t mode, uint32_t index, uint32_t serial) {
    clickMode = static_cast<uint32_t>(mode);
    clickReference = SlgHandle{index, serial};
    const SlgUnit* reference = AsUnit(GetObject(clickReference));
    if (reference == nullptr) return;
    const uint16_t side = reference->sideCode;
    ForEachUnit(*this, [&](SlgUnit& u) {
        bool clickable = true;
        switch (mode) {
            case 1:
                // Clickable when both side codes are at most 128 and differ in bit 0x10. Sides 48
                // (0x30) and 32 (0x20) qualify; 48 and 53 (0x35) share the bit and do not.
                clickable = !(u.sideCode > 128 || side > 128 || ((u.sideCode ^ side) & 0x10) == 0);
                break;
            case 2:
                clickable = u.IsFriendlyTo(side) != 0;
                break;
            case 3:
                clickable = u.IsWingmateOf(side) != 0;
                break;
            case 4:
                clickable = false;
                break;
            default:
                break;
        }
        if (cgman == nullptr) return;
        for (void* marker : u.markerObjects) {
            // Values 0 and 1 stand for no marker.
            if (reinterpret_cast<uintptr_t>(marker) <= 1) continue;
            cgman->SetClickMode(marker, clickable ? 1 : 0, clickable ? 0 : 1);
        }
    });
}

// An open order menu counts as an order in progress; otherwise a unit of a kind below 80 must hold
// a commanded order.
int32_t SlgWorld::IsOrderInProgress() const {
    if (GetObject(orderMenu) != nullptr && orderMenuOpen != 0) return 1;
    int32_t busy = 0;
    ForEachUnit(*this, [&](SlgUnit& u) {
        if (u.kind < 80 && u.commandedOrder != nullptr) busy = 1;
    });
    return busy;
}

}  // namespace kivo::game
