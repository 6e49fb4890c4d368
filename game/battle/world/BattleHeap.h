// Where the battle's objects, tables and vertex buffers come from: the game core's battle heap,
// set up when a stage's tables are made. Callers test for null and then do without what they
// asked for.
#pragma once

#include <cstddef>

namespace kivo::game {

[[nodiscard]] void* BattleAlloc(std::size_t bytes);  // not cleared; null when exhausted
void BattleFree(void* block);                        // null is ignored

}  // namespace kivo::game
