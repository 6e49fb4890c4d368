// The unit factory's table and the two small parsers of the stage's unit reader. The factory
// itself is SlgWorld::SpawnUnit.
#pragma once

#include <cstdint>

namespace kivo::game {

// What a type code spawns.
enum class SpawnClass : uint32_t {
    kUnknown,      // nothing; the code is refused
    kCountedOnly,  // 0x100A .. 0x1020: counted as a fighter, no unit
    kFighter,      // 0x1000 .. 0x1009 (0x1001 .. 0x1006 until their own classes exist)
    kUnit1021,
    kUnit2000,
    kUnit3000,
    kUnit3500,
    kUnit8000,
};

[[nodiscard]] SpawnClass ClassifyTypeCode(uint16_t typeCode);

// "0x"-prefixed hexadecimal of at most four digits after the prefix; 0xFFFF for a text shorter
// than three characters, 0 when no digit follows the prefix.
[[nodiscard]] uint16_t ParseHexCode(const char* text);
// 1 for exactly "YES", "ON" or "AND", else 0.
[[nodiscard]] uint32_t ParseYesFlag(const char* text);

}  // namespace kivo::game
