// The unit's destruction: the dying sequence its update runs once the hit points are gone, the
// kill credit, and BreakApart, which throws the wreck and counts a lost fighter.
#include <cmath>
#include <cstdio>

#include "game/battle/actors/EffectSpark.h"
#include "game/battle/actors/ShockWave.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/actors/WreckFragment.h"
#include "game/battle/actors/WreckPiece.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/ResultTallies.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr float kDyingSeconds = 1.0f;
constexpr uint32_t kFragments = 4;
constexpr uint32_t kStreaks = 4;
constexpr float kShockGrowSpeed = 3000.0f;

// A draw whose normalized length is zero or NaN fails the comparison and falls back to the +Y
// axis, so callers get a direction they can use.
Vec3 RandomDirection(SlgWorld* world) {
    const Vec3 v(world->NextRandom() - 0.5f, world->NextRandom() - 0.5f,
                 world->NextRandom() - 0.5f);
    const Vec3 n = Normalize(v);
    return LengthSq(n) > 0.0f ? n : Vec3(0.0f, 1.0f, 0.0f);
}

}  // namespace

// Returns true while the unit is dying or gone and false while it still lives. A unit whose
// maximum is zero never enters the sequence, since its empty hit points say nothing about damage.
// Once lifeValue is negative the first test ends every later call.
bool SlgUnit::RunDestruction(float dt) {
    if (lifeValue < 0.0f) return true;
    if (hitPoints != 0 || maxHitPoints == 0) return false;
    // A timer at zero marks a sequence not yet started, so this branch, and the kill credit in it,
    // runs once per death. The starting call does not subtract dt: with steps of 0.4 the timer
    // reads 1.0, 0.6 and 0.2, and the fourth call breaks the unit.
    if (dyingTimer <= 0.0f) {
        dyingTimer = kDyingSeconds;
        // The unit that dealt the last hit gets the kill.
        if (auto* killer = dynamic_cast<SlgUnit*>(world->GetObject(lastAttacker));
            killer != nullptr && killer->IsHostileTo(sideCode) != 0) {
            killer->killCount += 1;
            killer->killPoints += maxHitPoints;
        }
        return true;
    }
    dyingTimer -= dt;
    if (dyingTimer > 0.0f) return true;
    dyingTimer = 0.0f;
    BreakApart();
    // With hit points and timer both at zero, the next call would start the sequence again and
    // credit a second kill; the negative lifeValue prevents that.
    lifeValue = -1.0f;
    finished = 1;
    return true;
}

void SlgUnit::BreakApart() {
    const D3DXMATRIX frame = WorldMatrix();
    const Vec3 at = position;
    for (uint32_t i = 0; parts != nullptr && i < partCount; ++i) {
        const PartRecord& p = parts[i];
        ActorSpawnRecord record;
        record.position = &at;
        record.orientation = &orientation;
        record.speed = p.p[0];
        record.lifetime = p.p3a > 0.0f ? p.p3a : 3.0f;
        std::snprintf(record.modelFile, sizeof record.modelFile, "%s", p.p5.s);
        WreckPieceParams params;
        params.flightDirection = RandomDirection(world);
        params.spinAxis = RandomDirection(world);
        params.spinRate = p.p[1];
        params.driftDirection = RandomDirection(world);
        params.driftSpeed = p.p2b;
        params.fadeTime = p.p2c;
        // The signed step lets -1 arrive as 0xFFFFFFFF; C++ leaves the direct conversion of a
        // negative float to unsigned undefined.
        params.trailEffectId = static_cast<uint32_t>(static_cast<int32_t>(p.p[6]));
        params.burstEffectId = static_cast<uint32_t>(static_cast<int32_t>(p.p[7]));
        params.startSoundId = static_cast<uint32_t>(static_cast<int32_t>(p.p[8]));
        params.burstSoundId = static_cast<uint32_t>(static_cast<int32_t>(p.p[9]));
        // A negative count cast straight to unsigned would wrap to billions of sparks.
        params.sparkCount = p.p3i > 0 ? static_cast<uint32_t>(p.p3i) : 0;
        params.sparkSpeed = p.p3b;
        params.sparkLife = p.p3c;
        params.fighterPiece = IsFighterClass() ? 1 : 0;
        (void)WreckPiece::Create(world, &record, params);
    }
    for (uint32_t i = 0; i < tuning.breakSparkCount; ++i) {
        ActorSpawnRecord record;
        record.position = &at;
        record.speed = tuning.breakSparkSpeed;
        record.lifetime = tuning.breakSparkLife;
        const uint32_t effectId =
            tuning.breakEffectId >= 0 ? static_cast<uint32_t>(tuning.breakEffectId) : 0;
        (void)EffectSpark::Create(world, &record, 0xFFFFFFFFu, 0, effectId, nullptr, nullptr,
                                  0.0f);
    }
    for (uint32_t i = 0; i < kFragments; ++i) {
        ActorSpawnRecord record;
        record.position = &at;
        record.orientation = &orientation;
        // Fragments inherit the unit's speed and their burst speed is a random multiple of it, so
        // a unit at rest gives zero for both; the streaks further down add 300 and still move.
        record.speed = speed;
        record.lifetime = 2.0f;
        const Vec3 direction = RandomDirection(world);
        const Vec3 axis = RandomDirection(world);
        const float spin = world->NextRandom() * kHalfPi;
        const Vec3 burst = RandomDirection(world);
        const float burstSpeed = world->NextRandom() * speed;
        (void)WreckFragment::Create(world, &record, direction, axis, spin, burst, burstSpeed, i);
    }
    for (uint32_t i = 0; i < kStreaks; ++i) {
        ActorSpawnRecord record;
        record.position = &at;
        record.speed = 300.0f + speed;
        record.lifetime = 0.8f;
        (void)TrailStreak::Create(world, &record, 0xFFFFC080u, 0.05f, nullptr, Row(frame, 1),
                                  0.0f);
    }
    (void)ShockWave::Create(world, at, kShockGrowSpeed, tuning.shockStrength);

    if (IsFighterClass()) {
        // Takes back the one that SpawnUnit added to this count when the fighter's type code was
        // spawned.
        world->result.fighterCount -= 1;
        world->result.tallies.lostByKind[TallyIndex(typeCode)] += 1;
        AddFighterScores(*world, *this);
    }
}

}  // namespace kivo::game
