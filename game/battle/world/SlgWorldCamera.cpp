// The world's camera operations: the projection and view volumes, the overview switch, the unit
// view switch and the distance presets of the active camera.
#include <cstring>

#include "engine/graphics3d/core/Camera.h"
#include "game/battle/actors/FieldGrid.h"
#include "game/battle/units/AutopilotIndicator.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

// Turns a field of view into projections and moves the view between two cameras by repointing
// activeCamera. SetProjection gives one clamped angle to the matrix, the scene cameras and the
// view volumes, so that they agree. ToggleOverviewCamera flips overviewActive, and the other
// operations read that flag: distance steps pass it to the camera, and the target view cannot
// change while it is set.
int32_t SlgWorld::GetCameraMode() const {
    return activeCamera != nullptr ? static_cast<int32_t>(activeCamera->cameraMode) : 0;
}

// Returns the angle really used after clamping, which may differ from the one passed in.
float SlgWorld::SetProjection(float fov) {
    fov = fov < kFovNarrowest ? kFovNarrowest : fov > kFovWidest ? kFovWidest : fov;
    // The near plane is a local copy, so the cockpit override below never alters nearClip.
    float zNear = nearClip;
    // A unit flown in its own mode sees its cockpit from very close.
    if (playerUnitId != -1) {
        if (const SlgUnit* player = FindUnitById(static_cast<uint32_t>(playerUnitId), true);
            player != nullptr && player->modeWord != 0) {
            zNear = 1.0f;
        }
    }
    // With a base of 800 by 600, scaleX 2 and scaleY 1.5, this is 1600 / 900, about 1.78.
    const float aspect = (scaleX * screenBaseWidth) / (scaleY * screenBaseHeight);
    D3DXMatrixPerspectiveFovLH(&projectionMatrix, fov, aspect, zNear, farClip);
    if (mainCamera != nullptr) mainCamera->SetProjection(fov, aspect, zNear, farClip);
    if (backgroundCamera != nullptr) {
        backgroundCamera->SetProjection(fov, aspect, secondNear, secondFar);
    }
    if (device != nullptr) device->SetTransform(D3DTS_PROJECTION, &projectionMatrix);
    BuildViewVolumes(fov, aspect);
    return fov;
}

void SlgWorld::StepCameraDistance(uint32_t direction, uint32_t fromMouse) {
    if (activeCamera == nullptr) return;
    if (direction == 0) {
        activeCamera->StepDistanceIn(overviewActive, fromMouse);
    } else if (direction == 1) {
        activeCamera->StepDistanceOut(overviewActive, fromMouse);
    }
}

namespace {

// The overview camera shows the field grid and the autopilot lamp fading over 0.65 s.
constexpr float kOverviewFade = 0.65f;

}  // namespace

// A nonzero force lifts only the demo check. Every refusal comes before overviewActive flips, so a
// refused call changes nothing.
void SlgWorld::ToggleOverviewCamera(uint32_t force) {
    if (demoRunning != 0 && force == 0) return;
    const bool player = playerUnitId != -1 &&
                        FindUnitById(static_cast<uint32_t>(playerUnitId), true) != nullptr;
    // The player's close-up view keeps its camera.
    if (player && !closeupModel.IsNull()) return;
    if (followCamera == nullptr || overviewCamera == nullptr) return;
    auto* lamp = dynamic_cast<AutopilotIndicator*>(GetObject(autopilotIndicator));
    auto* grid = dynamic_cast<FieldGrid*>(GetObject(fieldGrid));
    overviewActive = overviewActive == 0 ? 1 : 0;
    if (overviewActive == 0) {
        followCamera->PushEye(overviewCamera->Eye());
        // With a player unit and all four low mask bits set, the lamp is left alone and changed
        // stays 0, so the next entry into the overview does not switch it either.
        if (lamp != nullptr && !(player && autopilotMask == 15)) {
            lamp->changed = 1;
            if (lamp->on != 0) lamp->Switch(0, kOverviewFade);
        }
        // The grid the overview showed goes again, unless the player had switched it himself.
        if (grid != nullptr && grid->autoShow == 1 && grid->fadeIn == 1) {
            grid->StartFade(1.0f, 0.0f, kOverviewFade, 0);
        }
        activeCamera = followCamera;
    } else {
        if (lamp != nullptr) {
            if (lamp->changed != 0 && lamp->on != 1) lamp->Switch(1, kOverviewFade);
            lamp->changed = 0;
        }
        if (grid != nullptr) grid->StartAutoFade(1.0f, 0.0f, kOverviewFade, 1);
        // The eye must be read before activeCamera is replaced, or the overview would be handed
        // its own position.
        overviewCamera->PushEye(activeCamera != nullptr ? activeCamera->Eye()
                                                        : followCamera->Eye());
        activeCamera = overviewCamera;
    }
    activeCamera->forceProjection = 1;
}

// Returns the view state, but a refusal returns 0 even while targetView is still 1.
uint32_t SlgWorld::ToggleTargetView(uint32_t force) {
    if (demoRunning != 0 && force == 0) return 0;
    if (overviewActive != 0) return 0;
    SlgObject* object = GetObject(selectedUnit);
    if (object == nullptr || !IsUnitKind(object->kind)) return 0;
    const auto* selected = static_cast<SlgUnit*>(object);
    if (playerUnitId == -1) {
        // Here force must be exactly 1; another nonzero value passes the demo check but still
        // needs a fighter.
        if (selected->IsFighterType() != 0 || force == 1) targetView = targetView == 0 ? 1 : 0;
        return targetView;
    }
    if (selected->unitId == static_cast<uint16_t>(playerUnitId)) {
        targetView = targetView == 0 ? 1 : 0;
    }
    return targetView;
}

}  // namespace kivo::game
