// The turret's turn and the spawn step that every shot of a mount goes through.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/Projectile.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// The signed angle from +z to (a, b) in the plane of the frame's forward axis: positive toward
// +a. Zero for a point on the axis itself.
float SignedAngle(float a, float b) {
    const float length = std::sqrt(a * a + b * b);
    // Without this test the division would give NaN for a point on the axis.
    if (length <= 1e-12f) return 0.0f;
    // Rounding can push the quotient just past 1, where acos gives NaN, hence the clamp. For (1,
    // 1) the quotient is 0.707 and the angle 0.785; for (-1, 1) the sign flips it to -0.785.
    const float angle = std::acos(std::clamp(b / length, -1.0f, 1.0f));
    return a < 0.0f ? -angle : angle;
}

// Battle-heap copies of the mount's trail records, each with its own flame and glow models: the
// shot's trails take them over and close them, whatever becomes of the mount.
AttachmentRecord** CopyAttachments(SlgWorld* world, const std::vector<AttachmentRecord>& src,
                                   uint32_t* count) {
    *count = 0;
    if (src.empty()) return nullptr;
    auto** list =
        static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*) * src.size()));
    if (list == nullptr) return nullptr;
    Farhollow::CMObjMgr* objects = world->objectManager;
    for (const AttachmentRecord& original : src) {
        void* block = BattleAlloc(sizeof(AttachmentRecord));
        // Running out of heap ends the list early. *count covers only finished records, so entries
        // past it are never to be read.
        if (block == nullptr) break;
        auto* copy = new (block) AttachmentRecord(original);
        // Without a manager there is nothing to copy, and the mount's handles are not given away.
        for (auto* part : {&copy->flameModel, &copy->glowModel}) {
            // The copied record still holds the mount's handles. They are cleared before the
            // manager is asked, so a shot can never close models that the mount still uses.
            const Farhollow::Handle<Farhollow::tagModel> mounts = *part;
            *part = {};
            if (objects != nullptr && !mounts.IsNull()) *part = objects->CopyMObj(mounts);
        }
        list[(*count)++] = copy;
    }
    return list;
}

}  // namespace

// Turns the mount frame and the barrels toward aimPoint by at most one frame's step. The target
// argument is unused, so aimPoint must be set before the call, as Update and UpdateManual do.
void WeaponMount::AimTurret(SlgUnit* /*target*/, float dt) {
    if (std::fabs(turnSpeed) <= 0.0001f) return;
    D3DXMATRIX mount = IdentityMatrix(), barrel = IdentityMatrix(), inverse;
    if (!FrameWorldMatrix(world, unit->model, mountFrame, &mount)) return;
    D3DXMatrixInverse(&inverse, nullptr, &mount);
    const Vec3 inMount = TransformCoord(aimPoint, inverse);
    // The frame's matrix already contains every earlier turn, so this is the remaining error and
    // not an absolute heading; it falls to zero as the turret comes on aim.
    float yawStep = SignedAngle(inMount.x, inMount.z);
    float pitchStep = 0.0f;
    // Barrel 0 alone is measured and its step is applied to every barrel. A mount without barrels
    // keeps a pitch step of zero.
    if (barrelCount > 0 && GetBarrelMatrix(0, &barrel)) {
        D3DXMatrixInverse(&inverse, nullptr, &barrel);
        const Vec3 inBarrel = TransformCoord(aimPoint, inverse);
        pitchStep = SignedAngle(inBarrel.y, inBarrel.z);  // positive: up
    }
    const float limit = dt * turnSpeed;
    // Taken before the clamp, since afterwards the step never exceeds the limit. With turnSpeed 1
    // and dt 0.05 the limit is 0.05: an error of 0.3 turns by 0.05 and counts as clamped.
    const bool clampedYaw = std::fabs(yawStep) > limit;
    yawStep = std::clamp(yawStep, -limit, limit);
    pitchStep = std::clamp(pitchStep, -limit, limit);

    bool moved = false;
    // A step that would reach the yaw limit is refused whole, not shortened: with yawLimit 1.0 and
    // aimYaw 0.98, a step of 0.05 leaves the turret at 0.98.
    if (yawLimit > kUnlimitedYaw || std::fabs(aimYaw + yawStep) < yawLimit) {
        aimYaw += yawStep;
        D3DXMATRIX local, turn;
        if (FrameLocalMatrix(world, unit->model, mountFrame, &local)) {
            const Vec3 vertical(0, 1, 0);
            D3DXMatrixRotationAxis(&turn, &vertical, yawStep);
            // With row vectors the left factor acts first, so the turn happens about the frame's
            // own origin and its offset from the parent stays as it was.
            D3DXMatrixMultiply(&local, &turn, &local);
            SetFrameLocalMatrix(world, unit->model, mountFrame, local);
        }
        moved = true;
    }
    const float pitched = aimPitch + pitchStep;
    // Both bounds are exclusive. pitchLower is already negative here, so limits described as 0.5
    // up and 0.2 down allow pitches between -0.2 and 0.5.
    if (pitchLower < pitched && pitched < pitchUpper) {
        aimPitch = pitched;
        for (uint32_t i = 0; i < barrelCount; ++i) {
            D3DXMATRIX local, turn;
            if (!FrameLocalMatrix(world, unit->model, barrelFrames[i], &local)) continue;
            // A turn about +x by a positive angle lowers +z; up is the negative turn.
            const Vec3 across(1, 0, 0);
            D3DXMatrixRotationAxis(&turn, &across, -pitchStep);
            D3DXMatrixMultiply(&local, &turn, &local);
            SetFrameLocalMatrix(world, unit->model, barrelFrames[i], local);
        }
    }
    // UpdateTurnSound reads this. The last short step onto the aim, a turn in pitch alone and a
    // yaw refused by its limit all count as not turning.
    turning = clampedYaw && moved ? 1 : 0;
}

