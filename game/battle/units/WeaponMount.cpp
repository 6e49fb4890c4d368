/*
 * Drives a gun mount from target choice to the moment a shot is handed to SpawnShot. Think
 * (through Update) and UpdateManual both set the aim point first, then turn the turret, then run
 * the salvo timers, because the later steps read aimPoint and hasSolution. A barrel whose timer
 * runs out goes through CheckShot, and a passed shot is spawned, which restarts the cooldown that
 * gates the next salvo. Think also counts that cooldown down and updates the turn sound;
 * UpdateManual does neither.
 */
#include "game/battle/units/WeaponMount.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/HostileSearch.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// GetFrameIndex results are compared with this value to detect a missing frame; muzzleFrame also
// starts out with it.
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;

bool NamesNothing(const std::string& path) {
    return path.empty() || strcasecmp(path.c_str(), "NULL") == 0;
}

}  // namespace

WeaponMount* WeaponMount::Create(SlgWorld* world, uint32_t kindWord, const WeaponDescription& d) {
    uint32_t ok = 0;
    auto* mount = new WeaponMount(world, kindWord, d, &ok);
    if (mount == nullptr) return nullptr;
    // A refused mount is still a fully constructed object, so it is deleted normally and the
    // destructor runs on it.
    if (ok == 0) {
        delete mount;
        return nullptr;
    }
    return mount;
}

// Looks up the required frames before it copies or opens any model, so each early return leaves no
// model handle to close. *ok becomes 1 only at the very end.
WeaponMount::WeaponMount(SlgWorld* owner, uint32_t /*kindWord*/, const WeaponDescription& d,
                         uint32_t* ok)
    : world(owner), unit(d.owner) {
    *ok = 0;
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (unit == nullptr || objects == nullptr) return;
    mountFrame = objects->GetFrameIndex(unit->model, d.mountFrameName.c_str());
    if (mountFrame == kNoFrame) return;
    barrelCount = static_cast<uint32_t>(d.barrelFrameNames.size());
    barrelFrames.resize(barrelCount);
    for (uint32_t i = 0; i < barrelCount; ++i) {
        barrelFrames[i] = objects->GetFrameIndex(unit->model, d.barrelFrameNames[i].c_str());
        // One missing barrel frame rejects the whole mount, so later code can index every entry of
        // barrelFrames without checking it.
        if (barrelFrames[i] == kNoFrame) return;
    }
    barrelTimers.assign(barrelCount, kBarrelIdle);
    turnSpeed = d.turnSpeed;
    yawLimit = d.yawLimit;
    pitchUpper = d.pitchUpper;
    // The description gives a positive angle below rest; AimTurret compares signed pitches, so 0.2
    // is stored as -0.2.
    pitchLower = -d.pitchLower;
    autoTarget = d.autoTarget;
    staggerDelay = d.staggerDelay;
    weaponId = d.weaponId;
    weaponId2 = d.weaponId2;
    word1 = d.word1;
    fireSoundId = d.fireSoundId;
    name16 = d.name16.substr(0, 16);
    name24 = d.name24.substr(0, 24);
    params = d.params;
    shot = d.shot;
    attachments = d.attachments;
    // The assignment above copied the description's handles. Each is replaced by a copy, because
    // the destructor closes whatever these records hold.
    for (AttachmentRecord& trail : attachments) {
        for (auto* part : {&trail.flameModel, &trail.glowModel}) {
            if (!part->IsNull()) *part = objects->CopyMObj(*part);
        }
    }
    if (!NamesNothing(d.modelPath)) {
        model = objects->OpenMObj(d.modelPath.c_str());
        // A model that fails to open does not fail the mount; it only leaves hasModel at 0.
        hasModel = model.IsNull() ? 0 : 1;
    }
    if (d.muzzleFlag != 0) {
        muzzleEnabled = 1;
        // A missing muzzle frame is tolerated, unlike a mount or barrel frame: SpawnShot falls
        // back to the mount frame.
        muzzleFrame = objects->GetFrameIndex(unit->model, d.muzzleFrameName.c_str());
        if (!NamesNothing(d.muzzleModelPath))
            muzzleModel = objects->OpenMObj(d.muzzleModelPath.c_str());
        muzzleOffset = d.muzzleOffset;
    }
    *ok = 1;
}

