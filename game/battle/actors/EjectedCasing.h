// EjectedCasing: a piece a weapon mount throws out sideways when it fires. It tumbles, flies
// along its right axis with the firing unit's own motion as a burst that dies away, sinks with
// the world and starts its model's fade effect in its last second.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kEjectedCasingKind = 56;

class EjectedCasing : public SlgActor {
  public:
    // A registered casing, or null when the heap or the object table is full.
    static EjectedCasing* Create(SlgWorld* world, ActorSpawnRecord* record, const Vec3& spinAxis,
                                 float spinRate, const Vec3& burstDirection, float burstSpeed);

    void Update(float dt) override;
    void Render() override;
    void UpdateModel(float dt) override;

    Vec3 spinAxis{0, 1, 0};
    float spinRate = 0.0f;
    Vec3 flightDirection{1, 0, 0};
    Vec3 burstDirection{0, 0, 1};
    float burstSpeed = 0.0f;
    uint32_t fadeStarted = 0;

    friend class SlgActor;

  protected:
    EjectedCasing(SlgWorld* world, ActorSpawnRecord* record, const Vec3& axis, float rate,
                  const Vec3& burst, float burstStart);
};

}  // namespace kivo::game
