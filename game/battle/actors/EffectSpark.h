// EffectSpark: an engine effect without a model that flies off in a random direction, or within
// a spread of a given one, and fades out over the last second of its life, where it stays put.
#pragma once

#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kEffectSparkKind = 195;

class EffectSpark : public SlgActor {
  public:
    // A registered spark, or null when the heap or the object table is full. Its life is the
    // record's lifetime plus the one-second fade. `spareValue` is kept for its creators.
    static EffectSpark* Create(SlgWorld* world, ActorSpawnRecord* record, uint32_t sparkColour,
                               uint32_t spareValue, uint32_t effectId, const Vec3* direction,
                               const Vec3* sideVector, float spreadAngle);
    ~EffectSpark() override;

    void Update(float dt) override;
    void Render() override {}
    void UpdateModel(float /*dt*/) override {}

    Vec3 flightDirection{0, 0, 1};
    uint32_t spare = 0;
    uint32_t effectId = 0;
    Farhollow::Handle<Farhollow::tagEffect> effect;
    uint32_t effectStopped = 0;
    float fadeTime = 1.0f;

    friend class SlgActor;

  protected:
    EffectSpark(SlgWorld* world, ActorSpawnRecord* record, uint32_t sparkColour,
                uint32_t spareValue, uint32_t sparkEffectId, const Vec3* direction,
                const Vec3* sideVector, float spreadAngle);

  private:
    void PlaceEffect();
};

}  // namespace kivo::game
