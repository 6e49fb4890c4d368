// ShockWave: an invisible sphere growing from an explosion. When its front reaches the camera the
// camera shakes once, by an amount that falls with the wave's age; a wave too weak to shake, or
// one that decays before it arrives, finishes without shaking. It lives in the world's chain and
// retires by itself.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgObject.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

constexpr uint8_t kShockWaveKind = 194;

class ShockWave : public SlgObject {
  public:
    // A registered wave, or null when the heap or the object table is full.
    static ShockWave* Create(SlgWorld* world, const Vec3& centre, float growSpeed,
                             float shakeStrength);
    ~ShockWave() override;

    void Update(float dt) override;

    // The shake a wave of `strength` gives when it arrives: strength / 20, capped at 25; 0 when
    // that is below 1 (no shake).
    [[nodiscard]] static float ShakeAmplitude(float strength);

    Vec3 position{0, 0, 0};
    float radius = 0.0f;
    float speed = 0.0f;
    float strength = 0.0f;
    float decayClock = 0.0f;

  private:
    ShockWave(SlgWorld* world, const Vec3& centre, float growSpeed, float shakeStrength);
};

}  // namespace kivo::game
