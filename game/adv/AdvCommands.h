// The scene commands: AdvScene::Command looks a command id up here and runs its handler with the
// scene and the instruction's parameters. An id that is not a command gives advcmd::kUnknown and
// does nothing; a handler's non-zero result ends the run (the scene's Update returns it).
#pragma once

#include <cstdint>
#include <vector>

#include "game/adv/AdvCommandArgs.h"
#include "game/script/ScriptValue.h"

namespace kivo::game {

class AdvScene;

using AdvCommandHandler = uint32_t (*)(AdvScene& scene, const AdvCommandArgs& args);

struct AdvCommandEntry {
    uint32_t id;
    AdvCommandHandler handler;
};

uint32_t DispatchAdvCommand(AdvScene& scene, uint32_t id, const std::vector<ScriptValue*>& params);
// The handler of a command id, or null.
AdvCommandHandler FindAdvCommandHandler(uint32_t id);

// The handler tables by subject (each file's own commands).
const std::vector<AdvCommandEntry>& SceneCommandHandlers();
const std::vector<AdvCommandEntry>& ElementCommandHandlers();

// Hide-and-clear before a screen that covers the scene: the window hidden at once, the message
// cleared and the click marker hidden.
void HideAndClear(AdvScene& scene);

}  // namespace kivo::game
