/*
 * Runs a sniping special with one reserved weapon mount, which stays disabled in normal play. An
 * AI unit gathers a list of targets and loops through warm-up, aim, fire and cool states until its
 * shots, energy or targets run out; a player's unit loops through wait, fade-in, ready and cool
 * states and fires on command. Both paths share BeginSpecial, AfterShot, Finish and End. Update
 * runs the current state first, then pending requests, recoil and the base update, and last moves
 * the effect to the muzzle.
 */
#include "game/battle/units/fighters/SlgFighter_1006.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {

constexpr float kLeadSeconds1006 = 2.0f;
// Equals 18 degrees per second; the firing rate below is ten times that, 180 degrees per second,
// so the nose can keep up with a target once aimed.
constexpr float kAimTurnRate = 0.31415927f;   // radians per second while aiming
constexpr float kFireTurnRate = 3.1415927f;   // radians per second while firing
constexpr float kAimedAngle = 0.017453292f;   // one degree
constexpr float kStillSpeed = 0.01f;
constexpr float kSettleTime = 0.5f;
constexpr float kAnnounceLead = 0.9f;         // seconds before the shot
constexpr float kRecoilDelay = 0.25f;
constexpr float kRecoilSpeed = 50.0f;
constexpr float kRecoilBrake = 100.0f;        // per second: a recoil lasts 0.5 s
// Any value not above zero means that no recoil is waiting.
constexpr float kNoRecoil = -999999.0f;
constexpr float kFinishTime = 0.5f;
constexpr uint32_t kLevelRows1006 = 8;
constexpr float kInterceptTolerance = 1.0f;
constexpr int kInterceptRounds = 10;

uint32_t LevelIndex1006(float level) {
    // Zero, negative and NaN levels use row 0. Capping at 1000 before the cast avoids an undefined
    // conversion; level 5.5 gives row 5 and level 12 gives row 7.
    if (!(level > 0.0f)) return 0;
    return std::min(static_cast<uint32_t>(std::min(level, 1000.0f)), kLevelRows1006 - 1);
}

}  // namespace

SlgFighter_1006* SlgFighter_1006::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter_1006>(world, &record, args);
}

SlgFighter_1006::SlgFighter_1006(SlgWorld* owner, ActorSpawnRecord* record,
                                 const UnitSpawnArgs& args)
    : SpecialFighter(owner, record, args) {
    // The idle state is this class's own, because it has to keep the reserved weapon disabled
    // while the others are armed.
    state = idleState = &SlgFighter_1006::StateIdle;
    if (WeaponMount* weapon = SpecialWeapon()) weapon->cooldown = kWeaponsDisabled;
    const SpecialParams* p = ParamsOf(*this);
    if (p != nullptr && modelOpen == 1 && world->objectManager != nullptr)
        muzzleFrame = static_cast<uint32_t>(world->objectManager->GetFrameIndex(model, p->f1006Frame));
}

SlgFighter_1006::~SlgFighter_1006() {
    if (effectOn == 1) StopEffect(*this, &sniperEffect);
}

float SlgFighter_1006::GetSpecialMaxRange() {
    return SpecialSetting(*this, &SpecialParams::f1006MaxRange);
}

float SlgFighter_1006::GetSpecialMinRange() {
    return SpecialSetting(*this, &SpecialParams::f1006MinRange);
}

// The reserved mount, or null when the parameters are missing or MountAt finds none for the
// configured index.
WeaponMount* SlgFighter_1006::SpecialWeapon() const {
    const SpecialParams* p = ParamsOf(*this);
    return p != nullptr ? MountAt(*this, p->f1006WeaponIndex) : nullptr;
}

D3DXMATRIX SlgFighter_1006::MuzzleMatrix() const {
    // The unit's own matrix is the starting value, so without a reserved weapon the result is the
    // unit's place.
    D3DXMATRIX m = WorldMatrix();
    if (const WeaponMount* weapon = SpecialWeapon()) (void)MountFrameMatrix(*this, *weapon, &m);
    return m;
}

// Looks the handle up afresh at each call, so no unit pointer is kept between frames. Null means a
// used-up list or an entry that no longer resolves to a unit.
SlgUnit* SlgFighter_1006::CurrentTarget() const {
    if (targetIndex >= targets.size()) return nullptr;
    return UnitCast(world->GetObject(targets[targetIndex]));
}

