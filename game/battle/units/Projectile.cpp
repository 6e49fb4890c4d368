/*
 * Carries one shot from its spawn record to its destruction: the constructor copies the record and
 * draws the random values, and Update then runs each frame in a fixed order. Muzzle effect,
 * corkscrew and guidance come before the base actor update; the hit search, beam lights and launch
 * delay come after it. Guide re-aims beamStart and beamVector, RegisterHit sets beamHit and
 * hitRegistered, and the lights and Render read all four to find the beam's two ends. Shooter and
 * target are looked up by handle at each use, so one that has gone shows up as null.
 */
#include "game/battle/units/Projectile.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// A frame whose forward axis is `forward`, with the up axis kept as near to `up` as it goes.
D3DXMATRIX FrameAlong(const Vec3& forward, const Vec3& up, const Vec3& at) {
    const Vec3 f = Normalize(forward);
    Vec3 right = Normalize(Cross(up, f));
    // A zero cross product means up is parallel to the forward axis, so the X axis stands in for
    // up; if forward lies along X as well, Z serves as the right axis.
    if (LengthSq(right) == 0.0f) right = Normalize(Cross(Vec3(1, 0, 0), f));
    if (LengthSq(right) == 0.0f) right = Vec3(0, 0, 1);
    D3DXMATRIX m = IdentityMatrix();
    SetRow(m, 0, right);
    SetRow(m, 1, Cross(f, right));
    SetRow(m, 2, f);
    SetRow(m, 3, at);
    return m;
}

float Ranged(SlgWorld* world, const std::array<float, 2>& range) {
    return world->NextRandom() * range[1] + range[0];
}

}  // namespace

Projectile* Projectile::Create(SlgWorld* world, uint8_t kind, ProjectileSpawnRecord* record,
                               uint32_t moving) {
    return CreateRegistered<Projectile>(world, kind, record, moving);
}

