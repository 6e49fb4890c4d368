/*
 * Runs a thrown piece of wreckage in one of two forms chosen by fadeTime. With 0 or less the
 * constructor starts a trail effect and a sound, and the destructor ends the piece in Burst, which
 * spawns an effect, a light, sparks, streaks, a sound and perhaps a shock wave. With a positive
 * fadeTime there is none of that and UpdateModel fades the model out instead. Update moves the
 * piece and its trail; Render draws a plain triangle when no model is open.
 */
#include "game/battle/actors/WreckPiece.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/EffectSpark.h"
#include "game/battle/actors/JitterDirection.h"
#include "game/battle/actors/ShockWave.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

WreckPiece* WreckPiece::Create(SlgWorld* world, ActorSpawnRecord* record,
                               const WreckPieceParams& params) {
    return CreateRegistered<WreckPiece>(world, record, params);
}

WreckPiece::WreckPiece(SlgWorld* owner, ActorSpawnRecord* record, const WreckPieceParams& p)
    : SlgActor(owner, kWreckPieceKind, record, 1, 1) {
    // An unregistered piece stops here, before it has touched the flare, effect or sound managers;
    // CreateRegistered then deletes it.
    if (handle.IsEmpty()) return;
    spinAxis = p.spinAxis;
    spinRate = p.spinRate;
    // The flight heading gets the wider jitter, 0.3 against 0.1 for the drift, so pieces given the
    // same parameters still part.
    flightDirection = JitterDirection(world, p.flightDirection, 0.3f);
    driftDirection = JitterDirection(world, p.driftDirection, 0.1f);
    driftSpeed = p.driftSpeed;
    fadeTime = p.fadeTime;
    trailEffectId = p.trailEffectId;
    burstEffectId = p.burstEffectId;
    startSoundId = p.startSoundId;
    burstSoundId = p.burstSoundId;
    sparkCount = p.sparkCount;
    sparkSpeed = p.sparkSpeed;
    sparkValue = p.sparkValue;
    sparkLife = p.sparkLife;
    fighterPiece = p.fighterPiece;
    if (modelOpen == 1 && world->flaresEnabled != 0 && world->flare != nullptr) {
        world->flare->AddCheckObj(model);
    }
    if (fadeTime <= 0.0f) {
        if (world->effect != nullptr) {
            trailEffect = world->effect->Create(trailEffectId);
            world->effect->SetWorldMatrix(trailEffect, ToEngineMatrix(WorldMatrix()));
        }
        PlayPieceSound(startSoundId);
    }
    sinkFactor = 1.0f;
}

void WreckPiece::PlayPieceSound(uint32_t soundId) {
    if (world->soundSuppress != 0 || soundId == kNoPieceSound || world->soundManager == nullptr) {
        return;
    }
    // The value written to sound is dropped on return, so a piece cannot stop or change its sound
    // later.
    uint32_t sound = 0;
    const D3DXVECTOR3 at(position.x, position.y, position.z), still(0.0f, 0.0f, 0.0f);
    const Vec3 forward = Row(orientation, 2);
    const D3DXVECTOR3 facing(forward.x, forward.y, forward.z);
    world->soundManager->BattleSoundPlay(&sound, soundId, kSoundModePositional, 0, at, still,
                                         facing);
}

WreckPiece::~WreckPiece() {
    // The burst hangs on destruction, so it comes whatever ended the piece. The handle test keeps
    // a piece that was never registered from bursting. The base destructor runs after this body,
    // so the model, position and orientation are still there for Burst to use.
    if (!handle.IsEmpty() && fadeTime <= 0.0f) Burst();
    if (!trailEffect.IsNull() && trailStopped == 0 && world->effect != nullptr) {
        world->effect->Stop(trailEffect);
    }
}

