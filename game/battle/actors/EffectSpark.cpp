/*
 * Flies an engine effect through the world without a model. The constructor picks a direction and
 * creates the effect; Update lets SlgActor do the shared upkeep, then replaces the position it
 * computed. While more than fadeTime remains the effect follows the spark, and after that only its
 * alpha changes. effectStopped is shared by Update and the destructor so that the effect is
 * stopped once.
 */
#include "game/battle/actors/EffectSpark.h"

#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/Effect.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

namespace {}  // namespace

EffectSpark* EffectSpark::Create(SlgWorld* world, ActorSpawnRecord* record, uint32_t sparkColour,
                                 uint32_t spareValue, uint32_t effectId, const Vec3* direction,
                                 const Vec3* sideVector, float spreadAngle) {
    return CreateRegistered<EffectSpark>(world, record, sparkColour, spareValue, effectId,
                                         direction, sideVector, spreadAngle);
}

EffectSpark::EffectSpark(SlgWorld* owner, ActorSpawnRecord* record, uint32_t sparkColour,
                         uint32_t spareValue, uint32_t sparkEffectId, const Vec3* direction,
                         const Vec3* sideVector, float spreadAngle)
    : SlgActor(owner, kEffectSparkKind, record, 1, 1) {
    if (handle.IsEmpty()) return;
    colour = sparkColour;
    spare = spareValue;
    effectId = sparkEffectId;
    lifetime += 1.0f;  // the last second is the fade-out
    fadeTime = 1.0f;
    effectStopped = 0;
    if (direction == nullptr) {
        const float r1 = world->NextRandom();
        const float r2 = world->NextRandom();
        const float r3 = world->NextRandom();
        flightDirection = {0.5f - r1, 0.5f - r2, 0.5f - r3};
    } else {
        const Vec3 side = sideVector != nullptr ? *sideVector : Vec3{1, 0, 0};
        // Turning the side vector by a random angle about the direction picks which way to lean;
        // the second turn leans the direction that way by a random part of spreadAngle.
        const Vec3 turnedSide = TurnAbout(side, *direction, world->NextRandom() * kTwoPi);
        flightDirection = TurnAbout(*direction, turnedSide, world->NextRandom() * spreadAngle);
    }
    flightDirection = Normalize(flightDirection);
    if (world->effect != nullptr) {
        this->effect = world->effect->Create(effectId);
        PlaceEffect();
    }
    sinkFactor = 1.0f;
}

EffectSpark::~EffectSpark() {
    // An effect that faded out was already stopped by Update.
    if (!effect.IsNull() && effectStopped == 0 && world->effect != nullptr) {
        world->effect->Stop(effect);
    }
}

void EffectSpark::PlaceEffect() {
    if (effect.IsNull() || world->effect == nullptr) return;
    world->effect->SetWorldMatrix(effect, ToEngineMatrix(WorldMatrix()));
}

void EffectSpark::Update(float dt) {
    // SlgActor::Update does not advance lifeClock during an event pause, so it is advanced here
    // and the spark keeps flying and ageing.
    if (world->eventPause != 0) {
        dt = world->smoothedFrameTime;
        lifeClock += dt;
    }
    const Vec3 p = position;
    SlgActor::Update(dt);
    // Starts again from the saved position, which drops the base's move along the orientation.
    // sinkSpeed was already raised by the base in this step.
    position = p + flightDirection * (speed * dt) + Vec3{0, -1, 0} * (sinkSpeed * sinkFactor * dt);
    if (effect.IsNull() || world->effect == nullptr) return;
    const float remaining = lifetime - lifeClock;
    if (remaining >= fadeTime || effectStopped == 1) {
        PlaceEffect();
        return;
    }
    // Runs from 1 down to 0 over the fade: 0.25 seconds left of a one-second fade gives 0.25.
    const float alpha = remaining / fadeTime;
    world->effect->SetAlpha(effect, alpha);
    if (alpha < 0.001f && effectStopped == 0) {
        world->effect->Stop(effect);
        effectStopped = 1;
    }
}

}  // namespace kivo::game