// A state entered during the call below first runs in the next frame. The effect is placed last so
// that it follows the position left by the recoil and the base update.
void SlgFighter_1006::Update(float dt) {
    SlgFighter_1006& self = *this;
    const State current = state;
    (self.*current)(dt);
    if (specialRequested != 0) {
        if (ParamsOf(*this) == nullptr) specialRequested = 0;
        else if (isPlayerUnit != 0) StartSpecialManual();
        else StartSpecialAuto();
    }
    Recoil(dt);
    SlgFighter::Update(dt);
    if (effectOn == 1) FollowEffect(*this, sniperEffect, MuzzleMatrix());
}

// Waits out the delay set by NoteShot, then pushes the unit backwards with falling speed. In steps
// of 0.1 s the speeds used are 40, 30, 20 and 10, which move it 10 units in all.
void SlgFighter_1006::Recoil(float dt) {
    if (recoilDelay[0] > 0.0f) {
        recoilDelay[0] -= dt;
        if (recoilDelay[0] <= 0.0f) {
            recoilSpeed = kRecoilSpeed;
            recoilDelay[0] = kNoRecoil;
        }
    }
    // Runs in frames without recoil too; the test below then brings the negative result back to
    // zero.
    recoilSpeed -= kRecoilBrake * dt;
    if (recoilSpeed < 0.0f) {
        recoilSpeed = 0.0f;
    } else {
        position = position - Row(orientation, 2) * (recoilSpeed * dt);
    }
}

void SlgFighter_1006::SwitchAnimation(int32_t stop, int32_t start) {
    Farhollow::CMObjMgr* models = world->objectManager;
    if (modelOpen != 1 || models == nullptr) return;
    models->SetAnimation(model, static_cast<unsigned long>(stop), Farhollow::Animation_Pause, 0.0f);
    models->SetAnimation(model, static_cast<unsigned long>(start), Farhollow::Animation_Rewind,
                         0.0f);
    models->SetAnimation(model, static_cast<unsigned long>(start), Farhollow::Animation_Play, 0.0f);
}

void SlgFighter_1006::SetEffectAlpha(float alpha) {
    if (world->effect == nullptr || sniperEffect.IsNull()) return;
    // The fade formulas run past 0 and 1 when a frame oversteps their time, so the clamp belongs
    // here. A player's unit also scales the effect by its model's own alpha.
    float a = std::clamp(alpha, 0.0f, 1.0f);
    if (isPlayerUnit != 0) a *= modelAlpha;
    (void)world->effect->SetAlpha(sniperEffect, a);
}

// With a fade time of 2 s, 0.5 s into the state gives 0.25. A fade time of zero means fully
// visible at once and avoids the division.
float SlgFighter_1006::FadeIn() const {
    const float fade = ParamsOf(*this)->f1006FadeTime;
    return fade > 0.0f ? specialTimer / fade : 1.0f;
}

float SlgFighter_1006::FadeOut() const {
    const float fade = ParamsOf(*this)->f1006FadeTime;
    return fade > 0.0f ? 1.0f - specialTimer / fade : 0.0f;
}

// Does nothing while a request is pending, so weapons disabled by a start attempt are not rearmed
// here. Otherwise the reserved weapon is disabled after the general rearming, which could free it.
void SlgFighter_1006::StateIdle(float) {
    if (specialRequested != 0) return;
    RearmWeapons();
    if (WeaponMount* weapon = SpecialWeapon()) weapon->cooldown = kWeaponsDisabled;
}

void SlgFighter_1006::UpdateTargetMarker(SlgUnit* target) {
    if (target == nullptr) return;
    const Vec3 targetForward = Row(target->orientation, 2);
    const Vec3 lead = target->position + targetForward * (kLeadSeconds1006 * target->speed);
    const float d = Length(target->position - position);
    auto* marker = dynamic_cast<FighterMarker*>(world->GetObject(markerHandle));
    if (marker == nullptr) return;
    const Vec3 forward = Row(orientation, 2);
    // Length of the difference between the two velocities; the sign is added below.
    float v = Length(targetForward * target->speed - forward * speed);
    // Negative while the target's nose lies behind the plane across our own nose.
    if (Dot((target->position + targetForward) - (position + forward), forward) < 0.0f) v = -v;
    (void)marker->SetDisplay(this, target, d, v, GetSpecialMaxRange(), GetSpecialMinRange(),
                             target->position, lead, 2, nullptr, 0);
}

