// What a shot does when its path meets a unit: the hit search, the damage and its credits, the
// messages, the hit effect, the charged beam's sweep and the report at the end of the shot.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/Projectile.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/world/CollisionPrimitives.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Below this radius a shot is tested as a thin line instead of a swept sphere.
constexpr float kSweptSphereMin = 1.1920929e-07f;
constexpr uint32_t kSparkColour = 0xFF8000FF;
constexpr float kSparkSpread = 0.3926991f;  // pi / 8 about the way back
constexpr float kSparkSpeed = 200.0f;
constexpr float kSparkInterval = 0.3f;  // seconds between tail samples (18.128)

// Speech events of shooter and target.
constexpr uint32_t kEventCriticalShooter = 5;
constexpr uint32_t kEventHitShooter = 6;
constexpr uint32_t kEventShotEnded = 7;
constexpr uint32_t kEventShotMissed = 8;
constexpr uint32_t kEventCriticalTarget = 9;
constexpr uint32_t kEventHitTarget = 10;
constexpr uint32_t kEventMissedTarget = 11;

}  // namespace

float Projectile::HitDamage(float healthShare, float lowHealthThreshold) const {
    // At or below the threshold the target loses the protection of lowHealthFactor and takes the
    // full amount.
    const float f = healthShare <= lowHealthThreshold ? 1.0f : lowHealthFactor;
    const float armoured = static_cast<float>(damage) * damageScale * damageScale2 *
                           (1.0f - defence * defenceScale) * f;
    float d = static_cast<float>(fixedDamage) * damageScale * damageScale2;
    // Fixed damage ignores defence and is the floor for an aimed hit. With damage 100, fixed
    // damage 20, scales 1.5 and 1, defence 40 at 0.01 and f 0.5, the armoured value is 45 and the
    // fixed one 30: an aimed hit deals 45, any other 30.
    if (aimedHit != 0 && d < armoured) d = armoured;
    return d;
}

SlgUnit* Projectile::SearchHit(Vec3* hitPoint) {
    const SlgUnit* shooter = UnitCast(world->GetObject(shooterHandle));
    // A beam is tested along its whole line, other shots along the stretch flown this frame, so a
    // fast shot cannot jump over a unit between two frames.
    const Vec3 p0 = IsBeam() ? beamStart : prevPosition;
    const Vec3 p1 = IsBeam() ? beamStart + beamVector : position;
    const bool swept = !IsBeam() && radius >= kSweptSphereMin;
    struct Hit {
        SlgUnit* unit = nullptr;
        float distance = 0.0f;
        uint32_t order = 0;
        Vec3 point{0, 0, 0};
        bool unordered = false;  // a NaN distance: only the walk's order decides
    };
    // Nearest hit; a tie goes to the unit first in chain order, so the grid, which offers the
    // units in any order, gives the walk's answer.
    const auto test = [&](SlgUnit* unit, uint32_t order, Hit* best) {
        // Leaves out the shooter and units whose clock has not passed zero; the negated test also
        // rejects a NaN clock.
        if (unit == shooter || !(unit->lifeClock > 0.0f)) return;
        Vec3 point = p0, normal;
        bool hit;
        if (swept)
            hit = world->SegmentNearModelBox(unit->model, p0, p1, radius, &point) != 0;
        else
            hit = world->SegmentHitsModelBox(unit->model, p0, p1, &point, &normal);
        if (!hit) return;
        const float distance = Length(point - p0);
        // NaN fails every comparison below, so the first unit offered would stay the best one. The
        // flag is carried along when best is replaced, and the grid search then falls back to the
        // walk.
        if (std::isnan(distance)) best->unordered = true;
        if (best->unit == nullptr || distance < best->distance ||
            (distance == best->distance && order < best->order)) {
            *best = Hit{unit, distance, order, point, best->unordered};
        }
    };
    // Counts every object it passes, units or not, and stops at the first kind of 128 or more.
    const auto walk = [&] {
        Hit best;
        uint32_t order = 0;
        for (SlgObject* o = world->GetObject(world->FindFirstObject(4));
             o != nullptr && o != ChainEnd() && o->kind < 128; o = o->next, ++order) {
            if (auto* unit = UnitCast(o)) test(unit, order, &best);
        }
        return best;
    };
    Hit best;
    if (auto* target = UnitCast(world->GetObject(targetHandle))) {
        // While the target exists as a unit, nothing else is tested, so the shot passes through
        // units in between.
        test(target, 0, &best);
    } else if (UnitGrid& grid = world->unitGrid;
               std::isfinite(p0.x) && std::isfinite(p0.z) && std::isfinite(p1.x) &&
               std::isfinite(p1.z) && std::isfinite(radius) && grid.Ready(*world)) {
        // The grid is used only with finite end points and radius; a swept shot widens the visited
        // strip by its radius.
        grid.VisitAlong(p0, p1, swept ? radius : 0.0f, [&](SlgUnit* unit) {
            if (unit->kind < 128) test(unit, unit->gridEntry.chainOrder, &best);
        });
        if (best.unordered) {
            best = walk();
        } else if (grid.checkSearches) {
            // With checkSearches on, the walk repeats the search and the two answers are compared,
            // the hit point byte for byte. The grid's answer is used either way.
            const Hit walked = walk();
            grid.CountCheck(walked.unit == best.unit &&
                            (best.unit == nullptr ||
                             std::memcmp(&walked.point, &best.point, sizeof(Vec3)) == 0));
        }
    } else {
        best = walk();
    }
    if (best.unit == nullptr) return nullptr;
    *hitPoint = best.point;
    // Pulls the shot back to the hit point, since the move has already carried it further; a beam
    // keeps its position at the muzzle.
    if (!IsBeam()) position = *hitPoint;
    return best.unit;
}

