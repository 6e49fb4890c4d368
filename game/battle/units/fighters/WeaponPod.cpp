/*
 * Drives one actor class in two roles, chosen by the constructor. A pod moves between escort,
 * gather and orbit as the fighter's attachCommand entry changes, and reports back through
 * attachStatus. A carrier goes from launch to homing to strike and then docks, borrowing one of
 * the fighter's extra weapon slots on the way. Update runs the current state function, then any
 * aiming it asked for, then the base actor. The fields spare, goal and moving are shared by the
 * states with different meanings, so a transition has to set those the next state relies on.
 */
#include "game/battle/units/fighters/WeaponPod.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/units/fighters/SlgFighter_1003.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {

constexpr float kSpeedUpAngle = 0.19634955f;  // pi / 16
constexpr float kPodPhase = 0.33333334f;      // pods pick their first places a third apart
constexpr float kFormationPeriod = 2.0f;
constexpr float kWanderPeriod = 1.0f;
// Above kWanderPeriod, so storing it in spare makes the next PickWanderOffset choose at once. That
// call leaves 1.01, so the following frame chooses once more.
constexpr float kNewWanderNow = 2.01f;
constexpr float kDegenerate = 0.0001f;

// Escort places in the fighter's axes, by pod index.
constexpr float kFormation[3][3] = {{-50, 25, 100}, {50, 25, 100}, {0, -56, 100}};

// Keeps the rotation rows and forces the last column to 0, 0, 0, 1, so the result can be used as a
// plain rigid transform.
D3DXMATRIX WithCleanTranslation(const D3DXMATRIX& m, const Vec3& at) {
    D3DXMATRIX out = m;
    SetRow(out, 3, at);
    out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
    out.m[3][3] = 1.0f;
    return out;
}

// Multiplies r on the right, so with row vectors the turn acts about the world axes and not the
// pod's own.
void Turn(D3DXMATRIX* orientation, const D3DXMATRIX& r) {
    D3DXMATRIX turned;
    D3DXMatrixMultiply(&turned, orientation, &r);
    *orientation = turned;
}

}  // namespace

WeaponPod* WeaponPod::CreatePod(SlgWorld* world, ActorSpawnRecord* record,
                                const SlgHandle& launcher, uint32_t podIndex) {
    return CreateRegistered<WeaponPod>(world, record, launcher, podIndex);
}

WeaponPod* WeaponPod::CreateCarrier(SlgWorld* world, ActorSpawnRecord* record,
                                    const SlgHandle& launcher, uint32_t launchFrame,
                                    const SlgHandle& target, float startDelay,
                                    uint32_t carrierIndex) {
    return CreateRegistered<WeaponPod>(world, record, launcher, launchFrame, target, startDelay,
                                       carrierIndex);
}

WeaponPod::WeaponPod(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
                     uint32_t podIndex)
    : SlgActor(owner, kWeaponPodKind, record, 1, 0), launcher(launcherHandle), slotIndex(podIndex) {
    if (handle.IsEmpty()) return;
    TakeFighterPose();
    // Pod 1 starts at about 0.33 and pod 2 at about 0.67. As StateEscort picks a place once spare
    // passes 2 seconds, the pods choose at different times.
    spare = static_cast<float>(podIndex) * kPodPhase;
    state = &WeaponPod::StateEscort;
    SetStatus(kPodStay);
    FadeOutAttachments();
}

WeaponPod::WeaponPod(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
                     uint32_t frame, const SlgHandle& carrierTarget, float startDelay,
                     uint32_t carrierIndex)
    : SlgActor(owner, kWeaponPodKind, record, 1, 1),
      launcher(launcherHandle),
      slotIndex(carrierIndex),
      launchFrame(frame),
      target(carrierTarget) {
    if (handle.IsEmpty()) return;
    leadPoint = position;
    TakeFighterPose();
    spare = 0.0f;
    // StateLaunch holds the carrier on its launch frame until lifeClock is above zero, so a start
    // value above zero releases it on its first update.
    lifeClock = startDelay;
    state = &WeaponPod::StateLaunch;
    FadeOutAttachments();
    // Hands the extra weapon slot over to this carrier's target. AbortToDock gives it back, so
    // each way out of the flight states has to go through there.
    if (SlgFighter_1003* fighter = Launcher())
        fighter->OverrideWeapon(carrierIndex + kFirstExtraWeapon, target);
}