// Returns 1 when the list is used up, otherwise 0. A living current target keeps its place;
// otherwise the index moves on by one entry per call, without checking whether the next one is
// alive.
uint32_t SlgFighter_1006::AdvanceTarget() {
    if (targetIndex < targets.size()) {
        const SlgUnit* unit = CurrentTarget();
        if (unit != nullptr && unit->hitPoints != 0) return 0;
    }
    targetIndex += 1;
    return targetIndex >= targets.size() ? 1 : 0;
}

void SlgFighter_1006::StartSpecialAuto() {
    SlgUnit* target = AimedSpecialTarget(*this, SpecialWeapon(), &SpecialParams::f1006MinRange,
                                         &SpecialParams::f1006MaxRange);
    if (target == nullptr) return;
    // Leaving here, or above without a target, does not clear the request, so while it stays set
    // Update tries again in the next frame.
    if (world->IsSegmentClear(position, target->position) != 1) return;
    specialActive = 1;
    // The list must be filled before the states run, since StateWarmUp already reads the current
    // target.
    GatherTargets(*target);
    BeginSpecial(&SlgFighter_1006::StateWarmUp);
}

void SlgFighter_1006::GatherTargets(SlgUnit& first) {
    const SpecialParams& p = *ParamsOf(*this);
    targets.clear();
    // With ranges 100 to 500, a chain radius of 200 and a minimum of 50, a target 200 units away
    // gives 200 / 400 * 200 = 100. At 80 units the result of 40 is raised to 50; at 1000 units 500
    // is cut to 200.
    const float d = Length(first.position - position);
    // Grows with the distance, held within the two radii (a plain clamp).
    const float r = std::max(p.f1006ChainRadiusMin,
                             std::min(d / std::fabs(p.f1006MaxRange - p.f1006MinRange) *
                                          p.f1006ChainRadius,
                                      p.f1006ChainRadius));
    // The chosen target goes first and is therefore shot at first. The others follow in the order
    // of the object chain, not by distance.
    targets.push_back(first.handle);
    for (SlgObject* o = world->GetObject(world->FindFirstObject(5));
         o != nullptr && o != ChainEnd() && o->kind <= kLastGroup5Kind; o = o->next) {
        const SlgUnit* unit = UnitCast(o);
        if (unit == nullptr || unit == &first || !(unit->lifeClock > 0.0f)) continue;
        if (IsHostileTo(unit->sideCode) == 0 || unit->hitPoints == 0) continue;
        if (Length(unit->position - first.position) < r) targets.push_back(unit->handle);
    }
    targetIndex = 0;
}

void SlgFighter_1006::StartSpecialManual() {
    DisableAllWeapons();
    if (specialActive == 0 || SpecialWeapon() == nullptr) return;
    BeginSpecial(&SlgFighter_1006::StateManualWait);
}

void SlgFighter_1006::BeginSpecial(State first) {
    const SpecialParams& p = *ParamsOf(*this);
    specialRequested = 0;
    Enter(first);
    // A negative table entry becomes 0 before the cast to unsigned, where it would otherwise turn
    // into a huge number of shots.
    shotsLeft = static_cast<uint32_t>(std::max(p.f1006ShotsByLevel[LevelIndex1006(level)], 0));
    shotIndex = 0;
    SwitchAnimation(p.f1006AnimNormal, p.f1006AnimSpecial);
    PlayUnitSound(*this, p.f1006Sound);
    PaySpecialGauge(*this);
    // The old effect is stopped before its handle is replaced. The new one starts invisible and is
    // faded in by StateAim or StateManualFadeIn.
    StopEffect(*this, &sniperEffect);
    sniperEffect = StartEffect(*this, p.f1006Effect, MuzzleMatrix());
    SetEffectAlpha(0.0f);
    effectOn = 1;
}