void Projectile::DamageTarget(SlgUnit* target, const Vec3& hitPoint, float dt) {
    auto* shooter = UnitCast(world->GetObject(shooterHandle));
    if (shooter != nullptr && shooter->IsPlayerFlown()) shooter->FlashHitIndicator();
    // HitDamage reads these three members, so they must be refreshed from this target before it is
    // called.
    target->GetDefence(&defence, &defenceScale, &lowHealthFactor);
    target->wasHit = 1;
    const float t = world->lowHealthThreshold;
    // A unit without maximum hit points gets a share of 0, which avoids the division and counts as
    // low health.
    const float h = target->maxHitPoints > 0 ? static_cast<float>(target->hitPoints) /
                                                   static_cast<float>(target->maxHitPoints)
                                             : 0.0f;
    // Read before ApplyDamage, because both the cap and the critical speech test need the value
    // from before the hit.
    const uint32_t hitPointsBefore = target->hitPoints;
    const float d = HitDamage(h, t);
    uint32_t taken = 0;
    if (d > 0.0f) {
        const auto n = static_cast<uint32_t>(d);
        // The cap keeps the credits to what the target still had: a hit of 80 on a unit with 30
        // left counts as 30. Fractions are cut off, so 0.7 takes nothing yet still counts in hits.
        taken = std::min(n, hitPointsBefore);
        target->ApplyDamage(taken, dt);
        target->AddDamageTaken(taken);
        // Without a shooter the hit is not friendly, so a fighter target still gains its gauge.
        const bool friendly = shooter != nullptr && shooter->IsHostileTo(target->sideCode) == 0;
        if (target->IsFighterClass() && !friendly) target->AddSpecialGauge(taken);
        if (shooter != nullptr) {
            // Friendly damage goes to its own tally and leaves the target's lastAttacker alone.
            if (friendly) {
                shooter->friendlyDamage += taken;
            } else {
                shooter->AddDamageDealt(taken);
                target->lastAttacker = shooter->handle;
            }
            if (shooter->IsFighterClass() && gaugeOnHit != 0) shooter->AddSpecialGauge(gaugeOnHit);
        }
        ++hits;
    }
    if (notifyShooter != 0 && shooter != nullptr) {
        if (critical == 0) {
            shooter->Speak(kEventHitShooter);
            // A critical hit is spoken of only above a twentieth of the hit points before it: a
            // unit at 1000 needs more than 50, otherwise both stay silent.
            target->Speak(kEventHitTarget);
        } else if (d > 0.05f * static_cast<float>(hitPointsBefore)) {
            shooter->Speak(kEventCriticalShooter);
            target->Speak(kEventCriticalTarget);
        }
    }
    if (!IsBeam()) {
        const float strength = static_cast<float>(damage) * (critical != 0 ? 0.5f : 0.25f);
        target->PushAtPoint(Row(orientation, 2), hitPoint, strength, 0);
        if (world->detailLevel == 0) ThrowSparks(hitPoint);
    }
    if (lowHealthFactor < 1.0f && t < 1.0f) {
        // Rescales the share above the threshold to 0 to 1: a share of 0.8 with a threshold of 0.3
        // gives about 0.71. It uses the health from before this hit, and the test on t keeps the
        // divisor above zero.
        const float v = (h - t) / (1.0f - t);
        if (v > 0.0f) target->SetDamageEffect(v);
        target->damageLevel = v > 0.0f ? v : 0.0f;
    }
    if (SameObject(target->handle, world->selectedUnit) && world->cycleView == 0) {
        const float percent =
            target->maxHitPoints > 0
                ? 100.0f * static_cast<float>(taken) / static_cast<float>(target->maxHitPoints)
                : 0.0f;
        if (world->hitShake != 0 && world->activeCamera != nullptr)
            world->activeCamera->StartShake(std::min(percent, 25.0f));
        // Shake and flash both peak at a quarter of the maximum hit points: a loss of 10 percent
        // shakes with 10 and flashes at 0.4.
        world->RaiseScreenFlash(std::min(1.0f, percent / 25.0f));
    }
}