// Looked up anew on each call and not cached, because the fighter can disappear while its pods
// still fly.
SlgFighter_1003* WeaponPod::Launcher() const {
    return dynamic_cast<SlgFighter_1003*>(world->GetObject(launcher));
}

SlgUnit* WeaponPod::UnitOf(const SlgHandle& h) const {
    SlgObject* o = world->GetObject(h);
    return o != nullptr && IsUnitKind(o->kind) ? static_cast<SlgUnit*>(o) : nullptr;
}

// Heading is the direction of travel used by SteerAndMove, orientation the way the nose points;
// both start along the fighter. Position is not touched.
void WeaponPod::TakeFighterPose() {
    const SlgFighter_1003* fighter = Launcher();
    if (fighter == nullptr) return;
    heading = Row(fighter->orientation, 2);
    orientation = fighter->orientation;
    goal = fighter->position;
}

uint32_t WeaponPod::Command() const {
    const SlgFighter_1003* fighter = Launcher();
    return fighter != nullptr && slotIndex < fighter->attachCommand.size()
               ? fighter->attachCommand[slotIndex]
               : 0;
}

void WeaponPod::SetStatus(uint32_t status) const {
    if (SlgFighter_1003* fighter = Launcher(); fighter != nullptr && slotIndex < 8)
        fighter->attachStatus[slotIndex] = status;
}

WeaponMount* WeaponPod::DrivenMount(uint32_t index) const {
    const SlgFighter_1003* fighter = Launcher();
    return fighter != nullptr ? MountAt(*fighter, static_cast<int32_t>(index)) : nullptr;
}

// Falls back to the pod's own matrix when the launcher is gone or has no open model.
D3DXMATRIX WeaponPod::LaunchMatrix() const {
    D3DXMATRIX m = WorldMatrix();
    if (const SlgFighter_1003* fighter = Launcher(); fighter != nullptr && fighter->modelOpen == 1)
        (void)FrameWorldMatrix(world, fighter->model, launchFrame, &m);
    return m;
}

void WeaponPod::Update(float dt) {
    // Tested before the state runs, because the escort, orbit and dock states use the launcher
    // without a null test of their own.
    if (Launcher() == nullptr) {
        if (const SpecialParams* p = world->specialParams)
            (void)StartEffect(*this, p->f1003LostEffect, WorldMatrix());
        finished = 1;
        return;
    }
    spare += dt;
    (this->*state)(dt);
    // Aiming waits until the state has moved the pod, so it works from the new position. It also
    // sees a state change made in the same frame.
    if (aimPending != 0) {
        AimPod(dt);
        aimPending = 0;
    }
    SlgActor::Update(dt);
}

void WeaponPod::UpdateModel(float dt) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen != 1 || objects == nullptr) return;
    objects->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
    objects->UpdateMotion(model, dt);
    objects->UpdateEffect(model, dt);
    objects->Update(model);
}

// Turns the heading by at most maxAngle and moves along it; the nose is left alone. Outside the
// speed limits the speed eases back by dv without a clamp. Within them the pod speeds up when the
// angle is at most pi / 16 and brakes otherwise, stopping at the limit: speed 100, dv 20 and a
// maximum of 110 give 110.
void WeaponPod::SteerAndMove(const Vec3& direction, float dt, float maxAngle) {
    D3DXMATRIX r;
    const float a = MatrixRotateTowards(&r, heading, direction, maxAngle, false, false);
    const float dv = dt * acceleration;
    if (speed < minSpeed) speed += dv;
    else if (speed > maxSpeed) speed -= dv;
    else if (a <= kSpeedUpAngle) speed = std::min(speed + dv, maxSpeed);
    else speed = std::max(speed - dv, minSpeed);
    heading = TransformNormal(heading, r);
    position += heading * (speed * dt);
}