// Finds the flight time by halving the span from 0 to the shot's lifetime, then turns the unit
// towards the target's place at that time. For a still target 100 units away, speed 50 and
// lifetime 8, it tries 4 s (100 too far) and then 2 s, which fits.
float SlgFighter_1006::TurnToIntercept(const SlgUnit& target, float maxTurn) {
    const WeaponMount* weapon = SpecialWeapon();
    const Vec3 muzzle = Row(MuzzleMatrix(), 3);
    const Vec3 forward = Row(target.orientation, 2);
    const float c = weapon->params.shotSpeed;
    float t0 = 0.0f, t1 = weapon->params.lifetime, t = 0.0f;
    for (int round = 0; round < kInterceptRounds; ++round) {
        t = (t0 + t1) * 0.5f;
        // Distance to the target at time t minus the way the shot has flown by then. Negative
        // means the shot would be past it, so the time must be shorter. A target out of reach
        // drives t towards the full lifetime.
        const float e = Length(target.position + forward * (target.speed * t) - muzzle) - t * c;
        if (std::fabs(e) <= kInterceptTolerance) break;
        if (e < -kInterceptTolerance) t1 = t;
        else t0 = t;
    }
    const Vec3 aim = target.position + forward * (target.speed * t);
    D3DXMATRIX turn, turned;
    const float angle = MatrixRotateTowards(&turn, Row(orientation, 2), Normalize(aim - muzzle),
                                            maxTurn, false, false);
    // Row vectors take the left matrix first, so the turn is applied on top of the present
    // orientation, in world space.
    D3DXMatrixMultiply(&turned, &orientation, &turn);
    orientation = turned;
    return angle;
}

// On false the calling state must return at once: either StateFinish has been entered, or there is
// no unit to aim at in this frame. In the second case the next call's AdvanceTarget steps past the
// stale entry.
bool SlgFighter_1006::TargetStillThere() {
    if (AdvanceTarget() == 1) {
        Enter(&SlgFighter_1006::StateFinish);
        return false;
    }
    if (CurrentTarget() == nullptr) {
        specialTimer = 0.0f;  // a stale entry: the aim starts over
        return false;
    }
    return true;
}

void SlgFighter_1006::StateWarmUp(float) {
    UpdateTargetMarker(CurrentTarget());
    if (specialTimer > ParamsOf(*this)->f1006FadeTime) Enter(&SlgFighter_1006::StateAim);
}

void SlgFighter_1006::StateAim(float dt) {
    if (!TargetStillThere()) return;
    SlgUnit* target = CurrentTarget();
    UpdateTargetMarker(target);
    const float angle = TurnToIntercept(*target, dt * kAimTurnRate);
    // Firing needs all three: nose within one degree, the unit almost at a standstill, and half a
    // second spent in this state, so a target already dead ahead does not skip the settling.
    if (angle < kAimedAngle && speed < kStillSpeed && specialTimer > kSettleTime) {
        Enter(&SlgFighter_1006::StateFire);
        announced = 0;
        return;
    }
    SetEffectAlpha(FadeIn());
}

