// Where the battle's objects, tables and vertex buffers come from. One place, so the battle heap
// of the game core can take over without touching the callers. Callers test for null and then do
// without what they asked for.
#pragma once

#include <cstddef>

namespace kivo::game {

[[nodiscard]] void* BattleAlloc(std::size_t bytes);  // not cleared; null when exhausted
void BattleFree(void* block);                        // null is ignored

}  // namespace kivo::game