// Rolls the outcome of a shot that CheckShot has passed, fills the spawn record and creates the
// projectile. The target may be null under manual fire.
void WeaponMount::SpawnShot(SlgUnit* target, const D3DXMATRIX& barrel, const Vec3& direction) {
    SlgUnit* shooter = unit;
    // The shooter's handle must still resolve to this very unit; otherwise nothing is spent or
    // spawned.
    if (world->eventPause != 0 || world->GetObject(shooter->handle) != shooter) return;
    const bool fighter = shooter->IsFighterClass();
    if (fighter) {
        if (shooter->ammunition < params.ammoCost) return;
        shooter->ammunition -= params.ammoCost;
    }
    const uint32_t counted = params.threshold > 0.5f ? 1 : 0;
    if (counted != 0) {
        // The slot is taken before the projectile exists and is given back at the end if creation
        // fails.
        if (world->liveShots >= world->shotLimit) return;
        ++world->liveShots;
    }
    // Only the start of a salvo asks IsReady, so this does not hold back the barrels of the same
    // salvo that are still counting down.
    cooldown = params.fireInterval;

    ProjectileSpawnRecord record;
    // The rolls below write into this copy, so one shot's outcome never carries over to the next
    // through the mount.
    record.shot = shot;
    ShotValues& s = record.shot;
    // All three numbers are drawn whichever branch follows, so each shot that gets here takes the
    // same amount from the world's random sequence.
    const float r1 = world->NextRandom();
    const float r2 = world->NextRandom();
    const float r3 = world->NextRandom();
    // With criticalChance 0.1, accuracy 0.8 and a scale of 1, r1 = 0.05 is critical; r1 = 0.5 with
    // r2 = 0.6 leaves the hit to r3; r1 = 0.5 with r2 = 0.9 takes neither branch and keeps the
    // values copied from the mount.
    if (r1 < s.criticalChance || weaponId == kSpentWeaponId) {
        s.aimedHit = 1;
        s.critical = 1;
    } else if (r2 < params.accuracy * s.accuracyScale) {
        s.critical = 0;
        s.aimedHit = r3 >= shooter->GetShotFactor() ? 1 : 0;
    }
    // Tested after the rolls because it overrides them: even a critical result becomes a miss.
    if ((shooter->typeCode == 0x1002 || shooter->typeCode == 0x1003) && shooter->gaugeLock != 0) {
        s.aimedHit = 0;
        s.critical = 0;
        shooter->shotFlags |= SlgUnit::kShotMissed;
    } else if (s.aimedHit != 0) {
        if (target != nullptr) shooter->AddEngagedUnit(target->handle);
        shooter->shotFlags |= SlgUnit::kShotEngaged;
    } else {
        shooter->shotFlags |= SlgUnit::kShotMissed;
    }

    // The shot's frame: forward along the shot direction, up as close to the barrel's as it goes.
    D3DXMATRIX frame = IdentityMatrix();
    const Vec3 forward = Normalize(direction);
    Vec3 right = Normalize(Cross(Row(barrel, 1), forward));
    // When the shot runs parallel to the barrel's up axis the cross product has no length, and the
    // barrel's own right axis stands in.
    if (LengthSq(right) == 0.0f) right = Row(barrel, 0);
    SetRow(frame, 0, right);
    SetRow(frame, 1, Cross(forward, right));
    SetRow(frame, 2, forward);
    const Vec3 muzzle = Row(barrel, 3);
    SetRow(frame, 3, muzzle);

    ActorSpawnRecord& a = record.actor;
    a.owner = shooter->handle;
    a.colour = s.colour;
    a.markerHeight = s.markerHeight;
    a.markerWidth = s.stripWidth;
    a.lifetime = params.lifetime;
    // Position and orientation point at locals of this call, so the record must not be used after
    // it returns.
    a.position = &muzzle;
    a.speed = params.shotSpeed;
    a.orientation = &frame;
    a.attachmentsShown = 1;
    a.attachmentsFollowSpeed = 1;
    a.attachments = CopyAttachments(world, attachments, &a.attachmentCount);
    if (s.modelFile[0] != '\0' && strcasecmp(s.modelFile, "NULL") != 0)
        std::memcpy(a.modelFile, s.modelFile, sizeof a.modelFile - 1);

    record.weaponId = weaponId;
    record.weaponId2 = weaponId2;
    record.damage = params.damage;
    record.fixedDamage = params.fixedDamage;
    record.launchSpeed = params.shotSpeed;
    record.turnLimit = params.turnLimit;
    record.radius = params.radius;
    record.hitEffectId = params.hitEffectId;
    record.hitSoundId = params.hitSoundId;
    record.counted = counted;
    record.beamRange = params.maxRange;
    record.targetHandle = target != nullptr ? target->handle : SlgHandle{};
    record.shooterHandle = shooter->handle;
    // A mount without a muzzle frame, or whose muzzle frame was not found, reports its mount frame
    // instead.
    record.shooterFrame = muzzleFrame != 0xFFFFFFFFu ? muzzleFrame : mountFrame;
    // A beamLength of 0 with maxRange 500 gives a vector of 500 along the shot.
    record.beamVector = forward * (s.beamLength > 0.0f ? s.beamLength : params.maxRange);
    record.muzzleOffset = muzzleOffset;
    if (fireSoundId != -1 && world->soundSuppress == 0 && world->soundManager != nullptr) {
        uint32_t sound = 0;
        world->soundManager->BattleSoundPlay(&sound, static_cast<uint32_t>(fireSoundId),
                                             kSoundModePositional, 0, muzzle, Vec3(0, 0, 0),
                                             forward);
    }
    if (world->effect != nullptr && params.muzzleEffectId != 0) {
        record.muzzleEffect = world->effect->Create(params.muzzleEffectId);
        if (!record.muzzleEffect.IsNull())
            world->effect->SetWorldMatrix(record.muzzleEffect, ToEngineMatrix(frame));
    }
    // The slot is returned only if this shot took one, and the counter is kept from dropping below
    // zero.
    if (Projectile::Create(world, s.kind, &record, 1) == nullptr && counted != 0 &&
        world->liveShots > 0)
        --world->liveShots;
}

}  // namespace kivo::game
