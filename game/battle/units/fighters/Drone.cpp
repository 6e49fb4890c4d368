/*
 * Flies a fighter's attack drone through a cycle of docked, attack, coast and return, with one
 * state method run per Update through a member pointer. The fighter steers it through
 * attachCommand and reads its progress in attachStatus, both indexed by the drone's number. The
 * inherited clock `spare` counts the seconds in the current phase and is zeroed at each change,
 * since path position, strike time and landing are all derived from it. Fighter and target are
 * held as handles and looked up again at each use, so either may vanish in mid-flight. Launching
 * requires the world's special parameters, which the later states then read unchecked.
 */
#include "game/battle/units/fighters/Drone.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/fighters/SlgFighter_1002.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {

constexpr float kAttackSpin = 25.132742f;  // 8 pi per second
constexpr float kCoastSpin = 12.566371f;   // 4 pi per second
// Applied once per update without the time step, unlike kReturnTurn, which StateReturn multiplies
// by dt.
constexpr float kAttackTurn = 0.7853982f;  // pi / 4 per frame
constexpr float kReturnTurn = 1.5707964f;  // pi / 2 per second
constexpr float kDefaultTargetRadius = 300.0f;
constexpr float kCoastTime = 4.0f;
constexpr float kChainPower = 0.8f;
// The high digit of these kinds, 5, is also the index into the world's table of first objects, as
// NextChainTarget uses it.
constexpr uint8_t kChainGroupFirstKind = 0x50;
constexpr uint8_t kChainGroupLastKind = 0x5F;

float ActorTargetRadius(const SlgWorld* world, const SlgActor* target) {
    if (target == nullptr) return kDefaultTargetRadius;
    return ModelRadius(world, *target);
}

}  // namespace

Drone* Drone::Create(SlgWorld* world, ActorSpawnRecord* record, const SlgHandle& launcher,
                     uint32_t droneIndex, uint32_t mountFrame) {
    return CreateRegistered<Drone>(world, record, launcher, droneIndex, mountFrame);
}

Drone::Drone(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
             uint32_t index, uint32_t frame)
    : SlgActor(owner, kDroneKind, record, 1, 0),
      launcher(launcherHandle),
      droneIndex(index),
      mountFrame(frame) {
    // Without a handle the drone must not touch the fighter's status word or open a model;
    // weaponModel then stays null and the destructor has nothing to close.
    if (handle.IsEmpty()) return;
    SetStatus(kDroneDocked);
    const SpecialParams* p = owner->specialParams;
    if (p != nullptr && p->f1002WeaponModel()[0] != '\0' && world->objectManager != nullptr)
        weaponModel = world->objectManager->OpenMObj(p->f1002WeaponModel());
}

Drone::~Drone() {
    // The weapon model leaves the scene before it is closed, so the scene is not left holding a
    // closed model.
    HideWeapon();
    if (!weaponModel.IsNull() && world->objectManager != nullptr)
        world->objectManager->CloseMObj(weaponModel);
}

// Null when the fighter is gone or the handle leads to another type of object; callers have to
// check, or rely on Update having done so in the same step.
SlgFighter_1002* Drone::Launcher() const {
    return dynamic_cast<SlgFighter_1002*>(world->GetObject(launcher));
}

// The kind is tested before the static cast, so a handle that leads to something other than a unit
// gives null, and StateAttack then turns for home.
SlgUnit* Drone::Target() const {
    SlgObject* object = world->GetObject(target);
    return object != nullptr && IsUnitKind(object->kind) ? static_cast<SlgUnit*>(object) : nullptr;
}

void Drone::SetStatus(uint32_t status) const {
    if (SlgFighter_1002* fighter = Launcher()) fighter->attachStatus[droneIndex] = status;
}

