/*
 * Grows a sphere and compares its radius with the distance to the active camera. Until the front
 * arrives, speed and strength decay in fixed steps; on arrival the remaining strength decides the
 * shake, and the wave finishes either way.
 */
#include "game/battle/actors/ShockWave.h"

#include <algorithm>

#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

ShockWave* ShockWave::Create(SlgWorld* world, const Vec3& centre, float growSpeed,
                             float shakeStrength) {
    auto* wave = new ShockWave(world, centre, growSpeed, shakeStrength);
    if (wave == nullptr) return nullptr;
    if (wave->handle.IsEmpty()) {
        // No handle was issued, and the cleared serial keeps the destructor from freeing one.
        wave->handle.serial &= ~kSerialMask;
        delete wave;
        return nullptr;
    }
    return wave;
}

ShockWave::ShockWave(SlgWorld* owner, const Vec3& centre, float growSpeed, float shakeStrength)
    : SlgObject(owner) {
    handle = world->AllocHandle(this, kShockWaveKind);
    if (handle.IsEmpty()) return;
    position = centre;
    speed = growSpeed;
    strength = shakeStrength;
}

ShockWave::~ShockWave() {
    if ((handle.serial & kSerialMask) != 0) world->FreeHandle(handle.index, handle.serial);
}

float ShockWave::ShakeAmplitude(float waveStrength) {
    // Strength 100 gives 5, anything below 20 gives no shake, and the cap is reached at 500.
    const float s = waveStrength * 0.05f;
    return s < 1.0f ? 0.0f : std::min(s, 25.0f);
}

// The wave keeps no age and takes no part in the first-object upkeep: no SlgObject::Update.
void ShockWave::Update(float dt) {
    radius += dt * speed;
    decayClock += dt;
    // Fixed steps keep the decay independent of the frame rate. A dt of 0.12 on a fresh clock runs
    // two steps, taking strength 100 to 90 and then 81, and carries 0.02 over.
    while (decayClock > 0.05f) {
        speed *= 0.95f;
        strength -= strength * 0.1f;
        decayClock -= 0.05f;
    }
    SlgCamera* camera = world->activeCamera;
    // Without a camera the distance equals the radius, so the wave never arrives and ends by
    // decay. The code after the test below can therefore rely on a camera.
    const float d = camera != nullptr ? Length(position - camera->Eye()) : radius;
    if (d >= radius) {
        if (strength < 1.0f) finished = 1;
        return;
    }
    if (dt <= 0.0f) return;  // paused: shake on the first running frame
    finished = 1;
    if (camera == world->overviewCamera || world->overviewActive != 0) return;
    const float amplitude = ShakeAmplitude(strength);
    if (amplitude > 0.0f) camera->StartShake(amplitude);
}

}  // namespace kivo::game
