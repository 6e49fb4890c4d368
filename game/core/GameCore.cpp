/*
 * Builds and tears down the game's shared objects and holds the one set of 3D engine hooks. The
 * hooks must still be registered when GameCore is destroyed, since its destructor ends the 3D core
 * through them.
 */
#include "game/core/GameCore.h"

#include "game/core/EngineCore.h"
#include "game/core/Settings.h"

namespace kivo::game {

namespace {
// A function-local static is built on first use, so hooks can be registered even during static
// initialisation.
EngineCoreHooks& EngineHooks() {
    static EngineCoreHooks hooks;
    return hooks;
}
}  // namespace

void SetEngineCoreHooks(const EngineCoreHooks& hooks) { EngineHooks() = hooks; }
const EngineCoreHooks& GetEngineCoreHooks() { return EngineHooks(); }

GameCore::GameCore()
    : bgm(&sound, &persistent.settings),
      systemSounds(&sound, &persistent.settings),
      fonts(&gman),
      systemMessage(&gman, &fonts) {
    Settings::SetDefaults(persistent.settings);
    for (D3DDISPLAYMODE& m : screenModes) m = D3DDISPLAYMODE{640, 480, 0, D3DFMT_UNKNOWN};
}

GameCore::~GameCore() {
    while (!tasks.empty()) tasks.pop_back();
    if (core3d && EngineHooks().destroy) EngineHooks().destroy(core3d);
    core3d = nullptr;
    if (directInput) directInput->Release();
    directInput = nullptr;
}

uint32_t& GameCore::GetSetting(uint32_t id) {
    return persistent.settings.FindOrInsert(id, 0).first->value;
}

}  // namespace kivo::game