Projectile::Projectile(SlgWorld* owner, uint8_t kindCode, ProjectileSpawnRecord* r,
                       uint32_t movingShot)
    : SlgActor(owner, kindCode, &r->actor, 1, movingShot) {
    if (handle.IsEmpty()) return;  // the creator deletes the shot
    const ShotValues& s = r->shot;
    weaponId = r->weaponId;
    weaponId2 = r->weaponId2;
    damage = r->damage;
    fixedDamage = r->fixedDamage;
    noFall = s.noFall;
    launchSpeed = r->launchSpeed;
    wobble = s.wobble;
    minFlightSpeed = s.minFlightSpeed;
    maxFlightSpeed = s.maxFlightSpeed;
    rollRate = s.rollRate;
    rollBandLow = s.rollBandLow;
    rollBandHigh = s.rollBandHigh;
    targetHandle = r->targetHandle;
    shooterHandle = r->shooterHandle;
    aimedHit = s.aimedHit;
    critical = s.critical;
    // The mount's scale counts for critical shots only; other shots deal damage at scale 1.
    damageScale = critical == 0 ? 1.0f : s.damageScale;
    damageScale2 = s.damageScale2;
    defence = s.defence;
    defenceScale = s.defenceScale;
    lowHealthFactor = s.lowHealthFactor;
    beamRange = r->beamRange;
    launchDelay = s.launchDelay;
    gaugeOnHit = s.gaugeOnHit;
    hitEffectId = r->hitEffectId;
    hitSoundId = r->hitSoundId;
    notifyShooter = s.notifyShooter;
    muzzleEffect = r->muzzleEffect;
    muzzleLight = r->muzzleLight;
    muzzleOffset = r->muzzleOffset;
    shooterFrame = r->shooterFrame;
    effectAtFrame = s.effectAtFrame;
    corkscrewOn = s.corkscrewOn;
    flicker = s.flicker;
    radius = r->radius;
    turnLimit = r->turnLimit;
    stripWidth = s.stripWidth;
    counted = r->counted;
    if (noFall == 0) sinkFactor = 1.0f;
    muzzleMatrix = orientation;

    // Where on the target the shot aims: inside its bounding sphere, nearer the centre for an
    // aimed hit or a straight shot.
    const float rv = world->NextRandom();
    // A draw of 0.8 becomes 0.4 of the sphere's radius for an aimed or straight shot, and 1.3
    // radii for a wobbling shot that is not an aimed hit.
    const float v = aimedHit != 0 || wobble <= 0.0001f ? rv * 0.5f : rv + 0.5f;
    const auto* target = dynamic_cast<const SlgActor*>(world->GetObject(targetHandle));
    if (target != nullptr && v != 0.0f && world->objectManager != nullptr) {
        XMath::Sphere sphere;
        if (world->objectManager->GetBoundarySphere(target->model, sphere) == 0) {
            const Vec3 d = Normalize(Vec3(world->NextRandom() - 0.5f, world->NextRandom() - 0.5f,
                                          world->NextRandom() - 0.5f));
            // The offset is kept in the target's own space; Guide takes it through the target's
            // world matrix each frame, so the aim point moves and turns with the target.
            targetOffset = d * (sphere.radius * v);
        }
    }
    static_cast<void>(PlayMotion(0));
    beamStart = position;
    if (IsBeam()) {
        beamVector = r->beamVector;
        beamHit = position + beamVector;
        nearLights.clear();
    }
    // Without wobble both limits equal the launch speed, which leaves the shot no range to vary
    // its speed in.
    if (wobble <= 0.0001f) {
        minSpeed = maxSpeed = launchSpeed;
    } else {
        minSpeed = minFlightSpeed;
        maxSpeed = maxFlightSpeed;
    }
    phase = world->NextRandom() * kTwoPi;
    direction = (world->NextRandomByte() & 1) != 0 ? 1.0f : -1.0f;
    // The record gives these times in milliseconds and lifeClock runs in seconds, hence the 0.001.
    startTime = Ranged(world, s.corkscrewStart) * 0.001f;
    endTime = Ranged(world, s.corkscrewEnd) * 0.001f;
    // Corkscrew multiplies the rate by pi, so the 0.002 makes the record's value thousandths of a
    // turn per second: 1000 gives rate 2, which is 2 pi or one full turn each second.
    rate = Ranged(world, s.corkscrewRate) * 0.002f;
    amplitude = Ranged(world, s.corkscrewAmplitude);
    world->StartStageMusic();
    if (weaponId == kSpentWeaponId) {
        fadeIn = 0.25f;
        lifeClock = 0.0f;
    }
    // A shot without a model shows through its trails' lights.
    if (modelOpen == 0) {
        for (uint32_t i = 0; i < attachmentCount; ++i) {
            SlgObject* o = world->GetObject(attachmentHandles[i]);
            if (o != nullptr && o->kind == kAttachedTrailKind)
                static_cast<AttachedTrail*>(o)->hasLight = 1;
        }
    }
}

Projectile::~Projectile() {
    for (const auto& [unitId, key] : nearLights) world->DestroyLight(key);
    nearLights.clear();
    // A shot whose constructor returned early still has counted at 0 and so takes nothing off the
    // count; the test above zero keeps the count from dropping below it.
    if (counted != 0 && world->liveShots > 0) --world->liveShots;
}

void Projectile::PlaceMuzzleEffect() {
    if (muzzleEffect.IsNull() || world->effect == nullptr) return;
    const auto* shooter = dynamic_cast<const SlgActor*>(world->GetObject(shooterHandle));
    if (shooter == nullptr) return;
    D3DXMATRIX m = muzzleMatrix;
    // The offset is added in world axes, not turned with the shooter; when effectAtFrame is set,
    // the frame's matrix is fetched over this placement.
    SetRow(m, 3, shooter->position + muzzleOffset);
    if (effectAtFrame != 0) FrameWorldMatrix(world, shooter->model, shooterFrame, &m);
    // Keeps the up axis and the position found so far and turns only the forward axis onto the
    // beam. Guide runs later in the frame, so this is the beam line of the previous frame.
    if (IsBeam()) m = FrameAlong(beamVector, Row(m, 1), Row(m, 3));
    // A non-zero result drops the handle, so later frames leave at the first test above.
    if (world->effect->SetWorldMatrix(muzzleEffect, ToEngineMatrix(m)) != 0) muzzleEffect = {};
}