void Projectile::ThrowSparks(const Vec3& hitPoint) {
    // A critical hit now and then throws a short small flash instead of the long streak.
    const bool flash = critical != 0 && world->NextRandom() < 0.2f;
    const Vec3 back = -Row(orientation, 2);
    ActorSpawnRecord r;
    r.owner = handle;
    // The record holds pointers to the caller's hit point and this shot's orientation, so both
    // must stay alive through the Create call below.
    r.position = &hitPoint;
    r.orientation = &orientation;
    r.markerWidth = flash ? 0.15f : 0.3f;
    r.lifetime = flash ? 0.5f : 1.5f + world->NextRandom() * 0.5f;
    r.speed = kSparkSpeed;
    // The streak samples its tail every 0.3 s, the interval 18.128 gives these streaks.
    static_cast<void>(TrailStreak::Create(world, &r, kSparkColour, kSparkInterval, &back,
                                          Row(orientation, 0), kSparkSpread));
}

void Projectile::RegisterHit(const Vec3& hitPoint, float dt) {
    // A beam comes here on every frame it hits; the effect and the sound start only on the first.
    if (hitRegistered == 0) {
        if (world->effect != nullptr && hitEffectId != 0) {
            hitEffect = world->effect->Create(hitEffectId);
            D3DXMATRIX m = orientation;
            SetRow(m, 3, hitPoint);
            m.m[3][3] = 1.0f;
            if (!hitEffect.IsNull()) world->effect->SetWorldMatrix(hitEffect, ToEngineMatrix(m));
        }
        if (hitSoundId != -1 && world->soundSuppress == 0 && world->soundManager != nullptr) {
            uint32_t sound = 0;
            world->soundManager->BattleSoundPlay(&sound, static_cast<uint32_t>(hitSoundId),
                                                 kSoundModePositional, 0, hitPoint, Vec3(0, 0, 0),
                                                 Row(orientation, 2));
        }
    }
    if (IsBeam()) {
        beamHitThisFrame = hitRegistered = 1;
        beamHit = hitPoint;
        if (flicker != 0 && dt > 0.0001f) {
            const float r = world->NextRandom();
            // Each hit frame swaps between dim and bright: with a draw of 0.5 a level of 1 drops
            // to 0.25 and the next frame rises to 0.85. A dt near zero leaves the level alone.
            flickerLevel = flickerLevel >= 0.5f ? r * 0.3f + 0.1f : 1.0f - r * 0.3f;
        }
        return;
    }
    hitRegistered = 1;
    // The spent weapon stays in flight, but Update no longer searches for hits with it; other
    // shots finish here.
    if (weaponId == kSpentWeaponId)
        spent = 1;
    else
        finished = 1;
}