D3DXMATRIX Drone::MountMatrix() const {
    D3DXMATRIX m = WorldMatrix();
    if (const SlgFighter_1002* fighter = Launcher(); fighter != nullptr && fighter->modelOpen == 1)
        (void)FrameWorldMatrix(world, fighter->model, mountFrame, &m);
    return m;
}

void Drone::Spin(float radiansPerSecond, float dt) {
    const Vec3 forward = Row(orientation, 2);
    D3DXMATRIX spin, turned;
    D3DXMatrixRotationAxis(&spin, &forward, SpinSign() * dt * radiansPerSecond);
    // With row vectors, multiplying the spin on the right turns about an axis given in world
    // space. That axis is the drone's own forward row, so the heading stays and only the roll
    // changes. At kAttackSpin and a step of 1/60 s this is about 0.419 rad, or 24 degrees.
    D3DXMatrixMultiply(&turned, &orientation, &spin);
    orientation = turned;
}

void Drone::ShowWeapon() {
    // weaponShown records whether the model is in the scene, so repeated calls neither add it
    // twice nor, in HideWeapon, remove it twice.
    if (weaponModel.IsNull() || weaponShown != 0) return;
    weaponShown = 1;
    if (world->mainScene != nullptr) world->mainScene->AddObj(weaponModel, true);
    if (world->objectManager != nullptr) {
        world->objectManager->SetAnimation(weaponModel, 0, Farhollow::Animation_Rewind, 0.0f);
        world->objectManager->SetAnimation(weaponModel, 0, Farhollow::Animation_Play, 0.0f);
    }
}

void Drone::HideWeapon() {
    if (weaponShown == 0) return;
    weaponShown = 0;
    if (world->mainScene != nullptr) world->mainScene->RemoveObj(weaponModel);
    if (world->objectManager != nullptr)
        world->objectManager->SetAnimation(weaponModel, 0, Farhollow::Animation_Pause, 0.0f);
}

void Drone::BeginReturn() {
    HideWeapon();
    FadeOutAttachments();
    SetStatus(kDroneReturning);
    state = &Drone::StateReturn;
    // StateReturn interpolates from returnStart by this clock, so both must be set at the moment
    // the flight home begins.
    spare = 0.0f;
    returnStart = position;
}

void Drone::Update(float dt) {
    SlgFighter_1002* fighter = Launcher();
    // This check comes before the state runs, which lets Strike use the fighter without testing
    // it. The base update is skipped on this path.
    if (fighter == nullptr) {
        if (const SpecialParams* p = world->specialParams)
            (void)StartEffect(*this, p->f1002LostEffect(), WorldMatrix());
        finished = 1;
        return;
    }
    spare += dt;
    (this->*state)(dt);
    if (modelOpen == 1 && world->objectManager != nullptr) {
        // The effect is set afresh on each update, so a drone hidden at its mount shows again as
        // soon as it launches, the selection changes or the camera mode returns to 0.
        auto type = Farhollow::Effect_Show;
        if (state == &Drone::StateDocked && world->GetCameraMode() != 0 &&
            SameObject(world->selectedUnit, launcher)) {
            const float a = fighter->modelAlpha;
            XMath::Color c;
            // The fighter's alpha goes into the top byte over white: 0.5 gives 127, hence
            // 0x7FFFFFFF.
            ColorToFloat4(c, static_cast<uint32_t>(a * 255.0f) << 24 | 0x00FFFFFFu);
            world->objectManager->SetColor(model, c);
            if (!(a > 0.0f && fighter->isPlayerUnit != 0)) type = Farhollow::Effect_Hide;
        }
        world->objectManager->SetEffect(model, type, 0.0f);
    }
    SlgActor::Update(dt);
}

void Drone::UpdateModel(float dt) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen != 1 || objects == nullptr) return;
    objects->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
    objects->UpdateMotion(model, dt);
    objects->UpdateEffect(model, dt);
    objects->Update(model);
}