// Turns the nose and sets the acceleration, but does not step the position; the states that use it
// run with moving set. Between the two angles the acceleration keeps its previous value, so the
// pod does not flicker between thrust and braking.
void WeaponPod::SteerNose(const Vec3& want, float dt) {
    const SpecialParams& p = *world->specialParams;
    const Vec3 forward = Row(orientation, 2);
    const float a = std::acos(std::clamp(Dot(forward, want), -1.0f, 1.0f));
    if (a <= p.f1003AccelAngle) acceleration = 2.0f * p.f1003PodSpeed;
    else if (a >= p.f1003BrakeAngle) acceleration = -2.0f * p.f1003PodSpeed;
    D3DXMATRIX r;
    // When the rest of the angle fits into this frame's step the nose is set exactly on the
    // direction, which avoids swinging past it. At 2 radians per second and a dt of 0.05 the step
    // is 0.1.
    if (a <= dt * p.f1003TurnRate) {
        (void)MatrixRotateFromTo(&r, forward, want, true);
    } else {
        const Vec3 axis = Normalize(Cross(forward, want));
        // Directly opposite directions have a zero cross product and give no axis to turn about;
        // the nose then stays as it is.
        if (LengthSq(axis) == 0.0f) return;
        D3DXMatrixRotationAxis(&r, &axis, dt * p.f1003TurnRate);
    }
    Turn(&orientation, r);
}

uint32_t WeaponPod::SteerToPodPoint(float dt) {
    const SlgFighter_1003* fighter = Launcher();
    if (fighter == nullptr || ResolveTarget(*fighter) == nullptr) return 0;
    const SpecialParams& p = *world->specialParams;
    Vec3 d = fighter->podPoint - position;
    // A pod exactly on the point keeps the zero vector, as there is no direction to normalize.
    if (LengthSq(d) > 0.0f) d = Normalize(d);
    maxSpeed = 2.0f * p.f1003PodSpeed;
    minSpeed = 0.5f * p.f1003PodSpeed;
    SteerNose(d, dt);
    return 1;
}

// Steers by the sum of a pull toward a wandering point near the target and a push away from the
// target's centre. Here goal is an offset from the target, not a world position as in the escort
// and dock states.
uint32_t WeaponPod::OrbitTarget(float dt, const SlgHandle& orbitTarget) {
    const SlgUnit* centre = UnitOf(orbitTarget);
    if (Launcher() == nullptr || centre == nullptr) return 0;
    const SpecialParams& p = *world->specialParams;
    const float ro = std::max(300.0f * p.f1003PodRangeScale, p.f1003PodRange2);
    // Close to the wander point a new one is forced, so the pod does not settle there.
    if (Length(centre->position + goal - position) < 100.0f) spare = kNewWanderNow;
    (void)PickWanderOffset(dt, orbitTarget);
    const Vec3 v = centre->position + goal - position;
    const float l = std::max(Length(v), 1.0f);
    // The pull has the length (1 to 1.5) * l / ro, assuming random values from 0 to 1, so it grows
    // with distance.
    const Vec3 attract = v * ((1.0f + 0.5f * world->NextRandom()) * (l / ro) / l);
    const Vec3 w = position - centre->position;
    const float e = std::max(Length(w), 1.0f);
    // The push has the length ro * ro / (e * e): with ro at 600 it is 4 at 300 units, 1 at 600 and
    // 0.25 at 1200. This keeps the pod from flying through the target.
    const Vec3 repel = w * ((ro * ro / (e * e)) / e);
    const Vec3 sum = attract + repel;
    // A sum shorter than 1 is left unscaled, which also avoids a division by zero when pull and
    // push cancel out.
    const Vec3 want = sum * (1.0f / std::max(Length(sum), 1.0f));
    acceleration = 2.0f * p.f1003PodSpeed;
    maxSpeed = p.f1003PodSpeed;
    minSpeed = 5.0f;
    SteerAndMove(want, dt, dt * kTwoPi);
    return 1;
}

uint32_t WeaponPod::PickWanderOffset(float, const SlgHandle& orbitTarget) {
    if (!(spare > kWanderPeriod)) return 1;
    // Subtracts the period instead of clearing the clock, so the overshoot counts toward the next
    // choice.
    spare -= kWanderPeriod;
    const float r1 = world->NextRandom();
    const float r2 = world->NextRandom();
    const float r3 = world->NextRandom();
    const Vec3 u = Normalize(Vec3(0.5f - r1, 0.5f - r2, 0.5f - r3));
    const SlgUnit* centre = UnitOf(orbitTarget);
    // The floor of 50 keeps the offset useful for small models. A radius of 80 and a random value
    // of 0.5 give 5 * 80 = 400 units.
    const float rt = centre != nullptr ? std::max(ModelRadius(world, *centre), 50.0f) : 1000.0f;
    goal = u * ((2.0f * world->NextRandom() + 4.0f) * rt);
    return 1;
}

