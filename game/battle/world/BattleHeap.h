// Where the battle's objects, tables and vertex buffers come from: the game core's battle heap,
// set up when a stage's tables are made. Callers test for null and then do without what they
// asked for.
#pragma once

#include <cstddef>
#include <functional>

namespace kivo::game {

[[nodiscard]] void* BattleAlloc(std::size_t bytes);  // not cleared; null when exhausted
void BattleFree(void* block);                        // null is ignored

// While set, a request of a size for which the test returns true gets null, as from an
// exhausted heap; an empty function ends that. For showing what callers do without a block.
void SetBattleAllocFault(std::function<bool(std::size_t)> fails);

}  // namespace kivo::game