// Fades out a turn sound that still plays and closes the mount's models. The world's managers are
// used here, so the world must outlive the mount.
WeaponMount::~WeaponMount() {
    if (world->soundManager != nullptr && TurnSoundLive())
        world->soundManager->BattleSoundStop(turnSound, 1, 3000);
    if (Farhollow::CMObjMgr* objects = world->objectManager) {
        if (!model.IsNull()) objects->CloseMObj(model);
        if (!muzzleModel.IsNull()) objects->CloseMObj(muzzleModel);
        for (AttachmentRecord& trail : attachments) {
            if (!trail.flameModel.IsNull()) objects->CloseMObj(trail.flameModel);
            if (!trail.glowModel.IsNull()) objects->CloseMObj(trail.glowModel);
        }
    }
}

// Returns the matching mask bit rather than 1, so callers compare with zero. Category 15 maps to
// 8: a targetMask of 9 gives 8, a mask of 3 gives 0. Unlisted categories can never be targeted.
uint32_t WeaponMount::CanTarget(const SlgUnit& target) const {
    uint32_t bit = 0;
    switch (target.categoryWord) {
        case 1:
            bit = 1;
            break;
        case 2:
            bit = 2;
            break;
        case 14:
            bit = 4;
            break;
        case 15:
            bit = 8;
            break;
        case 16:
            bit = 16;
            break;
        default:
            break;
    }
    return bit & params.targetMask;
}

// Both ends are inclusive: with a range of 50 to 300, distances of exactly 50 and 300 pass.
uint32_t WeaponMount::InRange(float distance) const {
    return params.minRange <= distance && distance <= params.maxRange ? 1 : 0;
}

// In CheckShot this waives the dying-target, range and angle tests.
uint32_t WeaponMount::IsSpecial() const {
    return forceFire != 0 || weaponId == world->specialWeaponIds[0] ||
                   weaponId == world->specialWeaponIds[1]
               ? 1
               : 0;
}

bool WeaponMount::IsFixedGun() const {
    return weaponId == 0x300 || weaponId == 0x301 || weaponId == 0x302;
}

bool WeaponMount::GetBarrelMatrix(uint32_t barrel, D3DXMATRIX* matrix) const {
    if (barrel >= barrelCount) return false;
    return FrameWorldMatrix(world, unit->model, barrelFrames[barrel], matrix);
}

SlgUnit* WeaponMount::FindTarget(SlgUnit* owner) const {
    if (owner->mountsTakeOrderTarget != 0) {
        auto* preferred = UnitCast(world->GetObject(owner->GetTargetHandle()));
        // An order target in range wins without a search. Its category is not tested here but in
        // RunSalvo, before a barrel fires.
        if (preferred != nullptr && InRange(Length(preferred->position - owner->position)) != 0)
            return preferred;
    }
    HostileSearch search;
    search.lastKind = kUnitKindLast;
    search.counts = [](const SlgUnit& c) {
        return !(c.lifeClock < 0.0f) && (c.stateFlags & kUnitDamageable) != 0;
    };
    search.rooted = true;
    // The search is given only the outer range; minRange is tested in CheckShot when a barrel
    // fires.
    search.range = params.maxRange;
    return FindHostile(world, *owner, search);
}

void WeaponMount::Think(float dt, SlgUnit* owner) {
    if (world->eventPause != 0) return;
    // A cooldown of kWeaponsDisabled does not run down at ordinary frame times: floats near ten
    // million lie one apart, so 9999999 - 0.016 rounds back to 9999999.
    cooldown = std::max(cooldown - dt, 0.0f);
    if (autoTarget != 0) {
        // The handle is resolved anew each frame, so a target that has left the world reads as
        // null. One that stays in range is kept, and FindTarget is not asked again while it does.
        auto* target = UnitCast(world->GetObject(currentTarget));
        if (target != nullptr && InRange(Length(target->position - owner->position)) == 0)
            target = nullptr;
        if (target == nullptr) target = FindTarget(owner);
        if (target != nullptr) {
            currentTarget = target->handle;
            Update(target, dt);
        } else {
            currentTarget = SlgHandle{};
        }
    }
    UpdateTurnSound();
}

// A nonzero handle is not enough, since the sound may have ended by itself; the manager is asked
// as well.
bool WeaponMount::TurnSoundLive() const {
    return turnSound != 0 && world->soundManager != nullptr &&
           world->soundManager->BattleSoundIsPlaying(turnSound) !=
               static_cast<int32_t>(kSoundBadHandle);
}

