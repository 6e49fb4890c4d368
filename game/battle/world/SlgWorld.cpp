// The world's construction and destruction, its object table and chain, the first-object table
// and the random table.
#include "game/battle/world/SlgWorld.h"

#include <cstring>
#include <new>

#include "game/adv/AdvCommandMath.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/hud/StageHudView.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgCamera.h"
#include "game/core/StaticMalloc.h"

namespace kivo::game {

SlgWorld::SlgWorld() {
    fileCache.capacity = 1024;
    spriteCache.capacity = 1024;
    hoverCandidateDistance = 999999.0f;
    blinkDirections = 3;
}

// StartStage sets stageActive as its last step, so after a load that failed earlier ReleaseStage
// is skipped and the frees below return the tables and strips.
SlgWorld::~SlgWorld() {
    if (stageActive != 0) ReleaseStage(0);
    DetachStageHudView(*this);
    // A stage whose loading stopped before it ran may have made its sound manager.
    delete soundManager;
    soundManager = nullptr;
    // A stage whose loading stopped half way leaves its tables behind.
    BattleFree(objectTable);
    BattleFree(serialTable);
    BattleFree(randomTable);
    BattleFree(texturedStripA);
    BattleFree(texturedStripB);
}

// When slot 5 has serial 1 and its object is freed, the slot moves on to 2 and the old handle
// gives null. Serials start at 1, so the empty handle gives null too.
SlgObject* SlgWorld::GetObject(uint32_t index, uint32_t serial) const {
    const uint32_t slot = index & kSlotMask;
    if (serialTable[slot] != (serial & kSerialMask)) return nullptr;
    return objectTable[slot];
}

// The kind is stored even when the result is the empty handle; the object is then in neither the
// table nor the chain, so the caller must check.
SlgHandle SlgWorld::AllocHandle(SlgObject* object, uint8_t kindCode) {
    object->kind = kindCode;
    // A stage being released takes no new objects (destructors that burst into pieces).
    if (releasing != 0) return SlgHandle{};
    // Every slot below the hint is taken, so the first free slot lies at or after it.
    uint32_t slot = freeSlotHint;
    while (slot < kObjectSlots && objectTable[slot] != nullptr) ++slot;
    freeSlotHint = slot;
    if (slot == kObjectSlots) return SlgHandle{};
    objectTable[slot] = object;
    freeSlotHint = slot + 1;
    const SlgHandle created{slot, serialTable[slot] & kSerialMask};
    if (IsUnitKind(kindCode)) unitGrid.MarkStale();

    // Behind every object of an equal or smaller kind.
    SlgObject* node = chainTail;
    while (node->kind > kindCode) node = node->prev;
    // The walk back from the tail needs no end test, because the head's kind 0 is never above
    // kindCode. With kinds 0, 0x40, 0x50 and 0xFF in the chain, a new 0x40 lands between the old
    // 0x40 and the 0x50.
    object->prev = node;
    object->next = node->next;
    node->next->prev = object;
    node->next = object;

    // An object behind one of another group leads its own group, so it replaces the group's entry
    // even when there already was one.
    if (object->prev != ChainEnd() && object->prev->Group() != object->Group()) {
        firstObjectTable[object->Group()] = created;
    }
    return created;
}

// The serial is not compared: whatever the slot holds is unlinked, so the index must come from a
// current handle. firstObjectTable is not updated here, so AdvanceGroupFirst has to run earlier,
// while the handle still resolves.
void SlgWorld::FreeHandle(uint32_t index, uint32_t /*serial*/) {
    const uint32_t slot = index & kSlotMask;
    SlgObject* object = objectTable[slot];
    if (object != nullptr) {
        if (IsUnitKind(object->kind)) unitGrid.MarkStale();
        object->prev->next = object->next;
        object->next->prev = object->prev;
    }
    objectTable[slot] = nullptr;
    serialTable[slot] += 1;
    if (slot < freeSlotHint) freeSlotHint = slot;
}

// The result may belong to a later group than the one asked for, so a caller that needs exactly
// one group must check it. Group 15 is not searched.
SlgHandle SlgWorld::FindFirstObject(uint32_t group) const {
    for (uint32_t g = group; g <= 14; ++g) {
        if (GetObject(firstObjectTable[g]) != nullptr) return firstObjectTable[g];
    }
    return SlgHandle{};
}

// Acts only when the handle is its group's current entry. The walk starts at the object itself, so
// the object must already be marked finished, or its own handle is entered again.
void SlgWorld::AdvanceGroupFirst(uint32_t index, uint32_t serial) {
    SlgObject* object = GetObject(index, serial);
    if (object == nullptr) return;
    SlgHandle& entry = firstObjectTable[object->Group()];
    if (((entry.serial ^ serial) & kSerialMask) != 0 || ((entry.index ^ index) & kSlotMask) != 0) {
        return;
    }
    entry.serial &= ~kSerialMask;
    const uint32_t group = object->Group();
    for (SlgObject* walk = object; walk != ChainEnd() && walk->Group() == group;
         walk = walk->next) {
        if (walk->finished == 0) {
            entry = walk->handle;
            return;
        }
    }
}

// The index moves before the read, so the first byte after CreateWorldTables is entry 1, and entry
// 0 comes up once the mask wraps the index at 4096.
uint8_t SlgWorld::NextRandomByte() {
    randomIndex = (randomIndex + 1) & kSlotMask;
    return randomTable[randomIndex];
}

// The factor is 1/256: byte 0 gives 0.00390625 and byte 255 gives 1.0, so the result is never 0.
float SlgWorld::NextRandom() {
    return (static_cast<float>(NextRandomByte()) + 1.0f) * 0.00390625f;
}

// The chain is sorted by kind, so the walk can stop at the first kind above the limit. Only the
// low 16 bits of id count: 0x10005 finds unit 5.
SlgUnit* SlgWorld::FindUnitById(uint32_t id, bool wide) const {
    const uint8_t last = wide ? kWideUnitKindLast : kUnitKindLast;
    for (SlgObject* walk = GetObject(FindFirstObject(4)); walk != nullptr && walk != ChainEnd() &&
                                                          walk->kind <= last;
         walk = walk->next) {
        if (!IsUnitKind(walk->kind)) continue;
        auto* unit = static_cast<SlgUnit*>(walk);
        if (unit->unitId == (id & 0xFFFFu)) return unit;
    }
    return nullptr;
}

bool SlgWorld::CreateWorldTables() {
    StaticMallocInit();
    BattleFree(objectTable);
    BattleFree(serialTable);
    BattleFree(randomTable);
    objectTable = static_cast<SlgObject**>(BattleAlloc(kObjectSlots * sizeof(SlgObject*)));
    serialTable = static_cast<uint32_t*>(BattleAlloc(kObjectSlots * sizeof(uint32_t)));
    randomTable = static_cast<uint8_t*>(BattleAlloc(kObjectSlots));
    if (objectTable == nullptr || serialTable == nullptr || randomTable == nullptr) return false;
    freeSlotHint = 0;
    for (uint32_t i = 0; i < kObjectSlots; ++i) {
        objectTable[i] = nullptr;
        // Serial 0 means the empty handle, so slots start at 1. Since serials restart with each
        // call, the handles reset below must not carry over from an earlier stage.
        serialTable[i] = 1;
    }
    // The game-wide generator from seed 1: the same table, so the same battle, every stage.
    SeedGameRand(1);
    for (uint32_t i = 0; i < kObjectSlots; ++i) {
        randomTable[i] = static_cast<uint8_t>(GameRand() & 0xFF);
    }
    randomIndex = 0;
    // While this is set AllocHandle gives only empty handles, so it must be 0 before the first
    // object registers.
    releasing = 0;
    focusHoldTime = 0.0f;
    lastFocusHandle = SlgHandle{};
    spawnCounter = 0;
    kindCounts.fill(0);
    otherKindCount = 0;
    for (SlgHandle& entry : firstObjectTable) entry.serial &= ~kSerialMask;
    memberHandles.fill(SlgHandle{});
    for (SlgHandle* single : {&radar, &mapWindow, &machineInfoWindow, &console, &demoHandle,
                              &shortcutPanel, &orderMenu}) {
        *single = SlgHandle{};
    }
    hoverTarget = SlgHandle{};
    hoverCandidate = SlgHandle{};
    ClearBlastZones();
    return true;
}

bool SlgWorld::CreateChainSentinels() {
    chainHead = new ChainSentinel(this);
    chainTail = new ChainSentinel(this);
    if (chainHead == nullptr || chainTail == nullptr) return false;
    chainHead->SetLinks(chainTail, ChainEnd(), 0);
    chainTail->SetLinks(ChainEnd(), chainHead, 0xFF);
    return true;
}

bool SlgWorld::StartStage() {
    skipRender = 1;
    inputLocked = 1;
    hudDetail = 1;
    lockBracketsHeld = 0;
    blinkBlendMode = 0;
    blinkDirections = 7;
    blinkLevels = {0.0f, 0.0f, 0.0f};
    const ScreenVertex seed{0.0f, 0.0f, 0.0f, 1.0f, 0};
    for (auto* list : {&screenStrip, &blinkStrip}) {
        list->clear();
        list->push_back(seed);
    }
    for (auto* list : {&screenLines, &screenTriangles, &blinkLines, &blinkTriangles}) {
        list->clear();
    }
    worldLines.clear();
    overlayLines.clear();
    BattleFree(texturedStripA);
    BattleFree(texturedStripB);
    texturedStripA = static_cast<TexturedVertex*>(BattleAlloc(kStripVertices * sizeof(TexturedVertex)));
    texturedStripB = static_cast<TexturedVertex*>(BattleAlloc(kStripVertices * sizeof(TexturedVertex)));
    texturedCountA = texturedCountB = 0;
    if (texturedStripA == nullptr || texturedStripB == nullptr) return false;
    frameCounter = 0;
    // Set only after both strip buffers exist, so a failed allocation does not mark the stage
    // active.
    stageActive = 1;
    return true;
}

}  // namespace kivo::game