// Moves the fighter's own weapon frame to where the carrier is. The frame is local to the fighter,
// so the carrier's world matrix is multiplied by the inverse of the fighter's. The result holds
// only for the fighter's current pose, so the carrier states repeat it on each update. The
// slotIndex test guards the extraWeaponFrame access.
void WeaponPod::PlaceCarriedFrame() {
    const SlgFighter_1003* fighter = Launcher();
    if (fighter == nullptr || fighter->modelOpen != 1 || world->objectManager == nullptr ||
        slotIndex >= fighter->MissileCount())
        return;
    XMath::Matrix engine;
    if (world->objectManager->GetWorldMatrix(fighter->model, engine) != 0) return;
    D3DXMATRIX inverse, local;
    MatrixInverseRigid(&inverse, FromEngineMatrix(engine));
    const D3DXMATRIX mine = WithCleanTranslation(orientation, position);
    D3DXMatrixMultiply(&local, &mine, &inverse);
    SetFrameLocalMatrix(world, fighter->model, fighter->extraWeaponFrame[slotIndex], local);
}

void WeaponPod::AimPod(float dt) {
    const SlgFighter_1003* fighter = Launcher();
    if (fighter == nullptr) return;
    const SpecialParams& p = *world->specialParams;
    const bool attacking = state == &WeaponPod::StateOrbit || state == &WeaponPod::StateStrike;
    float limit = dt * p.f1003TurnRate;
    Vec3 want;
    if (!attacking && fighter->isPlayerUnit != 0) {
        // The third column of a Direct3D view matrix is the camera's forward axis in world space,
        // so a player's idle pods look where the camera looks.
        want = Vec3(world->viewMatrix.m[0][2], world->viewMatrix.m[1][2], world->viewMatrix.m[2][2]);
    } else {
        want = Row(fighter->orientation, 2);
        if (const SlgUnit* aim = ResolveTarget(*fighter);
            aim != nullptr && Length(aim->position - position) < fighter->attackRangeMax) {
            // Leads the target by one frame of travel along its nose.
            const Vec3 lead = aim->position + Row(aim->orientation, 2) * (aim->speed * dt);
            want = lead - position;
        }
        // Attacking pods may swing a quarter turn per frame instead of following the turn rate,
        // but not while time stands still.
        if (attacking) limit = dt > 0.0f ? kHalfPi : 0.0f;
    }
    D3DXMATRIX r;
    (void)MatrixRotateTowards(&r, Row(orientation, 2), want, limit, false, false);
    Turn(&orientation, r);
}

void WeaponPod::StateEscort(float dt) {
    const SlgFighter_1003* fighter = Launcher();
    if (spare > kFormationPeriod) {
        spare -= kFormationPeriod;
        const float* place = kFormation[slotIndex % 3];
        Vec3 offset;
        offset.x = place[0] + world->NextRandom() * 24.0f - 12.0f;
        offset.y = place[1] + world->NextRandom() * 24.0f - 12.0f;
        offset.z = place[2] + world->NextRandom() * 24.0f - 12.0f;
        // Rotated into world axes only when a place is chosen, so the offset does not swing with
        // the fighter until the next choice.
        formationOffset = TransformNormal(offset, fighter->orientation);
        paceFactor = 1.0f + 0.5f * world->NextRandom();
    }
    // Aims two frames of travel ahead of the fighter, so the pod does not trail behind it.
    goal = fighter->position + formationOffset +
           Row(fighter->orientation, 2) * (2.0f * fighter->speed * dt);
    acceleration = std::max(4.0f * fighter->acceleration, 20.0f);
    maxSpeed = std::max(1.2f * fighter->maxSpeed, 300.0f);
    minSpeed = 5.0f;
    const float d = Length(position - goal);
    // Slows the approach over the last 100 units: at 50 units a limit of 300 becomes 150, and it
    // does not drop below 10.
    if (d < 100.0f) maxSpeed = std::max(0.01f * d * maxSpeed, 10.0f);
    // Pull grows with distance: before paceFactor the factor is 1 at 25 units and 4 at 100.
    acceleration = 0.04f * d * paceFactor * acceleration;
    // The faster the pod, the less it may turn: at half its maximum speed the limit is pi radians
    // per second.
    SteerAndMove(Normalize(goal - position), dt, (1.0f - speed / maxSpeed) * dt * kTwoPi);
    aimPending = 1;
    const uint32_t command = Command();
    if (command == kPodGather) {
        SetStatus(kPodGather);
        // StateGather leaves the stepping to the base actor, so the pod takes over the fighter's
        // speed and sets moving.
        speed = fighter->speed;
        moving = 1;
        state = &WeaponPod::StateGather;
        spare = 0.0f;
        ShowAttachments();
    } else if (command == kPodAttack) {
        SetStatus(kPodAttack);
        state = &WeaponPod::StateOrbit;
        spare = 0.0f;
        ShowAttachments();
    }
}

