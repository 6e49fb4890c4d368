// TrailStreak: a short glowing line that flies off from a hit, a muzzle or a bursting piece. Its
// head moves in a straight line and sinks; its tail is drawn through a ring of four samples as
// two world-space lines that brighten over the first quarter of its life and dim to nothing at
// its end. Nobody keeps a pointer to it: it retires when its lifetime runs out.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kTrailStreakKind = 195;

class TrailStreak : public SlgActor {
  public:
    // A registered streak, or null when the heap or the object table is full. With a direction
    // the streak leaves within `spread` radians of it (turned about `axis` at random); without
    // one it flies in a random direction. An interval of 0 or less samples every update.
    static TrailStreak* Create(SlgWorld* world, ActorSpawnRecord* record, uint32_t colour,
                               float interval, const Vec3* direction, const Vec3& axis,
                               float spread);

    void Update(float dt) override;
    void Render() override;

    // The grey level 0..255 of the head at `clock` seconds of a life of `life` seconds.
    [[nodiscard]] static uint32_t Brightness(float clock, float life);

    uint32_t streakColour = 0;
    float startSpeed = 0.0f;
    float sampleClock = 0.0f;
    float interval = 0.0f;
    Vec3 samples[4];
    uint32_t sampleIndex = 1;
    Vec3 direction{0, 0, 1};

    friend class SlgActor;

  protected:
    TrailStreak(SlgWorld* world, ActorSpawnRecord* record, uint32_t lineColour, float sampleInterval,
                const Vec3* flightDirection, const Vec3& axis, float spread);
};

}  // namespace kivo::game
