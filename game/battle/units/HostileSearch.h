// The nearest hostile unit, as the weapon mounts' target search and the orders' attack search
// ask for it. Both are one walk of the world's units that differ in the kinds walked, which
// candidates count and how distance is compared; the world's unit grid answers the same
// question without walking every unit, and the chain walk stays the reference and the fallback.
#pragma once

#include <cstdint>

namespace kivo::game {

class SlgUnit;
class SlgWorld;

struct HostileSearch {
    uint8_t lastKind = 0;  // the walk stops at the first kind above it
    // Which hostile candidates count (the searcher itself never does).
    bool (*counts)(const SlgUnit& candidate) = nullptr;
    // true: distances (square roots) below `range`, as a mount compares them; false: squared
    // distances without a limit.
    bool rooted = false;
    float range = 0.0f;
};

// The nearest counting unit hostile to `from`; ties go to the unit first in chain order. Asks the
// world's unit grid while it is ready, else walks the chain; null for none.
[[nodiscard]] SlgUnit* FindHostile(SlgWorld* world, const SlgUnit& from, const HostileSearch& s);
// The same answer from the chain walk alone.
[[nodiscard]] SlgUnit* WalkForHostile(SlgWorld* world, const SlgUnit& from, const HostileSearch& s);

}  // namespace kivo::game
