#include "game/battle/world/BattleHeap.h"

#include <cstdlib>

namespace kivo::game {

void* BattleAlloc(std::size_t bytes) { return std::malloc(bytes); }

void BattleFree(void* block) { std::free(block); }

}  // namespace kivo::game