void Projectile::SpecialBeam(SlgUnit* shooter, float dt) {
    if (!(world->beamRadius > 0.0f)) return;
    const Vec3 a = beamStart;
    const Vec3 b = beamStart + beamVector;
    for (SlgObject* o = world->GetObject(world->FindFirstObject(4));
         o != nullptr && o != ChainEnd() && o->kind < 128; o = o->next) {
        auto* unit = UnitCast(o);
        // Unlike SearchHit this does not stop at the nearest unit: each hostile one within the
        // beam radius is pushed and can lose hit points in the same frame.
        if (unit == nullptr || shooter->IsHostileTo(unit->sideCode) == 0) continue;
        Vec3 closest;
        const float distance = ClosestPointOnSegment(unit->position, a, b, nullptr, &closest);
        if (distance > world->beamRadius) continue;
        const float unitRadius = ModelRadius(world, *unit);
        // The push grows with the distance from the axis and shrinks with size: strength 600, unit
        // radius 300 and distance 50 give 100. Units smaller than 200 count as 200.
        const float force = world->pushStrength / std::max(unitRadius, 200.0f) * distance;
        unit->Push(Normalize(unit->position - closest), force, 0);
        float unitDefence = 0.0f, unitScale = 0.0f, unitLowHealth = 1.0f;
        unit->GetDefence(&unitDefence, &unitScale, &unitLowHealth);
        // The beam's half width is the stage's beam radius: full strength on the axis.
        const float g = std::clamp(1.0f - (distance - unitRadius) / world->beamRadius, 0.0f, 1.0f);
        const float loss =
            static_cast<float>(damage) * damageScale2 * (1.0f - unitScale * unitDefence) * g * dt;
        // Less than one point is dropped for this frame and earns no credit; the negated test also
        // keeps a NaN from reaching the integer cast.
        if (!(loss >= 1.0f)) continue;
        const uint32_t taken = std::min(static_cast<uint32_t>(loss), unit->hitPoints);
        unit->ApplyDamage(taken, dt);
        unit->AddDamageTaken(taken);
        shooter->AddDamageDealt(taken);
        unit->lastAttacker = shooter->handle;
    }
}

void Projectile::ReportEnd() {
    // Reports once, in the last fifth of the life: with a lifetime of 5, after 4 seconds. A
    // lifetime of zero never reports, nor does a spent shot.
    if (!(lifetime > 0.0f) || !(lifeClock > 0.8f * lifetime) || reported != 0 || spent != 0) return;
    auto* shooter = UnitCast(world->GetObject(shooterHandle));
    if (shooter == nullptr || (shooter->IsPlayerFlown() && corkscrewOn == 0)) return;
    if (notifyShooter != 0) {
        if (aimedHit == 0) {
            shooter->Speak(kEventShotMissed);
            if (world->GetObject(targetHandle) != nullptr) shooter->Speak(kEventMissedTarget);
        } else {
            shooter->Speak(kEventShotEnded);
        }
    }
    // Set even when nothing was spoken, so the shot is not looked at again.
    reported = 1;
}

}  // namespace kivo::game