void Projectile::Corkscrew(float dt) {
    // Only the first two thirds of the lifetime can corkscrew; after that the shot follows its
    // guidance alone.
    if (wobble <= 0.0001f || !(lifeClock < lifetime * (2.0f / 3.0f))) return;
    float factor = 1.0f;
    if (corkscrewOn != 0 && lifeClock > startTime && endTime != startTime)
        factor = std::fabs(1.0f - 2.0f * (lifeClock - startTime) / (endTime - startTime));
    // The factor falls from 1 at startTime to 0 halfway and climbs back to 1 at endTime. With a
    // window of 0.2 to 1.0 s it is 0.5 at 0.4 s, 0 at 0.6 s and 1.5 at 1.2 s, which ends the
    // turning. An end drawn before the start gives values above 1, so that shot never corkscrews.
    if (!(factor < 1.0f)) return;
    phase += rate * direction * dt * kPi;
    while (phase >= kTwoPi) phase -= kTwoPi;
    while (phase < 0.0f) phase += kTwoPi;
    // A point on a circle about the forward axis, one unit ahead.
    const Vec3 forward = Row(orientation, 2);
    const Vec3 aim =
        forward +
        (Row(orientation, 0) * std::cos(phase) + Row(orientation, 1) * std::sin(phase)) * amplitude;
    D3DXMATRIX turn;
    MatrixRotateTowards(&turn, forward, aim, factor * kPi, false, false);
    // The turn is built from world space axes, so it is multiplied after the orientation; the
    // other order would apply it in the shot's local axes.
    D3DXMatrixMultiply(&orientation, &orientation, &turn);
}

void Projectile::Guide(float dt) {
    auto* target = dynamic_cast<SlgActor*>(world->GetObject(targetHandle));
    if (target == nullptr) return;
    const Vec3 aim = TransformCoord(targetOffset, target->WorldMatrix());
    if (IsBeam()) {
        auto* shooter = UnitCast(world->GetObject(shooterHandle));
        if (shooter == nullptr) return;
        // The beam starts at the shooter's barrel frame, or its centre without one.
        D3DXMATRIX barrel = IdentityMatrix();
        const bool hasBarrel = FrameWorldMatrix(world, shooter->model, shooterFrame, &barrel);
        const Vec3 from = hasBarrel ? Row(barrel, 3) : shooter->position;
        const Vec3 toward = Normalize(aim - from);
        if (weaponId == world->specialWeaponIds[0] && hasBarrel) {
            // Rounding can push the dot product of two unit vectors just past 1, where acos
            // returns NaN; the clamp prevents that.
            const float cosine = std::clamp(Dot(Normalize(Row(barrel, 2)), toward), -1.0f, 1.0f);
            if (std::acos(cosine) < kOnTargetCone) shooter->onTarget = 1;
        }
        beamStart = position = from;
        // The beam is always beamRange long, so it can reach past the target or stop short of it.
        beamVector = toward * beamRange;
        orientation = FrameAlong(toward, Row(orientation, 1), Vec3(0, 0, 0));
        return;
    }
    const Vec3 forward = Row(orientation, 2);
    const Vec3 toward = Normalize(aim - position);
    const float angle = std::acos(std::clamp(Dot(forward, toward), -1.0f, 1.0f));
    if (angle > rollBandLow) roll = rollRate;
    // Where both tests hold this one wins, and where neither holds roll keeps the sense of the
    // frame before. With low 0.5 and high 0.2, an angle of 0.3 changes nothing, so the roll does
    // not flip back and forth at a single edge.
    if (angle <= rollBandHigh) roll = -rollRate;
    if (roll != 0.0f) {
        D3DXMATRIX spin;
        // Spinning about the forward axis leaves that axis in place, so the angle measured above
        // still holds for the turn below.
        D3DXMatrixRotationAxis(&spin, &forward, roll * dt);
        D3DXMatrixMultiply(&orientation, &orientation, &spin);
    }
    if (turnLimit <= 0.0f) return;
    // The limit is in radians per second: 1.5 with a dt of 0.02 allows 0.03 this frame. A smaller
    // remaining angle is closed completely, so the shot does not swing past its aim.
    const float limit = turnLimit * dt;
    D3DXMATRIX turn;
    if (angle <= limit)
        MatrixRotateFromTo(&turn, forward, toward, false);
    else
        MatrixRotateTowards(&turn, forward, toward, limit, false, false);
    D3DXMatrixMultiply(&orientation, &orientation, &turn);
}

