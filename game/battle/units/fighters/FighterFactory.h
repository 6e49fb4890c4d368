// The fighter row of the unit factory: the class of each fighter type code.
#pragma once

#include "game/battle/units/SlgFighter.h"

namespace kivo::game {

// The variant class of 0x1001 .. 0x1006, a plain SlgFighter for every other fighter code; null
// when the heap or the object table is full.
SlgFighter* CreateFighterOfType(SlgWorld* world, const UnitSpawnArgs& args);

}  // namespace kivo::game
