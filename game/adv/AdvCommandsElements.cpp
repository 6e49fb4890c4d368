// The commands that drive the element classes: background, message window and text, faces,
// choices, effects, animations, sounds and music, and the task changes that fade out first.
#include "game/adv/AdvCommands.h"

namespace kivo::game {

const std::vector<AdvCommandEntry>& ElementCommandHandlers() {
    static const std::vector<AdvCommandEntry> handlers = {};
    return handlers;
}

}  // namespace kivo::game
