// The random scatter of the direction a piece flies off in.
#pragma once

#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

// v with each component moved by (r - 0.5) * amount, r drawn from the world's random table for
// x, then y, then z; normalised.
inline Vec3 JitterDirection(SlgWorld* world, const Vec3& v, float amount) {
    Vec3 out = v;
    out.x += (world->NextRandom() - 0.5f) * amount;
    out.y += (world->NextRandom() - 0.5f) * amount;
    out.z += (world->NextRandom() - 0.5f) * amount;
    return Normalize(out);
}

}  // namespace kivo::game
