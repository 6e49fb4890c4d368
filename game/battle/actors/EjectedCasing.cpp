/*
 * Moves a tumbling piece along two directions at once, a steady flight and a burst that decays.
 * Update turns the orientation, calls SlgActor::Update for the clocks and sinking, then sets its
 * own position and passes it to the model. UpdateModel is reached from inside that base call and
 * starts the fade, while Render draws a box only when no model is open.
 */
#include "game/battle/actors/EjectedCasing.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/JitterDirection.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

EjectedCasing* EjectedCasing::Create(SlgWorld* world, ActorSpawnRecord* record,
                                     const Vec3& axis, float rate, const Vec3& burst,
                                     float burstStart) {
    return CreateRegistered<EjectedCasing>(world, record, axis, rate, burst, burstStart);
}

EjectedCasing::EjectedCasing(SlgWorld* owner, ActorSpawnRecord* record, const Vec3& axis,
                             float rate, const Vec3& burst, float burstStart)
    : SlgActor(owner, kEjectedCasingKind, record, 1, 1) {
    if (handle.IsEmpty()) return;
    spinAxis = axis;
    spinRate = rate;
    // Row 0 of the orientation is the right axis. It is read once, so the later tumbling does not
    // bend the flight path.
    flightDirection = JitterDirection(world, Row(orientation, 0), 0.3f);
    burstDirection = JitterDirection(world, burst, 0.1f);
    burstSpeed = burstStart;
    fadeStarted = 0;
    sinkFactor = 1.0f;
}

void EjectedCasing::Update(float dt) {
    D3DXMATRIX spin, turned;
    D3DXMatrixRotationAxis(&spin, &spinAxis, dt * spinRate);
    // The spin is multiplied on the right, so spinAxis is an axis of the world and not of the
    // casing.
    D3DXMatrixMultiply(&turned, &orientation, &spin);
    orientation = turned;
    const Vec3 p = position;
    SlgActor::Update(dt);
    // Replaces the base's move along the forward axis, which would change with every turn of the
    // casing.
    position = p + flightDirection * (speed * dt) +
               Vec3{0, -1, 0} * (sinkSpeed * sinkFactor * dt) + burstDirection * (burstSpeed * dt);
    // A casing without a lifetime keeps its burst (no division by zero).
    if (lifetime > 0.0f) burstSpeed = std::max(burstSpeed - burstSpeed / lifetime * dt, 0.0f);
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (modelOpen == 1 && objects != nullptr) {
        objects->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
        objects->UpdateMotion(model, dt);
        objects->UpdateEffect(model, dt);
        objects->Update(model);
    }
}

void EjectedCasing::UpdateModel(float /*dt*/) {
    if (modelOpen != 1 || lifeClock < 0.0f || fadeStarted != 0) return;
    if (lifetime - lifeClock >= 1.0f) return;
    if (world->objectManager != nullptr) {
        world->objectManager->SetEffect(model, Farhollow::Effect_FadeOut, 1.0f);
    }
    // Set even without an object manager, so the fade is requested at most once.
    fadeStarted = 1;
}

void EjectedCasing::Render() {
    if (modelOpen == 1 || lifeClock < 0.0f) return;
    const float a = std::clamp(lifetime - lifeClock, 0.0f, 1.0f);
    const uint32_t c = static_cast<uint32_t>(a * 255.0f) << 24 | 0x00FFFFFFu;
    const D3DXMATRIX m = WorldMatrix();
    Vec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the sign of x, y and z: corner 5 is (0.5, -0.5, 2).
        corners[i] = TransformCoord({(i & 1) != 0 ? 0.5f : -0.5f, (i & 2) != 0 ? 0.5f : -0.5f,
                                     (i & 4) != 0 ? 2.0f : -2.0f},
                                    m);
    }
    // The twelve edges join corners that differ in one coordinate bit.
    for (int i = 0; i < 8; ++i) {
        for (const int bit : {1, 2, 4}) {
            // Skipping set bits visits each edge from its lower corner only, so 8 * 3 / 2 = 12
            // lines are drawn.
            if ((i & bit) != 0) continue;
            const Vec3& p = corners[i];
            const Vec3& q = corners[i | bit];
            world->AddRenderPair({p.x, p.y, p.z, c}, {q.x, q.y, q.z, c});
        }
    }
}

}  // namespace kivo::game