void WeaponPod::StateGather(float dt) {
    (void)SteerToPodPoint(dt);
    const uint32_t command = Command();
    if (command == kPodAttack) {
        SetStatus(kPodAttack);
        state = &WeaponPod::StateOrbit;
        spare = kNewWanderNow;
        // The orbit and escort states step the position themselves in SteerAndMove, so moving has
        // to be off before they start.
        moving = 0;
    } else if (command == kPodStay) {
        SetStatus(kPodStay);
        spare = 0.0f;
        state = &WeaponPod::StateEscort;
        FadeOutAttachments();
        moving = 0;
    }
    if (WeaponMount* mount = DrivenMount(slotIndex)) mount->carried = 1;
}

void WeaponPod::StateOrbit(float dt) {
    SlgFighter_1003* fighter = Launcher();
    const SlgHandle aim = fighter->GetTargetHandle();
    (void)OrbitTarget(dt, aim);
    aimPending = 1;
    const uint32_t command = Command();
    if (command == kPodGather) {
        SetStatus(kPodGather);
        moving = 1;
        state = &WeaponPod::StateGather;
        spare = 0.0f;
    } else if (command == kPodStay) {
        SetStatus(kPodStay);
        state = &WeaponPod::StateEscort;
        spare = 0.0f;
        FadeOutAttachments();
    }
    WeaponMount* mount = DrivenMount(slotIndex);
    // For the player's unit the pod updates the mount itself, and only while the fighter's target
    // is still a unit.
    if (mount != nullptr && fighter->isPlayerUnit != 0) {
        mount->carried = 1;
        if (SlgUnit* victim = UnitOf(aim)) mount->Update(victim, dt);
    }
}

void WeaponPod::StateLaunch(float) {
    const SpecialParams& p = *world->specialParams;
    const D3DXMATRIX m = LaunchMatrix();
    // Taken again on each update, so a waiting carrier stays on its launch frame however the
    // fighter moves.
    position = Row(m, 3);
    orientation = WithCleanTranslation(m, Vec3(0, 0, 0));
    PlaceCarriedFrame();
    if (lifeClock > 0.0f) {
        const float r1 = world->NextRandom();
        const float r2 = world->NextRandom();
        D3DXMATRIX spread;
        // Each angle lies between plus and minus the spread: a random value of 0.25 gives half of
        // it, and 0.5 gives none. The spread is applied after PlaceCarriedFrame, so it first shows
        // on the next frame.
        D3DXMatrixRotationYawPitchRoll(&spread, (0.5f - r2) * 2.0f * p.f1003LaunchSpread,
                                       (0.5f - r1) * 2.0f * p.f1003LaunchSpread, 0.0f);
        Turn(&orientation, spread);
        if (UnitOf(target) == nullptr) {
            AbortToDock();
            return;
        }
        // The lead point starts from the actual launch place, as the fighter may have moved since
        // construction.
        leadPoint = position;
        launchEffect = StartEffect(*this, p.f1003LaunchEffect, m);
        flightEffect = StartEffect(*this, p.f1003FlightEffect, WorldMatrix());
        state = &WeaponPod::StateHoming;
        spare = 0.0f;
        ShowAttachments();
        PlaySoundAt(world, p.f1003LaunchSound, position, Row(m, 2));
    }
    if (WeaponMount* mount = DrivenMount(slotIndex + kFirstExtraWeapon)) mount->carried = 1;
}

