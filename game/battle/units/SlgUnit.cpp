#include "game/battle/units/SlgUnit.h"

namespace kivo::game {
namespace {

constexpr uint16_t kLastRealSide = 128;

bool BothRealSides(uint16_t a, uint16_t b) { return a <= kLastRealSide && b <= kLastRealSide; }

}  // namespace

SlgUnit* SlgUnit::Create(SlgWorld* world, uint8_t kind, ActorSpawnRecord* record) {
    return CreateRegistered<SlgUnit>(world, kind, record);
}

uint32_t SlgUnit::IsFighterType() const {
    const uint32_t slot = typeCode & 63u;
    return (typeCode & 0xFF00u) == 0x1000u && slot >= 1 && slot <= 32 ? 1 : 0;
}

uint32_t SlgUnit::IsWingmateOf(uint16_t otherSideCode) const {
    return BothRealSides(sideCode, otherSideCode) && ((sideCode ^ otherSideCode) & 0xF0u) == 0 &&
                   typeCode >= 0x1001 && typeCode <= 0x1020
               ? 1
               : 0;
}

uint32_t SlgUnit::IsHostileTo(uint16_t otherSideCode) const {
    return BothRealSides(sideCode, otherSideCode) && ((sideCode ^ otherSideCode) & 0x10u) != 0
               ? 1
               : 0;
}

uint32_t SlgUnit::IsFriendlyTo(uint16_t otherSideCode) const {
    return BothRealSides(sideCode, otherSideCode) && ((sideCode ^ otherSideCode) & 0x10u) == 0
               ? 1
               : 0;
}

}  // namespace kivo::game