void Drone::StateDocked(float) {
    const D3DXMATRIX m = MountMatrix();
    position = Row(m, 3);
    orientation = m;
    // orientation holds rotation only; the position is kept apart, so the translation copied from
    // the mount is cleared.
    SetRow(orientation, 3, Vec3(0, 0, 0));
    // Refreshed until the launch and then left alone: StateCoast drifts along the mount's forward
    // axis as it was at launch, not along the drone's later heading.
    dockForward = Row(m, 2);
    SlgFighter_1002* fighter = Launcher();
    const SpecialParams* p = world->specialParams;
    if (fighter == nullptr || p == nullptr || fighter->attachCommand[droneIndex] != kDroneLaunch)
        return;

    SetStatus(kDroneAttacking);
    state = &Drone::StateAttack;
    spare = 0.0f;
    target = fighter->GetTargetHandle();
    const SlgUnit* victim = Target();
    const float radius =
        victim != nullptr ? ActorTargetRadius(world, victim) : kDefaultTargetRadius;

    bayEffect = StartEffect(*this, p->f1002BayEffect(), m);
    glowEffect = StartEffect(*this, p->f1002GlowEffect(), m);
    ShowAttachments();
    PlaySoundAt(world, p->f1002LaunchSound(), position, Row(m, 2));
    ShowWeapon();

    // Flips the sign of the sideways part of the random offset between the two drones.
    const float side = droneIndex == 1 ? 1.0f : -1.0f;
    const float r1 = world->NextRandom();
    const float r2 = world->NextRandom();
    const float r3 = world->NextRandom();
    const Vec3 offset = Normalize(Vec3(0.5f * r1 * side, 0.5f * (0.5f - r2), -0.5f * r3));
    // Only the direction is random. The length is five target radii, 1500 for the default radius
    // of 300, and the direction is turned from the fighter's axes into the world's.
    pathOffset = TransformNormal(offset * (5.0f * radius), fighter->orientation);
    pathStart = position;
    const Vec3 aim = victim != nullptr ? victim->position : fighter->position;
    // The first control point lies ahead of the mount by a third of the distance to the target:
    // 300 for a target 900 away. Without a target the distance is 0 and the next update sends the
    // drone back.
    pathControl = pathStart + Row(fighter->WorldMatrix(), 2) *
                                  (Length(aim - fighter->position) / 3.0f);
    // The parameter is in thousandths of a second: 1500 gives a flight of 1.5 s.
    flightTime = p->f1002FlightTime() * 0.001f;
    // Drops the previous sortie's entries and starts with the first target, so that a chain cannot
    // come back to it.
    struck.assign(1, target);
    power = p->f1002Power(droneIndex);
}

void Drone::StateAttack(float dt) {
    SlgUnit* victim = Target();
    if (victim == nullptr) {
        BeginReturn();
        return;
    }
    // The end of the curve is read anew each update, so the path bends after a moving target; the
    // start and first control point stay fixed.
    const Vec3 end = victim->position;
    const Vec3 via = end + pathOffset;
    const float t = flightTime > 0.0f ? std::min(spare / flightTime, 1.0f) : 1.0f;
    BezierPoint3(pathStart, pathControl, via, end, t, &position);
    Vec3 ahead = end;
    // The drone faces the point a tenth of the curve ahead, so at t = 0.5 it looks at 0.6. Near
    // the end, where that would pass 1, it faces the target itself.
    if (t + 0.1f < 1.0f) BezierPoint3(pathStart, pathControl, via, end, t + 0.1f, &ahead);
    D3DXMATRIX turn, turned;
    if (MatrixRotateTowards(&turn, Row(orientation, 2), ahead - position, kAttackTurn, false,
                            false) != 0.0f) {
        D3DXMatrixMultiply(&turned, &orientation, &turn);
        orientation = turned;
    }
    Spin(kAttackSpin, dt);
    FollowEffect(*this, bayEffect, MountMatrix());
    FollowEffect(*this, glowEffect, WorldMatrix());
    if (weaponShown != 0 && world->objectManager != nullptr) {
        world->objectManager->SetWorldMatrix(weaponModel, ToEngineMatrix(WorldMatrix()));
        world->objectManager->UpdateMotion(weaponModel, dt);
        world->objectManager->Update(weaponModel);
    }
    // With a flight time of 0 the drone is at the target at once, but the blow still waits until
    // 0.05 s have passed.
    if (spare > 0.05f && spare >= flightTime) Strike(*victim, t, dt);

    const SlgFighter_1002* fighter = Launcher();
    // Strike may just have switched to coasting; the state test keeps a recall from cutting that
    // short. A drone that chained on is still attacking and does obey.
    if (state == &Drone::StateAttack && fighter != nullptr &&
        fighter->attachCommand[droneIndex] == kDroneReturning)
        BeginReturn();
}