// The carrier chases leadPoint, which itself runs to the target at half the pod speed. With a pod
// speed of 400 it covers 200 units per second, so a target of radius 80 standing 1000 units away
// is reached after 4.6 seconds.
void WeaponPod::StateHoming(float dt) {
    SlgFighter_1003* fighter = Launcher();
    const SlgUnit* victim = UnitOf(target);
    if (fighter == nullptr || victim == nullptr) {
        AbortToDock();
        return;
    }
    const SpecialParams& p = *world->specialParams;
    const float rt = ModelRadius(world, *victim);
    const Vec3 v = victim->position - leadPoint;
    const float lv = Length(v);
    const Vec3 u = lv < kDegenerate ? Vec3(0, 0, 1) : v * (1.0f / lv);
    // The strike begins when the lead point enters the target's radius, not when the carrier does.
    if (rt > lv) {
        fighter->FireWeaponNow(slotIndex + kFirstExtraWeapon);
        attackClock = 0.0f;
        moving = 0;
        state = &WeaponPod::StateStrike;
        spare = kNewWanderNow;
        return;
    }
    leadPoint += u * (0.5f * p.f1003PodSpeed * dt);
    const Vec3 toLead = leadPoint - position;
    const Vec3 w = Length(toLead) < kDegenerate ? Vec3(0, 0, 1) : Normalize(toLead);
    maxSpeed = 2.0f * p.f1003PodSpeed;
    minSpeed = 0.125f * p.f1003PodSpeed;
    SteerNose(w, dt);
    // The launch effect stays with the fighter's launch frame, while the flight effect travels
    // with the carrier.
    FollowEffect(*this, launchEffect, LaunchMatrix());
    FollowEffect(*this, flightEffect, WorldMatrix());
    PlaceCarriedFrame();
    if (WeaponMount* mount = DrivenMount(slotIndex + kFirstExtraWeapon)) mount->carried = 1;
}

// Expired attack time, a lost target and a lost fighter all end in AbortToDock, so that is also
// the normal end of a strike.
void WeaponPod::StateStrike(float dt) {
    attackClock += dt;
    SlgFighter_1003* fighter = Launcher();
    SlgUnit* victim = UnitOf(target);
    WeaponMount* mount = DrivenMount(slotIndex + kFirstExtraWeapon);
    if (fighter != nullptr && victim != nullptr &&
        attackClock <= world->specialParams->f1003AttackTime) {
        if (mount != nullptr) mount->Update(victim, dt);
        (void)OrbitTarget(dt, target);
        // OrbitTarget turns only the heading, so the nose is turned to the victim separately; the
        // limit of a full turn lets it get there in one frame.
        D3DXMATRIX r;
        (void)MatrixRotateTowards(&r, Row(orientation, 2), Normalize(victim->position - position),
                                  kTwoPi, false, false);
        Turn(&orientation, r);
        PlaceCarriedFrame();
        if (mount != nullptr) mount->carried = 1;
        return;
    }
    AbortToDock();
}

void WeaponPod::AbortToDock() {
    // Returns the weapon slot that the constructor took over, before the flight home begins.
    if (SlgFighter_1003* fighter = Launcher())
        fighter->RestoreWeapon(slotIndex + kFirstExtraWeapon);
    StopEffect(*this, &flightEffect);
    BeginDock();
}

void WeaponPod::BeginDock() {
    spare = 0.0f;
    state = &WeaponPod::StateDock;
    FadeOutAttachments();
    moving = 0;
}

// Flies back to the launch frame in the manner of the escort state, but without its slowdown near
// the goal. The pull fades to nothing with distance, and the minimum speed of 15 keeps the carrier
// closing in.
void WeaponPod::StateDock(float dt) {
    const SlgFighter_1003* fighter = Launcher();
    goal = Row(LaunchMatrix(), 3);
    acceleration = std::max(4.0f * fighter->acceleration, 20.0f);
    maxSpeed = std::max(1.2f * fighter->maxSpeed, 300.0f);
    minSpeed = 15.0f;
    const float d = Length(position - goal);
    acceleration = 0.04f * d * paceFactor * acceleration;
    SteerAndMove(Normalize(goal - position), dt, (1.0f - speed / maxSpeed) * dt * kTwoPi);
    D3DXMATRIX r;
    (void)MatrixRotateTowards(&r, Row(orientation, 2), Normalize(fighter->position - position),
                              dt * kHalfPi, false, false);
    Turn(&orientation, r);
    // Uses the distance measured before this frame's step, so docking can come one frame after the
    // carrier gets within range.
    if (d < kDockDistance) {
        finished = 1;
        PlaySoundAt(world, world->specialParams->f1003DockSound, position, Row(orientation, 2));
    }
    PlaceCarriedFrame();
    if (WeaponMount* mount = DrivenMount(slotIndex + kFirstExtraWeapon)) mount->carried = 1;
}

}  // namespace kivo::game
