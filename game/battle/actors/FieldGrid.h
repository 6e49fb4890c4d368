// FieldGrid: the tactical overlay of the battle field, drawn translucently over the scene: a
// ground grid brightest in the middle of the field, the floor mesh flattened onto the ground and
// the obstacle outlines. One exists per battle; it never finishes by itself. Its visibility fades
// in and out on request and is published as the world's `gridLevel`.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"
#include "game/battle/stage/CollisionMesh.h"

namespace kivo::game {

constexpr uint8_t kFieldGridKind = 8;

class FieldGrid : public SlgActor {
  public:
    // A registered overlay, or null when the heap or the object table is full.
    static FieldGrid* Create(SlgWorld* world, ActorSpawnRecord* record);

    void Update(float dt) override;
    void Render() override;

    // Starts a fade to (`fadeInFlag` 1) or from `peak` over `duration` seconds.
    void StartFade(float peak, float startTime, float duration, uint32_t fadeInFlag);
    // The same, only while `autoShow` is set and the direction changes.
    void StartAutoFade(float peak, float startTime, float duration, uint32_t fadeInFlag);

    // The alpha of grid line i of n at overlay alpha a: brightest in the middle of the field.
    [[nodiscard]] static uint32_t LineAlpha(uint32_t i, uint32_t n, uint32_t a);

    float level = 0.0f;
    float peakLevel = 0.0f;
    float fadeClock = 0.0f;
    float fadeDuration = 0.0f;
    uint32_t fadeIn = 0;
    uint32_t autoShow = 1;

    friend class SlgActor;

  protected:
    FieldGrid(SlgWorld* world, ActorSpawnRecord* record);

  private:
    void DrawOutlines(const QuadMesh& mesh, uint32_t tint);
};

}  // namespace kivo::game
