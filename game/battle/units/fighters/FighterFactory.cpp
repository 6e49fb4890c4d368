/*
 * Picks the class of a new fighter from the type code in its spawn record and hands the arguments
 * unchanged to that class's Create, whose result, null included, goes straight back to the caller.
 * The record is read without a check, so it must be set.
 */
#include "game/battle/units/fighters/FighterFactory.h"

#include "game/battle/units/fighters/SlgFighter_1001.h"
#include "game/battle/units/fighters/SlgFighter_1002.h"
#include "game/battle/units/fighters/SlgFighter_1003.h"
#include "game/battle/units/fighters/SlgFighter_1004.h"
#include "game/battle/units/fighters/SlgFighter_1005.h"
#include "game/battle/units/fighters/SlgFighter_1006.h"

namespace kivo::game {

SlgFighter* CreateFighterOfType(SlgWorld* world, const UnitSpawnArgs& args) {
    switch (args.record->typeCode) {
        case 0x1001: return SlgFighter_1001::Create(world, args);
        case 0x1002: return SlgFighter_1002::Create(world, args);
        case 0x1003: return SlgFighter_1003::Create(world, args);
        case 0x1004: return SlgFighter_1004::Create(world, args);
        case 0x1005: return SlgFighter_1005::Create(world, args);
        case 0x1006: return SlgFighter_1006::Create(world, args);
        // A code without a class of its own is no error: it gives a plain SlgFighter.
        default: return SlgFighter::Create(world, args);
    }
}

}  // namespace kivo::game
