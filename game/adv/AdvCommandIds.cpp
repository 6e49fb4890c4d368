/*
 * Looks a command id up by binary search, which works only while kCommands stays sorted, so a new
 * row must go in its sorted place.
 */
#include "game/adv/AdvCommandIds.h"

#include <algorithm>

namespace kivo::game::advcmd {

int FindCommand(uint32_t id) {
    const auto* end = kCommands + kCommandCount;
    const auto* at = std::lower_bound(kCommands, end, id,
                                      [](const CommandInfo& c, uint32_t v) { return c.id < v; });
    // lower_bound gives the first row not below id, so a near miss must be ruled out: 0x08B3A546
    // lands on the 0x08BDA644 row and gives -1.
    return at != end && at->id == id ? static_cast<int>(at - kCommands) : -1;
}

}  // namespace kivo::game::advcmd