void WeaponMount::UpdateTurnSound() {
    BattleSoundManager* sounds = world->soundManager;
    if (sounds == nullptr || world->soundSuppress != 0 || params.turnSoundId == -1) return;
    const bool live = TurnSoundLive();
    if (turning == 1) {
        D3DXMATRIX frame = IdentityMatrix();
        const bool placed = FrameWorldMatrix(world, unit->model, mountFrame, &frame);
        // If the frame cannot be read, the sound is placed at the unit and faces +z.
        const Vec3 at = placed ? Row(frame, 3) : unit->position;
        const Vec3 facing = placed ? Row(frame, 2) : Vec3(0, 0, 1);
        const Vec3 still(0, 0, 0);
        // A sound already playing is moved along with the mount; starting another each frame would
        // pile up loops.
        if (live)
            sounds->BattleSoundSet3DParams(turnSound, at, still, facing);
        else
            sounds->BattleSoundPlay(&turnSound, static_cast<uint32_t>(params.turnSoundId),
                                    kSoundModePositional, 1, at, still, facing);
    } else if (live) {
        sounds->BattleSoundStop(turnSound, 1, 3000);
        // Clearing the handle makes the next turn start a new sound instead of moving the one that
        // is fading.
        turnSound = 0;
    }
}

// Sets aimPoint and hasSolution for the turret and the salvo. Only the lead calculation can report
// no solution, which holds back new salvos. A null target leaves the previous aimPoint in place.
void WeaponMount::ComputeAimPoint(SlgUnit* target, float dt) {
    hasSolution = 1;
    if (target == nullptr) return;
    const Vec3 targetPos = target->position;
    if (params.leadFactor > 0.0001f && params.shotSpeed >= 0.0001f) {
        D3DXMATRIX barrel = IdentityMatrix();
        Vec3 from = unit->position;
        // The lead is computed from the first barrel's position, or from the unit's when that
        // matrix is not available.
        if (barrelCount > 0 && GetBarrelMatrix(0, &barrel)) from = Row(barrel, 3);
        // The target's velocity over the last frame; the first frame aims straight. The stage's
        // gravity raises the aim onto the low arc (the world's own lead operation).
        hasSolution = world->ComputeLeadPoint(&aimPoint, from, targetPos, target->prevPosition,
                                              params.shotSpeed, dt);
    } else if (params.leadFactor == 0.0f) {
        // With lengthFactor 2 and shotSpeed 30 the aim lies 0.5 * 2 * 30 = 30 units ahead along
        // the target's forward axis, whether or not the target moves.
        aimPoint = targetPos +
                   Row(target->orientation, 2) * (0.5f * params.lengthFactor * params.shotSpeed);
    } else {
        aimPoint = targetPos;
    }
}

void WeaponMount::Update(SlgUnit* target, float dt) {
    ComputeAimPoint(target, dt);
    if (!IsFixedGun()) AimTurret(target, dt);
    RunSalvo(target, dt, false);
}

void WeaponMount::UpdateManual(SlgUnit* target, float dt) {
    if (target != nullptr) {
        ComputeAimPoint(target, dt);
    } else {
        D3DXMATRIX frame = IdentityMatrix();
        // The point lies on the mount's own forward axis, so the yaw error is zero and the turret
        // holds its heading. The minimum of 1 keeps the point away from the frame's origin, where
        // no direction could be derived.
        if (FrameWorldMatrix(world, unit->model, mountFrame, &frame))
            aimPoint = Row(frame, 3) + Row(frame, 2) * std::max(params.maxRange, 1.0f);
        hasSolution = 1;
    }
    if (!IsFixedGun()) AimTurret(target, dt);
    RunSalvo(target, dt, true);
}

