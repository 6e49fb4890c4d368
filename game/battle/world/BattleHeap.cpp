/*
 * Forwards battle allocations and frees to StaticMalloc and StaticFree; a test held in gFault can
 * turn a request into null before StaticMalloc is called.
 */
#include "game/battle/world/BattleHeap.h"

#include "game/core/StaticMalloc.h"

#include <utility>

namespace kivo::game {

namespace {
std::function<bool(std::size_t)> gFault;
}  // namespace

void* BattleAlloc(std::size_t bytes) {
    if (gFault && gFault(bytes)) return nullptr;
    return StaticMalloc(bytes);
}

void SetBattleAllocFault(std::function<bool(std::size_t)> fails) { gFault = std::move(fails); }

void BattleFree(void* block) { StaticFree(block); }

}  // namespace kivo::game
