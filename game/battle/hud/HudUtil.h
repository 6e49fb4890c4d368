// Small helpers the HUD pieces and the battle demo share; internal to game/battle/hud.
#pragma once

#include <cstdint>

#include "game/battle/units/SlgUnit.h"

namespace kivo::game {

// Picture and text objects of the 2D manager use the values 0 and 1 for "none".
[[nodiscard]] inline bool Present(void* object) { return reinterpret_cast<uintptr_t>(object) > 1; }

// The object as a unit; null when there is none or it is of another kind.
[[nodiscard]] inline SlgUnit* AsUnit(SlgObject* object) {
    return object != nullptr && IsUnitKind(object->kind) ? static_cast<SlgUnit*>(object) : nullptr;
}

}  // namespace kivo::game