void WreckPiece::Burst() {
    if (world->effect != nullptr) {
        const auto burst = world->effect->Create(burstEffectId);
        world->effect->SetWorldMatrix(burst, ToEngineMatrix(WorldMatrix()));
    }
    (void)world->SpawnTimedLight(burstEffectId, &position);
    if (modelOpen == 1 && world->flaresEnabled != 0 && world->flare != nullptr) {
        world->flare->RemoveCheckObj(model);
    }
    // Sparks and streaks only at the highest detail.
    const uint32_t n = world->detailLevel != 0 ? 0u :
        static_cast<uint32_t>(world->NextRandom() * static_cast<float>(sparkCount)) +
        sparkCount / 8;
    // The count is a random share of sparkCount plus a fixed eighth: 40 with a draw of 0.5 gives
    // 20 + 5 = 25, and a draw of 0 still gives 5.
    for (uint32_t i = 0; i < n; ++i) {
        // Each pass needs a fresh record, since the actor's constructor writes createdHandle back
        // into it and the spark branch halves its speed.
        ActorSpawnRecord record;
        record.position = &position;
        record.orientation = &orientation;
        record.lifetime = sparkLife * (0.75f + 0.25f * world->NextRandom());
        record.speed = sparkSpeed * (0.5f + world->NextRandom());
        // The deceleration brings the speed to 0 just as the life ends: speed 100 with a lifetime
        // of 2 gives -50 per second.
        record.acceleration = record.lifetime > 0.0f ? -record.speed / record.lifetime : 0.0f;
        // About nine in ten are streaks. They get a null direction and so fly off at random, which
        // leaves the axis and spread arguments without effect.
        if (world->NextRandom() < 0.9f) {
            (void)TrailStreak::Create(world, &record, colour, static_cast<float>(sparkValue),
                                      nullptr, Vec3{0, 0, 0}, 0.0f);
        } else {
            // Halving both values keeps the stopping time: 50 slowed by 25 per second still takes
            // 2 seconds.
            record.speed *= 0.5f;
            record.acceleration *= 0.5f;
            const uint32_t id = world->NextRandom() < 0.3f ? 341 : 340;
            (void)EffectSpark::Create(world, &record, colour, sparkValue, id, nullptr, nullptr,
                                      0.0f);
        }
    }
    PlayPieceSound(burstSoundId);
    if (modelOpen == 1 && world->fileNames.rumble != 0 && world->objectManager != nullptr) {
        XMath::Sphere sphere;
        sphere.radius = 0.0f;
        world->objectManager->GetBoundarySphere(model, sphere);
        (void)ShockWave::Create(world, position, 7000.0f + world->NextRandom() * 1500.0f,
                                10.0f * sphere.radius);
    }
}

void WreckPiece::Update(float dt) {
    // The mean frame time replaces the step for the whole update, so the piece keeps tumbling and
    // flying during an event pause, where a WreckFragment only ages.
    if (world->eventPause != 0) {
        dt = world->smoothedFrameTime;
        lifeClock += dt;
    }
    D3DXMATRIX spin, turned;
    D3DXMatrixRotationAxis(&spin, &spinAxis, dt * spinRate);
    D3DXMatrixMultiply(&turned, &orientation, &spin);
    orientation = turned;
    const Vec3 p = position;
    SlgActor::Update(dt);
    // The drift shrinks by a share of its current value: 60 with a lifetime of 3 and a step of 0.1
    // becomes 58.
    position = p + flightDirection * (speed * dt) +
               Vec3{0, -1, 0} * (sinkSpeed * sinkFactor * dt) + driftDirection * (driftSpeed * dt);
    // A piece without a lifetime keeps its drift (no division by zero).
    if (lifetime > 0.0f) driftSpeed = std::max(driftSpeed - driftSpeed / lifetime * dt, 0.0f);
    if (trailEffect.IsNull() || world->effect == nullptr) return;
    // The constructor makes a trail only for a fadeTime of 0 or less, so with 0 and a lifetime of
    // 3 this holds once lifeClock is above 3. trailStopped then keeps the destructor from stopping
    // the effect a second time.
    if (lifetime - lifeClock < fadeTime && trailStopped == 0) {
        world->effect->Stop(trailEffect);
        trailStopped = 1;
        return;
    }
    // Must follow the move above, or the trail would lag one update behind the piece.
    world->effect->SetWorldMatrix(trailEffect, ToEngineMatrix(WorldMatrix()));
}

void WreckPiece::UpdateModel(float dt) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen != 1 || lifeClock < 0.0f || objects == nullptr) return;
    // The test also keeps the division off zero. With fadeTime 2 and lifetime 10, clock 9 gives
    // 0.5 and an alpha byte of 127; a bursting piece keeps its colour.
    if (fadeTime > 0.0f) {
        const float a = std::clamp((lifetime - lifeClock) / fadeTime, 0.0f, 1.0f);
        XMath::Color c;
        ColorToFloat4(c, static_cast<uint32_t>(a * 255.0f) << 24 | 0x00FFFFFFu);
        objects->SetColor(model, c);
    }
    objects->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
    objects->UpdateMotion(model, dt);
    objects->UpdateEffect(model, dt);
    objects->Update(model);
}

void WreckPiece::Render() {
    if (modelOpen == 1 || lifeClock < 0.0f) return;
    // The triangle fades over its last second, whatever fadeTime is.
    const float a = std::clamp(lifetime - lifeClock, 0.0f, 1.0f);
    const uint32_t c = static_cast<uint32_t>(a * 255.0f) << 24 | 0x00FFFFFFu;
    const D3DXMATRIX m = WorldMatrix();
    // The tip lies 20 units along the forward row and the base 10 behind the position, 20 wide, so
    // the triangle shows the heading and the tumbling.
    const Vec3 points[3] = {TransformCoord({0, 0, 20}, m), TransformCoord({10, 0, -10}, m),
                            TransformCoord({-10, 0, -10}, m)};
    for (int i = 0; i < 3; ++i) {
        const Vec3& p = points[i];
        // The modulo closes the outline: the edges are 0-1, 1-2 and 2-0.
        const Vec3& q = points[(i + 1) % 3];
        world->AddRenderPair({p.x, p.y, p.z, c}, {q.x, q.y, q.z, c});
    }
}

}  // namespace kivo::game