// Works in two stages: a clock decides whether a salvo starts and arms the barrel timers, then
// each armed barrel counts down and fires once.
void WeaponMount::RunSalvo(SlgUnit* target, float dt, bool manual) {
    // Automatic fire needs a target of the mount's categories; manual fire may go without one.
    const bool allowed = target == nullptr ? manual : CanTarget(*target) != 0;
    if (world->eventPause == 0 && world->paused == 0) {
        fireClock += dt;
        // The remainder carries over, so the rate does not depend on frame length: steps of 0.03
        // reach 0.12 on the fourth call, decide, and leave 0.02. A call makes one decision at
        // most, even after a long frame.
        if (fireClock >= kFireDecisionStep) {
            fireClock -= kFireDecisionStep;
            if (IsReady() != 0 && hasSolution != 0 && allowed) {
                // Three barrels with a staggerDelay of 0.2 get 0, 0.2 and 0.4. The loop below runs
                // in the same call, so the first barrel fires at once.
                for (uint32_t i = 0; i < barrelCount; ++i)
                    barrelTimers[i] =
                        staggerDelay < 0.0001f ? 0.0f : static_cast<float>(i) * staggerDelay;
            }
        }
    }
    for (uint32_t i = 0; i < barrelCount; ++i) {
        if (barrelTimers[i] >= kBarrelCounting) continue;
        barrelTimers[i] -= dt;
        if (barrelTimers[i] >= 0.0001f) continue;
        // Set back to idle before the tests, so a barrel whose shot is refused waits for the next
        // salvo instead of trying again every frame.
        barrelTimers[i] = kBarrelIdle;
        // A target that left the mount's categories meanwhile resets the barrel unfired.
        const bool stillAllowed = target == nullptr ? manual : CanTarget(*target) != 0;
        if (!stillAllowed) continue;
        if (manual)
            FireManual(target, dt, i);
        else
            FireBarrel(target, dt, i);
    }
}

// Without a target the range and angle tests are skipped and only the barrel matrix is required.
// Random numbers are drawn only for shots that pass.
bool WeaponMount::CheckShot(SlgUnit* target, uint32_t barrel, bool manual, D3DXMATRIX* matrix,
                            Vec3* direction) {
    const bool special = IsSpecial() != 0;
    if (!GetBarrelMatrix(barrel, matrix)) return false;
    const Vec3 from = Row(*matrix, 3);
    const Vec3 forward = Normalize(Row(*matrix, 2));
    if (target != nullptr) {
        if (target->dyingTimer > 0.0f && unit->typeCode != 0x1001 && unit->typeCode != 0x1005 &&
            !special)
            return false;
        // Measured from the barrel, whereas Think and FindTarget measure from the unit's position,
        // so a target they accept can still be refused here near the range limits.
        const float distance = Length(target->position - from);
        // Manual fire without lead ignores range; the angle test below still applies.
        const bool rangeOk = InRange(distance) != 0 || (manual && params.leadFactor <= 0.0f);
        if (!rangeOk && !special) return false;
        const float cosine = std::clamp(Dot(forward, Normalize(aimPoint - from)), -1.0f, 1.0f);
        const float angle = std::acos(cosine);
        // Comes before the angle test, so the unit learns that it is on target even when this shot
        // is then refused. It is only ever set here, not cleared.
        if (weaponId == world->specialWeaponIds[0] && angle < kOnTargetCone) unit->onTarget = 1;
        if (angle >= params.maxFireAngle && !special) return false;
    }
    // Two random turns of up to half the spread, about the barrel's up and right axes.
    const float yaw = (0.5f - world->NextRandom()) * params.spread;
    // A random value of 0.25 with a spread of 0.1 gives (0.5 - 0.25) * 0.1 = 0.025 radians.
    const float pitch = (0.5f - world->NextRandom()) * params.spread;
    D3DXMATRIX turnYaw, turnPitch;
    const Vec3 up = Row(*matrix, 1);
    const Vec3 right = Row(*matrix, 0);
    D3DXMatrixRotationAxis(&turnYaw, &up, yaw);
    D3DXMatrixRotationAxis(&turnPitch, &right, pitch);
    *direction = Normalize(TransformNormal(TransformNormal(forward, turnYaw), turnPitch));
    return true;
}

void WeaponMount::FireBarrel(SlgUnit* target, float /*dt*/, uint32_t barrel) {
    D3DXMATRIX matrix = IdentityMatrix();
    Vec3 direction;
    // Automatic fire insists on a target; FireManual leaves this test out so that the player can
    // fire straight ahead.
    if (target == nullptr || !CheckShot(target, barrel, false, &matrix, &direction)) return;
    SpawnShot(target, matrix, direction);
}

void WeaponMount::FireManual(SlgUnit* target, float /*dt*/, uint32_t barrel) {
    D3DXMATRIX matrix = IdentityMatrix();
    Vec3 direction;
    if (!CheckShot(target, barrel, true, &matrix, &direction)) return;
    SpawnShot(target, matrix, direction);
}

}  // namespace kivo::game
