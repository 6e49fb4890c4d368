#include "game/battle/world/BattleHeap.h"

#include "game/core/StaticMalloc.h"

namespace kivo::game {

void* BattleAlloc(std::size_t bytes) { return StaticMalloc(bytes); }

void BattleFree(void* block) { StaticFree(block); }

}  // namespace kivo::game