void Drone::Strike(SlgUnit& victim, float, float dt) {
    const SpecialParams& p = *world->specialParams;
    SlgFighter_1002* fighter = Launcher();
    // Restarts the clock for whatever follows, be it the coast or the next curve.
    spare = 0.0f;
    Vec3 late, early;
    BezierPoint3(pathStart, pathControl, victim.position + pathOffset, victim.position, 0.99f,
                 &late);
    BezierPoint3(pathStart, pathControl, victim.position + pathOffset, victim.position, 0.95f,
                 &early);
    // The blow's direction is that of the curve's last stretch, from 95 to 99 percent of the way,
    // and does not depend on where the frame left the drone.
    const Vec3 approach = Normalize(late - early);

    float defence = 0.0f, defenceScale = 0.0f, lowHealth = 0.0f;
    victim.GetDefence(&defence, &defenceScale, &lowHealth);
    // With power 2, attack value 100, defence 0.5 and scale 0.5 this is 2 * 100 * 0.75 = 150.
    const float damage = power * fighter->GetAttackValue() * (1.0f - defence * defenceScale);
    uint32_t killed = 0;
    if (damage > 0.0f) {
        const uint32_t n = damage >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(damage);
        // The tallies count no more than the hit points left, which must be read before
        // ApplyDamage: a blow of 150 on a unit with 40 counts as 40. ApplyDamage itself gets the
        // full amount.
        const uint32_t dealt = std::min(n, victim.hitPoints);
        victim.AddDamageTaken(dealt);
        fighter->AddDamageDealt(dealt);
        killed = victim.ApplyDamage(n, dt);
        victim.lastAttacker = launcher;
    }
    // A destroyed target takes an eighth of the blow.
    const float k = killed != 0 ? 0.125f : 1.0f;
    const float g = p.f1002ImpactAngle(droneIndex);
    const float s1 = (1.0f + world->NextRandom()) * p.f1002ImpactStrength1(droneIndex) * k;
    const float s2 = (1.0f + world->NextRandom()) * p.f1002ImpactStrength2(droneIndex) * k;
    const float a1 = g * kPi * (0.5f - world->NextRandom()) * k;
    const float a2 = g * kPi * (0.5f - world->NextRandom()) * k;
    const float a3 = g * kPi * (0.5f - world->NextRandom()) * k;
    victim.Knock(approach, s1, s2, a1, a2, a3);

    SlgUnit* chained = nullptr;
    if (killed == 0) {
        // A target that survives nearly stops the drone, while a kill with nothing to chain to
        // leaves it half its speed: from 100, 2 against 50.
        speed *= 0.02f;
        state = &Drone::StateCoast;
        SetStatus(kDroneCoasting);
    } else if ((chained = NextChainTarget()) == nullptr) {
        speed *= 0.5f;
        state = &Drone::StateCoast;
        SetStatus(kDroneCoasting);
    } else {
        SetStatus(kDroneAttacking);
        target = chained->handle;
        pathStart = position;
        const float distance = Length(chained->position - position);
        pathControl = pathStart + approach * (0.5f * distance);
        // StateAttack adds this offset to the target's position, so the last control point lies
        // half the distance beyond the new target and the drone swings past before closing in.
        pathOffset = pathControl - pathStart;
        flightTime = p.f1002FlightTime() > 0.0f
                         ? distance * 0.001f / p.f1002FlightTime() * p.f1002MaxRange
                         : 0.0f;
        // The loss compounds along a chain: a power of 100 strikes the second target with 80 and
        // the third with 64.
        power *= kChainPower;
        struck.push_back(target);
    }
    (void)StartEffect(*this, p.f1002HitEffect(), WorldMatrix());
    PlaySoundAt(world, p.f1002HitSound(), position, Row(orientation, 2));
    if (chained == nullptr) {
        HideWeapon();
        FadeOutAttachments();
        pathOffset = Vec3(0, 0, 0);
    }
}

