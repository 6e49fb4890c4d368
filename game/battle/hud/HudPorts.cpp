#include "game/battle/hud/HudPorts.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

const char* HudPath(const SlgWorld& world, const char* section, int32_t row) {
    return world.hudPaths != nullptr ? world.hudPaths->Path(section, row) : "";
}

const char* HudText(const SlgWorld& world, const char* section, int32_t row) {
    return world.hudPaths != nullptr ? world.hudPaths->Text(section, row) : "";
}

int32_t HudInteger(const SlgWorld& world, const char* section, int32_t row) {
    return world.hudPaths != nullptr ? world.hudPaths->Integer(section, row) : 0;
}

void HudPlayEffect(const SlgWorld& world, uint32_t element) {
    if (world.soundSuppress == 0 && world.hudSound != nullptr) world.hudSound->PlayEffect(element);
}

void* HudObjectUnderPointer(const SlgWorld& world) {
    return world.cgman != nullptr ? world.cgman->PtCanClick(world.mousePos) : nullptr;
}

HudSound* HudSoundOf(const SlgWorld& world) { return world.hudSound; }

}  // namespace kivo::game
