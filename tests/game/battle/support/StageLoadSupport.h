// Helpers for the stage loading tests: driving the loader to its end and reading the static
// heap's live blocks, so a test can show that a load leaves nothing behind.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"

namespace kivo::game::test {

// Calls LoadStageStep until a non-zero code or the stage is active; returns the number of
// calls (-1 after 9999 without an end) and leaves the last code in `code`. When `phases` is
// given it receives each progress phase once, in the order they were first seen.
inline int LoadAll(SlgWorld& world, uint32_t* code, std::vector<uint32_t>* phases = nullptr) {
    for (int calls = 1; calls < 10000; ++calls) {
        *code = world.LoadStageStep();
        if (phases != nullptr && (phases->empty() || phases->back() != world.ProgressPhase())) {
            phases->push_back(world.ProgressPhase());
        }
        if (*code != 0 || world.IsStageActive() != 0) return calls;
    }
    return -1;
}

// The static heap's blocks in use per size class, the large blocks last.
inline std::array<uint32_t, kStaticMallocClasses + 1> HeapInUse() {
    const StaticMallocUsage usage = GetStaticMallocUsage();
    std::array<uint32_t, kStaticMallocClasses + 1> inUse{};
    for (int i = 0; i < kStaticMallocClasses; ++i) inUse[i] = usage.classes[i].inUse;
    inUse[kStaticMallocClasses] = usage.largeInUse;
    return inUse;
}

}  // namespace kivo::game::test
