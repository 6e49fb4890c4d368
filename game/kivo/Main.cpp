// The game program. The 3D engine core registers its hooks here (kivo::game::SetEngineCoreHooks)
// before the start-up runs; without it the screens that need 3D scenes cannot start.
#include <string>

#include "game/core/Startup.h"
#ifdef KIVO_HAS_BATTLE
#include "game/battle/stage/BattleStageServices.h"
#include "game/battle/stage/StageServices.h"
#include "game/screens/SlgTask.h"
#include "game/screens/SlgTasks.h"
#endif
#ifdef KIVO_HAS_SAVE_SLOTS
#include "game/script/SaveSlots.h"
#endif
#ifdef KIVO_HAS_CONFIG_SCREEN
#include "game/screens/config/ConfigSettings.h"
#include "game/screens/config/ConfigTask.h"
#endif
#ifdef KIVO_HAS_ENGINE_CORE
#include "game/kivo/EngineCoreHooks.h"
#endif
#ifdef KIVO_HAS_SIMULATOR
#include "game/screens/SimScreen.h"
#endif
#ifdef KIVO_HAS_SCREENS
#include "game/screens/ScreenTasks.h"
#endif
#ifdef KIVO_HAS_ADV
#include "game/adv/AdvTask.h"
#endif

#ifdef KIVO_HAS_BATTLE
namespace {

// The battle task keeps the player's shortcut keys between battles: a stage asks for them when
// it loads and gives them back when it is released.
void InstallShortcutKeyServices() {
    using kivo::game::SlgWorld;
    kivo::game::StageServices& services = kivo::game::GetStageServices();
    services.savedFlightKeys = [](SlgWorld& world, uint32_t* keys) {
        return world.task != nullptr && world.task->GetShortcutKey(keys) != 0;
    };
    services.returnFlightKeys = [](SlgWorld& world, const uint32_t* keys) {
        if (world.task != nullptr) world.task->SetShortcutKeys(keys);
    };
}

}  // namespace
#endif

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
#ifdef KIVO_HAS_ENGINE_CORE
    kivo::game::RegisterEngineCoreHooks();
#endif
#ifdef KIVO_HAS_SCREENS
    kivo::game::RegisterScreenTasks();
#endif
#ifdef KIVO_HAS_ADV
    kivo::game::RegisterAdvTasks();  // the story: new game and resumed play
#endif
#ifdef KIVO_HAS_BATTLE
    kivo::game::RegisterBattleTasks();
    kivo::game::InstallBattleStageServices();  // sound, lights and HUD of a loaded stage
    InstallShortcutKeyServices();
#endif
#ifdef KIVO_HAS_SAVE_SLOTS
    kivo::game::RegisterSaveSlotHooks();  // the quick-save slot is read at start-up
#endif
#ifdef KIVO_HAS_CONFIG_SCREEN
    kivo::game::zu_config::RegisterConfigStartupHooks();  // page-table defaults and voice check
    kivo::game::zu_config::RegisterConfigTask();
#endif
#ifdef KIVO_HAS_SIMULATOR
    kivo::game::RegisterSimulatorTask();
#endif
    // -1 becomes exit status 255.
    return kivo::game::KivoMain(commandLine) & 0xFF;
}
