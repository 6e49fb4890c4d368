/*
 * Runs the special as a chain of states: a start method enters a charge state through BeginCharge,
 * RunCharge hands over to StateFire, and EndSpecial leads back to idle. The reserved mount's
 * cooldown is the shared signal: kWeaponsDisabled locks the mount, the charge time arms it, and a
 * reload time found there tells RunCharge that the shot has left. The mount is looked up again in
 * each step, so a lookup that gives null ends the attack.
 */
#include "game/battle/units/fighters/SlgFighter_1001.h"

#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

using namespace fighters;

namespace {
// Each shot of a mount sets its cooldown to the reload time, far above any charge time; a
// cooldown above this means the charged shot has gone.
constexpr float kShotGone = 100000.0f;
}  // namespace

SlgFighter_1001* SlgFighter_1001::Create(SlgWorld* world, const UnitSpawnArgs& args) {
    ActorSpawnRecord record = MakeUnitActorRecord(*args.record, ReadUnitTuning(*args.record));
    return CreateRegistered<SlgFighter_1001>(world, &record, args);
}

SlgFighter_1001::SlgFighter_1001(SlgWorld* owner, ActorSpawnRecord* record,
                                 const UnitSpawnArgs& args)
    : SpecialFighter(owner, record, args) {
    state = idleState = &SlgFighter_1001::StateIdle;
    if (WeaponMount* weapon = SpecialWeapon()) weapon->cooldown = kWeaponsDisabled;
}

SlgFighter_1001::~SlgFighter_1001() {
    StopEffect(*this, &chargeEffect);
    StopEffect(*this, &fireEffect);
}

float SlgFighter_1001::GetSpecialMaxRange() {
    return SpecialSetting(*this, &SpecialParams::f1001MaxRange);
}

float SlgFighter_1001::GetSpecialMinRange() {
    return SpecialSetting(*this, &SpecialParams::f1001MinRange);
}

WeaponMount* SlgFighter_1001::SpecialWeapon() const {
    const SpecialParams* p = ParamsOf(*this);
    return p != nullptr ? MountAt(*this, p->f1001WeaponIndex) : nullptr;
}

void SlgFighter_1001::StateIdle(float) {
    // While a request waits, the cooldowns stay as the start method left them.
    if (specialRequested != 0) return;
    RearmWeapons();
    // The lock comes after RearmWeapons so that it has the last word on this mount.
    if (WeaponMount* weapon = SpecialWeapon()) weapon->cooldown = kWeaponsDisabled;
}

void SlgFighter_1001::StartSpecialAuto() {
    if (AimedSpecialTarget(*this, SpecialWeapon(), &SpecialParams::f1001MinRange,
                           &SpecialParams::f1001MaxRange) == nullptr) {
        return;
    }
    specialActive = 1;
    BeginCharge(&SlgFighter_1001::StateChargeAuto);
}

void SlgFighter_1001::StartSpecialManual() {
    // Weapons go silent even when the next test fails, so they hold fire while specialActive is
    // awaited.
    DisableAllWeapons();
    if (specialActive == 0 || SpecialWeapon() == nullptr) return;
    BeginCharge(&SlgFighter_1001::StateChargeManual);
}

// Needs a non-null SpecialWeapon(), which also implies that the params exist; neither is tested
// here.
void SlgFighter_1001::BeginCharge(State charge) {
    const SpecialParams& p = *ParamsOf(*this);
    WeaponMount* weapon = SpecialWeapon();
    specialRequested = 0;
    weapon->cooldown = p.f1001ChargeTime;
    Enter(charge);
    PaySpecialGauge(*this);
    D3DXMATRIX frame = WorldMatrix();
    (void)MountFrameMatrix(*this, *weapon, &frame);
    // Starting a new effect overwrites the handle, so an earlier one has to be stopped first.
    StopEffect(*this, &chargeEffect);
    chargeEffect = StartEffect(*this, p.f1001ChargeEffect, frame);
}

void SlgFighter_1001::StateChargeAuto(float) {
    if (ResolveTarget(*this) == nullptr) {
        EndSpecial();
        return;
    }
    RunCharge();
}

void SlgFighter_1001::StateChargeManual(float) { RunCharge(); }

void SlgFighter_1001::RunCharge() {
    WeaponMount* weapon = SpecialWeapon();
    if (weapon == nullptr) {
        EndSpecial();
        return;
    }
    D3DXMATRIX frame = WorldMatrix();
    (void)MountFrameMatrix(*this, *weapon, &frame);
    FollowEffect(*this, chargeEffect, frame);
    // With a charge time of 3, the cooldown stays far below kShotGone until the shot writes its
    // reload time. An ammoCost of 200 with energy at 199 ends the wait too.
    if (weapon->cooldown <= kShotGone && energy >= weapon->params.ammoCost) return;
    StopEffect(*this, &fireEffect);
    fireEffect = StartEffect(*this, ParamsOf(*this)->f1001FireEffect, frame);
    Speak(kSpecialSpeakEvent);
    PaySpecialGauge(*this);
    // Locks the mount again, which limits the attack to one shot.
    weapon->cooldown = kWeaponsDisabled;
    Enter(&SlgFighter_1001::StateFire);
}

void SlgFighter_1001::StateFire(float) {
    WeaponMount* weapon = SpecialWeapon();
    if (weapon == nullptr) {
        EndSpecial();
        return;
    }
    D3DXMATRIX frame = WorldMatrix();
    (void)MountFrameMatrix(*this, *weapon, &frame);
    FollowEffect(*this, chargeEffect, frame);
    FollowEffect(*this, fireEffect, frame);
    if (specialTimer > weapon->params.lifetime) EndSpecial();
}

void SlgFighter_1001::EndSpecial() {
    StopEffect(*this, &chargeEffect);
    StopEffect(*this, &fireEffect);
    specialActive = 0;
    // StateIdle returns early while a request is set, and would then not lock the reserved mount
    // again after this re-arm.
    specialRequested = 0;
    RearmWeapons();
    Enter(&SlgFighter_1001::StateIdle);
}

}  // namespace kivo::game
