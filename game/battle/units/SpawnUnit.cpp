/*
 * Turns a stage record into a battle unit and books it in the world's counters. The type code is
 * sorted into a class, the spawn arguments are filled and the matching creator runs. Afterwards
 * leftover record arrays are released, and the fighter or score totals are raised by the code's
 * range, whether or not a unit came out. The stage loader reaches this through a callback that has
 * to be installed before it spawns anything.
 */
#include "game/battle/units/SpawnUnit.h"

#include <cstdio>
#include <cstring>

#include "game/battle/stage/StageServices.h"
#include "game/battle/units/PlainUnits.h"
#include "game/battle/units/SlgFighter.h"
#include "game/battle/units/fighters/FighterFactory.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t kMemberSlotMask = 0x3F;
constexpr uint32_t kZeroScoreBonus = 1000;

}  // namespace

// The ranges are inclusive and leave no gap from 0x1000 to 0x3FFF; codes below that, and those
// above it other than 0x8000, are unknown.
SpawnClass ClassifyTypeCode(uint16_t code) {
    if (code >= 0x1000 && code <= 0x1009) return SpawnClass::kFighter;
    if (code >= 0x100A && code <= 0x1020) return SpawnClass::kCountedOnly;
    if (code >= 0x1021 && code <= 0x1FFF) return SpawnClass::kUnit1021;
    if (code >= 0x2000 && code <= 0x2FFF) return SpawnClass::kUnit2000;
    if (code >= 0x3000 && code <= 0x34FF) return SpawnClass::kUnit3000;
    if (code >= 0x3500 && code <= 0x3FFF) return SpawnClass::kUnit3500;
    if (code == 0x8000) return SpawnClass::kUnit8000;
    return SpawnClass::kUnknown;
}

uint32_t SlgWorld::SpawnUnit(UnitRecord* record, PilotRecord* pilot) {
    return SpawnUnit(record, pilot, nullptr);
}

uint32_t SlgWorld::SpawnUnit(UnitRecord* record, PilotRecord* pilot,
                             std::vector<WeaponDescription>* weapons) {
    const uint16_t code = record->typeCode;
    const SpawnClass spawnClass = ClassifyTypeCode(code);
    if (spawnClass == SpawnClass::kUnknown) {
        playerUnitId = -1;
        ReleaseRecordArrays(record, pilot);
        return 0;
    }
    UnitSpawnArgs args;
    args.record = record;
    args.pilot = pilot;
    args.weapons = weapons;
    args.spawnCounter = spawnCounter;
    // Without the test for -1, its low 16 bits, 0xFFFF, would match a record with that id.
    args.playerFlag =
        playerUnitId != -1 && static_cast<uint16_t>(playerUnitId) == record->unitId ? 1 : 0;
    // Slots 34..63 name no member slot: the unit spawns without one.
    const uint32_t slot = pilot != nullptr ? pilot->pilotCode & kMemberSlotMask : 0;
    // A pilot code of 0x45 masks to slot 5, and a missing pilot gives slot 0. Only the fighter
    // branch keeps this pointer; the other creators get null.
    args.memberSlot = slot < kMemberSlots ? &memberHandles[slot] : nullptr;

    switch (spawnClass) {
        case SpawnClass::kFighter: (void)CreateFighterOfType(this, args); break;
        case SpawnClass::kUnit1021:
            args.memberSlot = nullptr;
            (void)SlgUnit_1021::Create(this, args);
            break;
        case SpawnClass::kUnit2000:
            args.memberSlot = nullptr;
            (void)SlgUnit_2000::Create(this, args);
            break;
        case SpawnClass::kUnit3000:
            args.memberSlot = nullptr;
            (void)SlgUnit_3000::Create(this, args);
            break;
        case SpawnClass::kUnit3500:
            args.memberSlot = nullptr;
            (void)SlgUnit_3500::Create(this, args);
            break;
        case SpawnClass::kUnit8000:
            args.memberSlot = nullptr;
            args.playerFlag = 0;
            (void)SlgUnit_8000::Create(this, args);
            break;
        default: break;
    }
    // Whatever no unit took (a counted-only code, an exhausted heap) is given back here.
    ReleaseRecordArrays(record, pilot);

    if ((code & 0xF000) == 0x1000) {
        const uint32_t k = code & 0xFFFu;
        // Code 0x1020 gives 32, the last kind with its own counter; 0x1021 goes to the shared one.
        if (k <= 32) kindCounts[k] += 1;
        else otherKindCount += 1;
        result.fighterCount += 1;
    }
    if ((code & 0xF000) == 0x2000) {
        const double product =
            static_cast<double>(record->scoreValue) * static_cast<double>(scoreScale);
        // The negated test also sends NaN to 0, and the cap keeps the conversion in range, which
        // C++ otherwise leaves undefined. A value of 500 at scale 2 yields 1000, and with a bonus
        // of 200 the sum grows by 2200.
        const uint32_t scaled = !(product > 0.0)           ? 0
                                : product >= 4294967295.0 ? 0xFFFFFFFFu
                                                          : static_cast<uint32_t>(product);
        result.scoreSum += scaled + record->scoreBonus + kZeroScoreBonus;
    }
    return 1;
}

}  // namespace kivo::game

namespace kivo::game {

void InstallUnitFactory() {
    // SpawnUnit changes the records through the cast pointers, so the loader must not pass objects
    // declared const.
    GetStageServices().spawnUnit = [](SlgWorld& world, const UnitRecord& record,
                                      const PilotRecord& pilot) {
        // The loader's records are handed over: the unit takes their arrays and the factory
        // frees the rest, leaving the records empty for the loader.
        return world.SpawnUnit(const_cast<UnitRecord*>(&record), const_cast<PilotRecord*>(&pilot));
    };
}

}  // namespace kivo::game