void Projectile::Update(float dt) {
    if (moving == 0) {
        SlgActor::Update(dt);
        return;
    }
    if (world->eventPause != 0) lifeClock += dt;
    Farhollow::CMObjMgr* objects = world->objectManager;
    // Fades the model over its last second: with a lifetime of 5, a clock of 4.4 gives alpha 0.6.
    if (modelOpen == 1 && objects != nullptr && lifetime > 0.0f && lifeClock > lifetime - 1.0f) {
        XMath::Color c{1.0f, 1.0f, 1.0f, std::clamp(lifetime - lifeClock, 0.0f, 1.0f)};
        objects->SetColor(model, c);
    }
    PlaceMuzzleEffect();
    Corkscrew(dt);
    Guide(dt);
    SlgActor::Update(dt);
    // Cleared before the search, so it is set only when RegisterHit sees a beam hit in this same
    // frame.
    beamHitThisFrame = 0;
    if (IsBeam()) {
        // A beam keeps to its shooter; the flight model moves nothing it draws.
        position = beamStart;
        if (world->GetObject(shooterHandle) == nullptr) finished = 1;
    }

    if (spent == 0) {
        Vec3 hitPoint;
        if (SlgUnit* hit = SearchHit(&hitPoint)) {
            // The special weapon deals no damage here, as SpecialBeam does that for all units in
            // its reach; the hit is still registered for the effect, the sound and the beam's end.
            if (weaponId != world->specialWeaponIds[0]) DamageTarget(hit, hitPoint, dt);
            RegisterHit(hitPoint, dt);
        }
    }
    if (weaponId == world->specialWeaponIds[0] && IsBeam()) {
        if (auto* shooter = UnitCast(world->GetObject(shooterHandle)))
            SpecialBeam(shooter, dt);
    }
    ReportEnd();
    if (IsBeam()) UpdateBeamLights();
    if (launchDelay > 0.0f && modelOpen == 1 && objects != nullptr) {
        XMath::Color c{1.0f, 1.0f, 1.0f, lifeClock < launchDelay ? 0.0f : 1.0f};
        objects->SetColor(model, c);
    }
    // The speed test makes the jump happen once. launchSpeed stays as it was, so IsBeam gives the
    // same answer before and after.
    if (launchDelay > 0.0f && lifeClock >= launchDelay && speed != kLaunchJumpSpeed)
        speed = minSpeed = maxSpeed = kLaunchJumpSpeed;
}

