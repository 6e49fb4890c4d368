// The player-flown unit: steering, speed, fire, lock and the charged attack by the key slots of the
// player's flight keys, and the autopilot lamp that hands the unit back to its orders.
#include <cmath>
#include <vector>

#include "game/battle/hud/KeyAssignPanel.h"
#include "game/battle/stage/SpecialParams.h"

#include "game/battle/units/AutopilotIndicator.h"
#include "game/battle/units/SlgOrder.h"
#include "game/battle/units/SlgShip.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Key slots of the flight-key table.
enum KeySlot : uint32_t {
    kPitchUp = 0,
    kPitchDown = 1,
    kYawRight = 2,
    kYawLeft = 3,
    kSpeedUp = 4,
    kSpeedDown = 5,
    kRollRight = 10,
    kRollLeft = 11,
    kFire = 18,
    kFireHeavy = 19,
    kPickLock = 20,
    kSpecial = 23,
    kAfterburner = 26,
    kAutopilot = 27,
};

// Top speeds of the player's unit as factors of its cruise speed, at which it starts: the
// throttle reaches half as much again (an actor's own top), the afterburner twice the cruise.
constexpr float kThrottleTop = 1.5f;
constexpr float kAfterburnerTop = 2.0f;

bool Down(uint32_t keys, KeySlot slot) { return (keys >> slot & 1u) != 0; }

// The orientation turned by `angle` about one of its own axes.
void TurnOrientation(D3DXMATRIX& m, int axisRow, float angle) {
    if (angle == 0.0f) return;
    const Vec3 axis = Normalize(Row(m, axisRow));
    D3DXMATRIX spin, turned;
    D3DXMatrixRotationAxis(&spin, &axis, angle);
    D3DXMatrixMultiply(&turned, &m, &spin);
    m = turned;
}

// The keys that close the panel: the list of row 6300 and row 6310.
bool IsExitKey(const SpecialParams* params, uint32_t code) {
    if (params == nullptr) return false;
    if (params->param6310 != 0 && code == static_cast<uint32_t>(params->param6310)) return true;
    for (uint32_t i = 0; i < params->valueCountE && params->valueListE != nullptr; ++i) {
        if (code == static_cast<uint32_t>(params->valueListE[i])) return true;
    }
    return false;
}

}  // namespace

void SlgShip::MakePlayerDevices() {
    if (isPlayerUnit == 0 || world == nullptr) return;
    devices = PlayerDevices::Create(world->directInput, world->window);
}

bool SlgShip::RunKeyAssign(std::vector<uint32_t>& codes) {
    auto* panel = dynamic_cast<KeyAssignPanel*>(world->GetObject(keyAssignPanel));
    if (panel == nullptr) {
        panel = KeyAssignPanel::Create(world);
        if (panel != nullptr) keyAssignPanel = panel->handle;
    }
    if (world->keyAssignToggle != 0) {
        world->keyAssignToggle = 0;
        SetKeyAssignOpen(IsKeyAssignOpen() != 0 ? 0 : 1);
        // The panel's own key is among this frame's presses; it must not close it again.
        codes.clear();
    }
    if (panel == nullptr || IsKeyAssignOpen() == 0) return false;
    for (uint32_t code : codes) {
        if (panel->waiting == 0 && IsExitKey(world->specialParams, code)) {
            SetKeyAssignOpen(0);
            break;
        }
        PushKey(code);
    }
    return true;
}

bool SlgShip::RunPlayerControls(float dt) {
    if (!IsPlayerFlown()) return false;
    // With its own devices the unit reads the keys itself, once a frame; the keys that the
    // window's messages queued are then not needed (they would reach the panel twice).
    std::vector<uint32_t> codes;
    codes.swap(world->pressedKeyCodes);
    if (devices != nullptr) {
        codes.clear();
        world->playerKeysDown = devices->Poll(world->flightKeys, &codes);
    }
    // While the key panel is open the keys are its own and the ship holds its course.
    if (RunKeyAssign(codes)) return true;
    auto* lamp = static_cast<AutopilotIndicator*>(world->GetObject(world->autopilotIndicator));
    if (lamp == nullptr || lamp->kind != kAutopilotIndicatorKind) {
        lamp = AutopilotIndicator::Create(world, handle);
        if (lamp != nullptr) world->autopilotIndicator = lamp->handle;
    }
    const uint32_t keys = world->playerKeysDown;
    const uint32_t pressed = keys & ~keysHeld;
    keysHeld = keys;
    if (Down(pressed, kAutopilot) && lamp != nullptr) {
        world->ToggleAutoPilot(lamp->on != 0 ? 0 : 1);
    }
    autopilot = lamp != nullptr && lamp->on != 0 ? 1 : 0;
    if (autopilot != 0) {
        maxSpeed = tuning.cruiseSpeed;  // its orders fly it at the cruise speed again
        return false;
    }

    const float turn = tuning.turnRate * dt;
    TurnOrientation(orientation, 0,
                    (Down(keys, kPitchDown) ? turn : 0.0f) - (Down(keys, kPitchUp) ? turn : 0.0f));
    TurnOrientation(orientation, 1,
                    (Down(keys, kYawRight) ? turn : 0.0f) - (Down(keys, kYawLeft) ? turn : 0.0f));
    TurnOrientation(orientation, 2,
                    (Down(keys, kRollLeft) ? turn : 0.0f) - (Down(keys, kRollRight) ? turn : 0.0f));
    // The unit starts at its cruise speed: the throttle needs room above it, or the speed-up
    // key would find the unit at its top already. Without a key the speed holds, except above
    // the top (the afterburner let go), from where it falls back to it.
    const float accel = std::fabs(tuning.acceleration);
    const bool burner = Down(keys, kAfterburner);
    maxSpeed = tuning.cruiseSpeed * (burner ? kAfterburnerTop : kThrottleTop);
    acceleration = burner || Down(keys, kSpeedUp) ? accel
                   : Down(keys, kSpeedDown)       ? -accel
                   : speed > maxSpeed             ? -accel
                                                  : 0.0f;

    if (Down(pressed, kPickLock)) {
        const SlgObject* hovered = world->GetObject(world->hoverTarget);
        const auto* hover = dynamic_cast<const SlgUnit*>(hovered);
        if (hover != nullptr && IsHostileTo(hover->sideCode) != 0) {
            lockTarget = hover->handle;
        } else if (const SlgUnit* nearest = FindNearestHostile(world, *this); nearest != nullptr) {
            lockTarget = nearest->handle;
        }
    }
    if (Down(pressed, kSpecial) && specialGauge == kGaugeMax) specialRequested = 1;
    return true;
}

void SlgShip::RunWeaponPass(float dt) {
    const bool manual = IsPlayerFlown() && autopilot == 0;
    const uint32_t keys = world->playerKeysDown;
    SlgObject* locked = world->GetObject(lockTarget);
    auto* target = dynamic_cast<SlgUnit*>(locked);
    for (uint32_t i = 0; i < mountCount; ++i) {
        WeaponMount* mount = mounts[i];
        // The 0x1003 fighter's carriers drive its carried mounts this frame.
        if (typeCode == 0x1003 && mount->carried != 0) continue;
        if (!manual) {
            mount->Think(dt, this);
        } else if (Down(keys, mount->IsSpecial() != 0 ? kFireHeavy : kFire)) {
            mount->UpdateManual(target, dt);
        } else if (world->eventPause == 0) {
            mount->cooldown = std::fmax(0.0f, mount->cooldown - dt);
        }
    }
}

}  // namespace kivo::game
