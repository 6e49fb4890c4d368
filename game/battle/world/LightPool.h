// The battle's dynamic lights. The 3D engine knows lights only by name and creating one is
// costly, so the world keeps a pool of named point lights ("p%x" of a running number) and hands
// out light keys: the light's number in the low 16 bits and a generation in the high 16 bits (1
// for a new light, one more each time a pooled light is handed out again), so that a key kept
// after its light went back to the pool names nothing. Timed lights rise, hold and fall by
// themselves once a frame (SlgWorld::UpdateTimedLights).
//
// The operations are the world's (SlgWorld::InitLightPool, CreateLight, DestroyLight, ...,
// defined in LightPool.cpp); this header holds the records they keep. With the world's
// lightCounter at 0 lights are disabled and every operation does nothing and returns 0. After
// SlgWorld::ReleaseLights no light is handed out until the pool is set up again.
#pragma once

#include <cstdint>
#include <map>

#include "game/battle/world/LightTemplate.h"
#include "game/battle/world/Vec3.h"

namespace Farhollow {
class Light;
}

namespace kivo::game {

constexpr uint32_t kPooledLights = 256;
constexpr uint32_t kLightGeneration = 0x10000;  // one generation step of a light key

struct TimedLight {
    LightTemplate shape;
    uint32_t lightKey = 0;
    float elapsed = 0.0f;  // seconds since the light was spawned
    Vec3 position{0, 0, 0};
};

using LightMap = std::map<uint32_t, Farhollow::Light*>;

}  // namespace kivo::game
