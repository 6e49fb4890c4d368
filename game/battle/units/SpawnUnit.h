// The unit factory's table of type codes; the factory itself is SlgWorld::SpawnUnit.
#pragma once

#include <cstdint>

namespace kivo::game {

// What a type code spawns.
enum class SpawnClass : uint32_t {
    kUnknown,      // nothing; the code is refused
    kCountedOnly,  // 0x100A .. 0x1020: counted as a fighter, no unit
    kFighter,      // 0x1000 .. 0x1009; 0x1001 .. 0x1006 by CreateFighterOfType's table
    kUnit1021,
    kUnit2000,
    kUnit3000,
    kUnit3500,
    kUnit8000,
};

[[nodiscard]] SpawnClass ClassifyTypeCode(uint16_t typeCode);

// Makes SlgWorld::SpawnUnit the stage loader's unit factory.
void InstallUnitFactory();

}  // namespace kivo::game
