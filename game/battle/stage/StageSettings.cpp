#include "game/battle/stage/StageSettings.h"

#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

void ApplyStageSettings(SlgWorld& world) {
    const StageSettings& s = world.stage;
    world.gravity = s.value100;
    world.sinkRate = s.value109;
    world.nearDistance = s.mainNear;
    // The background camera sees between the planes of the scene's row 961.
    world.secondNear = s.backgroundNear;
    world.secondFar = s.backgroundFar;
    // Fog setting 1 covers the kinds 0x7F .. 0x8E (and the scatter models), setting 2 the rest.
    world.secondFog = s.fog[1].present;
    world.objectFog = s.fog[2].present;
    world.gridSpacing = s.cellSize;
    world.gridSecondOutlines = world.goalArea.quads.empty() ? 0 : 1;
}

}  // namespace kivo::game
