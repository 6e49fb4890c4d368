// The world's construction and destruction, its object table and the random table.
#include "game/battle/world/SlgWorld.h"

#include "game/battle/world/BattleHeap.h"

namespace kivo::game {

SlgWorld::SlgWorld() = default;

SlgWorld::~SlgWorld() {
    BattleFree(objectTable);
    BattleFree(serialTable);
    BattleFree(randomTable);
    BattleFree(texturedStripA);
    BattleFree(texturedStripB);
}

SlgObject* SlgWorld::GetObject(uint32_t index, uint32_t serial) const {
    const uint32_t slot = index & kSlotMask;
    if (serialTable[slot] != (serial & kSerialMask)) return nullptr;
    return objectTable[slot];
}

uint8_t SlgWorld::NextRandomByte() {
    const uint8_t byte = randomTable[randomIndex & kSlotMask];
    randomIndex = (randomIndex + 1) & kSlotMask;
    return byte;
}

float SlgWorld::NextRandom() { return (static_cast<float>(NextRandomByte()) + 1.0f) / 256.0f; }

}  // namespace kivo::game
