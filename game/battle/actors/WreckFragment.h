// WreckFragment: a model piece thrown from a breaking unit. It tumbles about an axis, flies along
// its own direction plus a burst whose speed dies away over its life, sinks with the world and
// fades out during its last second. RandomSpread20 spreads a value by up to 20 % either way.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kWreckFragmentKind = 56;

// value * (0.8 .. 1.2), from the world's random table.
[[nodiscard]] float RandomSpread20(SlgWorld* world, float value);

class WreckFragment : public SlgActor {
  public:
    // A registered fragment, or null when the heap or the object table is full.
    static WreckFragment* Create(SlgWorld* world, ActorSpawnRecord* record, const Vec3& direction,
                                 const Vec3& spinAxis, float spinRate,
                                 const Vec3& burstDirection, float burstSpeed,
                                 uint32_t callerValue);

    void Update(float dt) override;
    void Render() override {}
    void UpdateModel(float dt) override;

    // The model's alpha 0..1: full until the last second of the life.
    [[nodiscard]] float Alpha() const;

    Vec3 spinAxis{0, 1, 0};
    float spinRate = 0.0f;
    Vec3 direction{0, 0, 1};
    Vec3 burstDirection{0, 1, 0};
    float burstSpeed = 0.0f;
    uint32_t callerValue = 0;

    friend class SlgActor;

  protected:
    WreckFragment(SlgWorld* world, ActorSpawnRecord* record, const Vec3& flight, const Vec3& axis,
                  float rate, const Vec3& burst, float burstStart, uint32_t value);
};

}  // namespace kivo::game