// Shots of the reserved weapon's chain kind; only this unit fires between two counts.
uint32_t SlgFighter_1006::CountShots(const WeaponMount& weapon) const {
    uint32_t n = 0;
    for (SlgObject* o = world->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
        if (o->kind == weapon.shot.kind) ++n;
    return n;
}

// Compares shot counts from before and after the firing call, so recoil follows just when the
// number of such shots has changed.
void SlgFighter_1006::NoteShot(uint32_t shotsBefore) {
    const WeaponMount* weapon = SpecialWeapon();
    if (weapon != nullptr && CountShots(*weapon) != shotsBefore) recoilDelay[0] = kRecoilDelay;
}

// Enters the cool state first and replaces it with the finish state when no shots are left, the
// weapon is missing or the energy does not cover another shot. The test before subtracting keeps
// the unsigned count from wrapping.
void SlgFighter_1006::AfterShot(State cool, State finish) {
    const WeaponMount* weapon = SpecialWeapon();
    shotsLeft = shotsLeft > 0 ? shotsLeft - 1 : 0;
    announced = 0;
    Enter(cool);
    if (shotsLeft == 0 || weapon == nullptr || energy < weapon->params.ammoCost) Enter(finish);
}

void SlgFighter_1006::StateFire(float dt) {
    if (!TargetStillThere()) return;
    SlgUnit* target = CurrentTarget();
    UpdateTargetMarker(target);
    (void)TurnToIntercept(*target, dt * kFireTurnRate);
    const SpecialParams& p = *ParamsOf(*this);
    const float aimTime = p.f1006AimTimeByLevel[LevelIndex1006(level)];
    // With an aim time of 3 s the announcement comes after 2.1 s; with less than 0.9 s it comes on
    // the first frame. The flag keeps it to one per shot.
    if (specialTimer > aimTime - kAnnounceLead && announced == 0) {
        Speak(kSpecialSpeakEvent);
        announced = 1;
    }
    if (!(specialTimer > aimTime)) return;
    WeaponMount* weapon = SpecialWeapon();
    const uint32_t before = CountShots(*weapon);
    // Automatic aiming is off just for this one call, so that the aim point set here is used, and
    // is switched on again straight after.
    weapon->autoAim = 0;
    weapon->aimPoint = target->position;
    weapon->FireBarrel(target, dt, 0);
    weapon->autoAim = 1;
    NoteShot(before);
    AfterShot(&SlgFighter_1006::StateCool, &SlgFighter_1006::StateFinish);
}

void SlgFighter_1006::StateCool(float) {
    UpdateTargetMarker(CurrentTarget());
    if (specialTimer > ParamsOf(*this)->f1006FadeTime) {
        // Closes the automatic loop: the next shot goes through warm-up and aim again, with the
        // same target as long as it has hit points.
        Enter(&SlgFighter_1006::StateWarmUp);
        return;
    }
    if (ParamsOf(*this)->f1006FadeTime > 0.0f) SetEffectAlpha(FadeOut());
}

void SlgFighter_1006::Finish(State after) {
    const SpecialParams& p = *ParamsOf(*this);
    Enter(after);
    SwitchAnimation(p.f1006AnimSpecial, p.f1006AnimNormal);
    StopEffect(*this, &sniperEffect);
    // Tells Update to stop moving the effect and the destructor not to stop it again.
    effectOn = 0;
}

void SlgFighter_1006::StateFinish(float) {
    if (targetIndex < targets.size()) UpdateTargetMarker(CurrentTarget());
    if (specialTimer > kFinishTime) {
        Finish(&SlgFighter_1006::StateEnd);
        return;
    }
    // Falls from 1 to 0 over half a second, matching kFinishTime: at 0.25 s the alpha is 0.5. A
    // change to one needs a change to the other.
    SetEffectAlpha(1.0f - 2.0f * specialTimer);
}

void SlgFighter_1006::End() {
    Enter(idleState);
    specialActive = 0;
    // Also drops a request made in the meantime, so the next special needs a new one.
    specialRequested = 0;
    RearmWeapons();
}

void SlgFighter_1006::StateEnd(float) {
    if (specialTimer > ParamsOf(*this)->f1006FadeTime) End();
}

void SlgFighter_1006::StateManualWait(float) {
    SetEffectAlpha(0.0f);
    if (specialTimer > ParamsOf(*this)->f1006FadeTime) Enter(&SlgFighter_1006::StateManualFadeIn);
}

void SlgFighter_1006::StateManualFadeIn(float) {
    if (specialTimer > kSettleTime) {
        Enter(&SlgFighter_1006::StateManualReady);
        announced = 0;
        return;
    }
    SetEffectAlpha(FadeIn());
}

void SlgFighter_1006::StateManualReady(float dt) {
    SetEffectAlpha(1.0f);
    WeaponMount* weapon = SpecialWeapon();
    // There is no time limit here: the state holds until the weapon is told to fire.
    if (weapon == nullptr || weapon->forceFire == 0) return;
    const uint32_t before = CountShots(*weapon);
    // No target is passed, so the shot does not depend on the target list, which the manual start
    // never fills.
    weapon->FireManual(nullptr, dt, 0);
    NoteShot(before);
    AfterShot(&SlgFighter_1006::StateManualCool, &SlgFighter_1006::StateManualFinish);
    Speak(kSpecialSpeakEvent);
}

void SlgFighter_1006::StateManualCool(float) {
    if (specialTimer > ParamsOf(*this)->f1006FadeTime) {
        // Closes the manual loop; the shots left carry over, since BeginSpecial is not run again.
        Enter(&SlgFighter_1006::StateManualWait);
        return;
    }
    if (ParamsOf(*this)->f1006FadeTime > 0.0f) SetEffectAlpha(FadeOut());
}

void SlgFighter_1006::StateManualFinish(float) {
    if (specialTimer > kFinishTime) {
        Finish(&SlgFighter_1006::StateManualEnd);
        return;
    }
    SetEffectAlpha(1.0f - 2.0f * specialTimer);
}

void SlgFighter_1006::StateManualEnd(float) {
    // Keeps the effect's alpha at zero until End returns the unit to idle and rearms its weapons.
    SetEffectAlpha(0.0f);
    if (specialTimer > ParamsOf(*this)->f1006FadeTime) End();
}

}  // namespace kivo::game
