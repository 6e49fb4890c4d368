/*
 * Draws a fading line behind a moving point. The constructor picks a heading and fills the sample
 * ring with the start position; Update stores the current position in the ring before it moves the
 * point; Render joins the point to one of the older samples, with Brightness setting the level
 * from the life clock.
 */
#include "game/battle/actors/TrailStreak.h"

#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {
namespace {}  // namespace

TrailStreak* TrailStreak::Create(SlgWorld* world, ActorSpawnRecord* record, uint32_t colour,
                                 float interval, const Vec3* direction, const Vec3& axis,
                                 float spread) {
    return CreateRegistered<TrailStreak>(world, record, colour, interval, direction, axis,
                                         spread);
}

TrailStreak::TrailStreak(SlgWorld* owner, ActorSpawnRecord* record, uint32_t lineColour,
                         float sampleInterval, const Vec3* flightDirection, const Vec3& axis,
                         float spread)
    : SlgActor(owner, kTrailStreakKind, record, 1, 1) {
    if (handle.IsEmpty()) return;
    streakColour = lineColour;
    startSpeed = speed;
    interval = sampleInterval;
    // With all slots at the spawn point the tail starts there and has no length until the head
    // moves.
    for (Vec3& s : samples) s = position;
    sampleIndex = 1;
    const float r1 = world->NextRandom();
    const float r2 = world->NextRandom();
    if (flightDirection != nullptr) {
        direction = *flightDirection;
        const Vec3 v = TurnAbout(axis, direction, r1 * kTwoPi);
        direction = TurnAbout(direction, v, r2 * spread);
    } else {
        const float r3 = world->NextRandom();
        direction = {0.5f - r1, 0.5f - r2, 0.5f - r3};
    }
    direction = Normalize(direction);
    sinkFactor = 1.0f;
}

void TrailStreak::Update(float dt) {
    if (world->demoRunning != 0) {
        dt = world->smoothedFrameTime;
        lifeClock += dt;
    }
    sampleClock += dt;
    // A positive interval samples at its own pace; otherwise one sample per update.
    if (interval > 0.0f) {
        // A long step stores several samples and carries the rest over: with interval 0.02 and
        // sampleClock 0.05, two slots get the same position and 0.01 stays on the clock.
        while (sampleClock > interval) {
            samples[sampleIndex] = position;
            sampleIndex = (sampleIndex + 1) & 3u;
            sampleClock -= interval;
        }
    } else {
        samples[sampleIndex] = position;
        sampleIndex = (sampleIndex + 1) & 3u;
        sampleClock = 0.0f;
    }
    // The position is rebuilt from p0 after the base update, so a move made there is dropped,
    // while the speed and sinkSpeed it leaves are the ones used.
    const Vec3 p0 = position;
    SlgActor::Update(dt);
    position = p0 + direction * (speed * dt) + Vec3{0, -1, 0} * (sinkSpeed * sinkFactor * dt);
}

uint32_t TrailStreak::Brightness(float clock, float life) {
    // For a life of 2 the level is 127 at 0.25, 255 at 0.5 and about 127 again at 1.25; past the
    // life it would go negative, hence the clamp to 0.
    if (clock < 0.25f * life) return static_cast<uint32_t>(clock * 255.0f / (0.25f * life));
    const float level = (1.3333334f - clock / life * 1.3333334f) * 255.0f;
    return level > 0.0f ? static_cast<uint32_t>(level) : 0u;
}

void TrailStreak::Render() {
    if (lifetime <= 0.01f) return;
    const uint32_t a = Brightness(lifeClock, lifetime);
    const LineVertex head{position.x, position.y, position.z, 0xFF000000u | a << 16 | a << 8 | a};
    // sampleIndex is the slot to be overwritten next, thus the oldest; the one after it is the
    // third newest sample.
    const Vec3 tail = samples[(sampleIndex + 1) & 3u];
    const Vec3 m = position + (tail - position) * 0.33333334f;
    const uint32_t r = ((streakColour >> 16) & 0xFFu) * a / 255;
    const uint32_t g = ((streakColour >> 8) & 0xFFu) * a / 255;
    const uint32_t b = (streakColour & 0xFFu) * a / 255;
    const LineVertex middle{m.x, m.y, m.z, 64u << 24 | r << 16 | g << 8 | b};
    const LineVertex end{tail.x, tail.y, tail.z, 0};
    world->AddOverlayPair(head, middle);
    world->AddOverlayPair(middle, end);
}

}  // namespace kivo::game
