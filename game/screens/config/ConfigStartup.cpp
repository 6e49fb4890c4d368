// The configuration page table's start-up steps, registered with the game frame.
#include "game/core/GameFrame.h"
#include "game/core/StartupHooks.h"
#include "game/screens/config/ConfigSettings.h"

namespace kivo::game::zu_config {

void RegisterConfigStartupHooks() {
    // The current hooks are read first and written back with two members replaced, so the others
    // keep their values.
    StartupHooks hooks = GetStartupHooks();
    hooks.loadDefaults = [](GameFrame& frame) {
        IdMap& settings = frame.GetCore().persistent.settings;
        // General comes before Video, so a key present in both sections ends up with the Video
        // value.
        LoadDefaultsGeneral(settings, frame.GetBaseTbl(), frame.GetDataFolder());
        LoadDefaultsVideo(settings, frame.GetBaseTbl(), frame.GetDataFolder());
    };
    hooks.isVoiceAvailable = [](const CIdxRead& base, const std::string& folder) {
        return IsVoiceAvailable(base, folder);
    };
    SetStartupHooks(hooks);
}

}  // namespace kivo::game::zu_config
