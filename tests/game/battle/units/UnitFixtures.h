// Hand-built unit and pilot records for the unit tests: a placement, hit points, a side and a
// few definition rows; optional battle-heap arrays for the ownership checks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "../support/BattleTestSupport.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/world/BattleHeap.h"

namespace kivo::game::test {

// One frame of the 60 Hz battle clock.
constexpr float kFrame = 1.0f / 60.0f;

// Owns the placement the record points at while a spawn runs.
struct UnitEntry {
    UnitRecord unit;
    PilotRecord pilot;
    Vec3 at{0, 0, 0};
    D3DXMATRIX facing = IdentityMatrix();

    UnitEntry(uint16_t id, uint16_t type, uint32_t hitPoints, uint16_t side, const Vec3& place,
              uint8_t memberSlot = 0) {
        at = place;
        unit.unitId = id;
        unit.typeCode = type;
        unit.scoreValue = hitPoints;
        unit.secondValue = 500;
        unit.value[3] = side;
        unit.value[4] = 1;  // category
        unit.entryFlags = kUnitDamageable;
        unit.placementPosition = &at;
        unit.placementMatrix = &facing;
        pilot.pilotCode = memberSlot;
    }
    // Cruise speed, turn rate (radians per second), acceleration, attack range.
    UnitEntry& Flight(float speed, float turn, float accel, float range) {
        unit.value[110] = speed;
        unit.value[111] = turn;
        unit.value[112] = accel;
        unit.value[114] = range;
        return *this;
    }
    // A part list, a message with variants and named values, all from the battle heap.
    // Weapon descriptions handed to the factory beside the records.
    std::vector<WeaponDescription> weapons;

    UnitEntry& WithArrays() {
        unit.partCount = 2;
        unit.parts = static_cast<PartRecord*>(BattleAlloc(2 * sizeof(PartRecord)));
        new (&unit.parts[0]) PartRecord();
        new (&unit.parts[1]) PartRecord();
        UnitMessage& m = unit.messages[14];
        m.variantCount = 1;
        m.weightSum = 1.0f;
        m.variants = static_cast<stagerec::MessageVariant*>(BattleAlloc(sizeof(stagerec::MessageVariant)));
        new (m.variants) stagerec::MessageVariant();
        m.variants[0].weight = 1.0f;
        pilot.namedValueCount = 1;
        pilot.namedValues = static_cast<uint32_t*>(BattleAlloc(sizeof(uint32_t)));
        pilot.namedValues[0] = 255;
        return *this;
    }
};

}  // namespace kivo::game::test
