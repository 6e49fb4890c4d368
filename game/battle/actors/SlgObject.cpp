/*
 * Puts battle objects on the battle heap and has SlgObject::Update keep the world's table of group
 * firsts current.
 */
#include "game/battle/actors/SlgObject.h"

#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

void* PoolObject::operator new(std::size_t bytes) noexcept { return BattleAlloc(bytes); }

void PoolObject::operator delete(void* block) noexcept { BattleFree(block); }

void SlgObject::Update(float dt) {
    age += dt;
    if (finished != 0) {
        world->AdvanceGroupFirst(handle.index, handle.serial);
        return;
    }
    // ChainEnd() is a marker and not an address, so it is ruled out before prev is followed to
    // compare groups.
    if (prev != ChainEnd() && prev != nullptr && prev->Group() != Group()) {
        world->firstObjectTable[Group()] = handle;
    }
}

void ChainSentinel::SetLinks(SlgObject* nextLink, SlgObject* prevLink, uint8_t kindCode) {
    next = nextLink;
    prev = prevLink;
    kind = kindCode;
    handle.serial &= ~kSerialMask;
    ownerHandle.serial &= ~kSerialMask;
}

}  // namespace kivo::game