SlgUnit* Drone::NextChainTarget() const {
    const float range = world->specialParams->f1002MaxRange;
    SlgUnit* best = nullptr;
    float bestDistance = -1.0f;
    SlgObject* o = world->GetObject(world->firstObjectTable[kChainGroupFirstKind >> 4]);
    // Stopping at the first kind above the group relies on the list being ordered by kind.
    for (; o != nullptr && o->kind <= kChainGroupLastKind; o = o->next) {
        if (o->kind < kChainGroupFirstKind || !IsUnitKind(o->kind)) continue;
        auto* unit = static_cast<SlgUnit*>(o);
        if (unit->lifeClock < 0.0f) continue;
        if (std::any_of(struck.begin(), struck.end(),
                        [&](const SlgHandle& h) { return SameObject(h, unit->handle); }))
            continue;
        const float distance = Length(unit->position - position);
        // Starting from -1 lets a unit at distance 0 qualify; among equally distant units the
        // first found stays.
        if (distance < range && distance > bestDistance) {
            best = unit;
            bestDistance = distance;
        }
    }
    return best;
}

void Drone::StateCoast(float dt) {
    // The drone loses a tenth of its speed per second, so from 100 a step of 0.02 s leaves 99.8.
    // Usually the time limit below ends the coast, unless the speed was tiny to begin with.
    speed -= dt * speed * 0.1f;
    position += dockForward * (speed * dt);
    Spin(kCoastSpin, dt);
    if (spare > kCoastTime || std::fabs(speed) < 0.001f) BeginReturn();
}

void Drone::StateReturn(float dt) {
    Spin(kAttackSpin, dt);
    const SpecialParams& p = *world->specialParams;
    if (Launcher() != nullptr) {
        const Vec3 mount = Row(MountMatrix(), 3);
        D3DXMATRIX turn, turned;
        // The direction runs from the mount to the drone, so the nose turns away from the mount
        // and the drone backs into its place.
        if (MatrixRotateTowards(&turn, Row(orientation, 2), position - mount, dt * kReturnTurn,
                                false, false) != 0.0f) {
            D3DXMatrixMultiply(&turned, &orientation, &turn);
            orientation = turned;
        }
        acceleration = maxSpeed = minSpeed = 0.0f;
        const float share = p.f1002ReturnTime() > 0.0f ? spare / p.f1002ReturnTime() : 1.0f;
        // The mount is read anew each update, so the line ends on the fighter even while it moves.
        // With a return time of 2 s, 0.5 s puts the drone a quarter of the way along.
        position = returnStart + (mount - returnStart) * share;
    }
    if (!(spare > p.f1002ReturnTime())) return;
    SetStatus(kDroneDocked);
    spare = 0.0f;
    state = &Drone::StateDocked;
    (void)StartEffect(*this, p.f1002DockEffect(), WorldMatrix());
    PlaySoundAt(world, p.f1002DockSound(), position, Row(orientation, 2));
    HideWeapon();
    FadeOutAttachments();
}

}  // namespace kivo::game
