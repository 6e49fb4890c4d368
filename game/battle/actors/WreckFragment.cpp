/*
 * Moves, turns and fades a thrown model. Update turns the orientation and replaces the base
 * class's move with its own sum of flight, burst and sink; UpdateModel then hands the resulting
 * matrix and the alpha to the engine's object manager. Both read lifeClock, which also runs during
 * an event pause.
 */
#include "game/battle/actors/WreckFragment.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/actors/JitterDirection.h"
#include "game/battle/world/Geometry.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

// The factor is 1 plus a random part from -0.2 to 0.2: a value of 10 with a draw of 0.75 gives 11.
float RandomSpread20(SlgWorld* world, float value) {
    return value * (1.0f + (world->NextRandom() * 0.4f - 0.2f));
}

WreckFragment* WreckFragment::Create(SlgWorld* world, ActorSpawnRecord* record,
                                     const Vec3& flight, const Vec3& axis, float rate,
                                     const Vec3& burst, float burstStart, uint32_t value) {
    return CreateRegistered<WreckFragment>(world, record, flight, axis, rate, burst, burstStart,
                                           value);
}

WreckFragment::WreckFragment(SlgWorld* owner, ActorSpawnRecord* record, const Vec3& flight,
                             const Vec3& axis, float rate, const Vec3& burst, float burstStart,
                             uint32_t value)
    : SlgActor(owner, kWreckFragmentKind, record, 1, 1) {
    if (handle.IsEmpty()) return;
    spinAxis = axis;
    spinRate = rate;
    direction = JitterDirection(world, flight, 0.3f);
    burstDirection = JitterDirection(world, burst, 0.1f);
    burstSpeed = burstStart;
    callerValue = value;
    sinkFactor = 1.0f;
}

float WreckFragment::Alpha() const { return std::clamp(lifetime - lifeClock, 0.0f, 1.0f); }

void WreckFragment::Update(float dt) {
    // The world's frame time: its frame step is 0 during an event pause, its mean frame time
    // is not.
    if (world->eventPause != 0) lifeClock += world->smoothedFrameTime;
    // The spin is multiplied in after the orientation, so spinAxis is an axis of the world and
    // does not turn with the model; spinRate is in radians per second.
    if (spinRate != 0.0f) {
        D3DXMATRIX spin, turned;
        D3DXMatrixRotationAxis(&spin, &spinAxis, dt * spinRate);
        D3DXMatrixMultiply(&turned, &orientation, &spin);
        orientation = turned;
    }
    const Vec3 p = position;
    SlgActor::Update(dt);
    // Starts from the position saved before the base update. The burst then loses a share of what
    // is left, not a fixed amount: from 100 with a lifetime of 2 and steps of 0.1 it goes to 95,
    // then 90.25.
    position = p + direction * (speed * dt) + burstDirection * (burstSpeed * dt) +
               Vec3{0, -1, 0} * (sinkSpeed * sinkFactor * dt);
    // A fragment without a lifetime keeps its burst (no division by zero).
    if (lifetime > 0.0f) burstSpeed = std::max(burstSpeed - burstSpeed / lifetime * dt, 0.0f);
}

void WreckFragment::UpdateModel(float dt) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    // A negative lifeClock means the start delay is still running, so the model is left alone
    // until then.
    if (modelOpen != 1 || lifeClock < 0.0f || objects == nullptr) return;
    XMath::Color c;
    // Only the alpha byte varies over white: lifetime 5 at clock 4.5 gives 0.5, thus 0x7FFFFFFF.
    ColorToFloat4(c, static_cast<uint32_t>(Alpha() * 255.0f) << 24 | 0x00FFFFFFu);
    objects->SetColor(model, c);
    objects->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
    objects->UpdateMotion(model, dt);
    objects->UpdateEffect(model, dt);
    objects->Update(model);
}

}  // namespace kivo::game