void Projectile::UpdateBeamLights() {
    const Vec3 a = beamStart;
    const Vec3 b = hitRegistered != 0 ? beamHit : beamStart + beamVector;
    const uint32_t diffuse = colour | 0xFF000000u;
    std::map<uint16_t, uint32_t> kept;
    for (SlgObject* o = world->GetObject(world->FindFirstObject(4));
         o != nullptr && o != ChainEnd() && o->kind < 144; o = o->next) {
        const auto* unit = UnitCast(o);
        if (unit == nullptr) continue;
        Vec3 closest;
        // The reach is wider than the light: with radius 10 a unit within 80 gets one, created
        // with a size of 60.
        if (ClosestPointOnSegment(unit->position, a, b, nullptr, &closest) > 8.0f * radius)
            continue;
        const auto found = nearLights.find(unit->unitId);
        uint32_t key = 0;
        if (found != nearLights.end()) {
            key = found->second;
            world->UpdateLight(key, &closest, 6.0f * radius, diffuse);
            // Entries still in use move over to kept, so what remains in the old map after the
            // walk belongs to units out of reach.
            nearLights.erase(found);
        } else {
            key = world->CreateLight(&closest, 6.0f * radius, 1.0f, diffuse, diffuse);
        }
        // A key of 0 is not stored, so a light that could not be made is tried again next frame.
        if (key != 0) kept[unit->unitId] = key;
    }
    // Units that left the beam's reach give their lights back.
    for (const auto& [unitId, key] : nearLights) world->DestroyLight(key);
    nearLights = std::move(kept);
}

void Projectile::UpdateModel(float dt) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen != 1 || objects == nullptr) return;
    D3DXMATRIX m = orientation;
    const Vec3 flight = position - prevPosition;
    const Vec3 forward = Row(orientation, 2);
    if (LengthSq(flight) > 0.0f) {
        D3DXMATRIX turn;
        const float cosine = std::clamp(Dot(Normalize(flight), Normalize(forward)), -1.0f, 1.0f);
        // Skips the turn when a moving shot already points along its flight, within float
        // precision.
        if (!(speed >= 0.0001f && std::acos(cosine) < 1.1920929e-07f)) {
            MatrixRotateFromTo(&turn, forward, flight, false);
            D3DXMatrixMultiply(&m, &m, &turn);
        }
    }
    // The position goes in after the turn, because the multiplication would otherwise swing it
    // about the world origin.
    SetRow(m, 3, position);
    m.m[3][3] = 1.0f;
    objects->SetWorldMatrix(model, ToEngineMatrix(m));
    objects->UpdateMotion(model, dt);
    objects->UpdateEffect(model, dt);
    objects->Update(model);
}

void Projectile::Render() {
    if (lifeClock < 0.0f) return;
    if (modelOpen == 1) {
        SlgActor::Render();
        return;
    }
    uint32_t alpha = 0xFF;
    // A level of 0.5 gives alpha 127. RegisterHit changes the level, so a beam flickers only while
    // it hits something.
    if (flicker != 0) alpha = static_cast<uint32_t>(std::clamp(flickerLevel, 0.0f, 1.0f) * 255.0f);
    const uint32_t shown = (colour & 0x00FFFFFFu) | (alpha << 24);
    if (IsBeam()) {
        const Vec3 end = hitRegistered != 0 ? beamHit : beamStart + beamVector;
        world->AddRenderPair(LineVertex{beamStart.x, beamStart.y, beamStart.z, shown},
                             LineVertex{end.x, end.y, end.z, shown});
        const float length = Length(end - beamStart);
        if (length > 0.0f)
            world->DrawBeamStrip(FrameAlong(end - beamStart, Vec3(0, 1, 0), end), length,
                                 stripWidth, shown);
        return;
    }
    const Vec3 flight = position - prevPosition;
    if (LengthSq(flight) == 0.0f || world->SegmentInView(prevPosition, position, nullptr, 1) == 0)
        return;
    // The streak is markerHeight long whatever distance was flown; the flight gives only its
    // direction.
    world->DrawBeamStrip(FrameAlong(flight, Vec3(0, 1, 0), position), markerHeight, stripWidth,
                         shown);
}

}  // namespace kivo::game
