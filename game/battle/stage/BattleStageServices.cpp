#include "game/battle/stage/BattleStageServices.h"

#include "game/battle/hud/DemoActor.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

void InstallBattleStageServices() {
    StageServices& services = GetStageServices();
    services.createSoundManager = [](SlgWorld& world, const char* tablePath,
                                     const char* programDir) -> int32_t {
        delete world.soundManager;
        world.soundManager = nullptr;
        // Without a sound system the battle runs silent rather than failing to load.
        if (world.soundSystem == nullptr) return 0;
        world.soundManager = new BattleSoundManager(world.soundSystem, 0);
        // An unreadable table leaves a manager with no elements: the battle is silent, not lost.
        return static_cast<int32_t>(world.soundManager->LoadSoundElements(programDir, tablePath));
    };
    services.addLightTemplate = [](SlgWorld& world, const char* text) {
        (void)world.AddLightTemplate(text);
    };
    services.createHudActor = [](SlgWorld& world) { (void)DemoActor::Create(&world); };
}

}  // namespace kivo::game
