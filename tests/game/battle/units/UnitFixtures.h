// Hand-built unit and pilot records for the unit tests: a placement, hit points, a side and a
// few definition rows; optional battle-heap arrays for the ownership checks.
#pragma once

#include <cstdint>
#include <memory>

#include "../support/BattleTestSupport.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/UnitRecord.h"
#include "game/battle/world/BattleHeap.h"

namespace kivo::game::test {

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
        unit.u3 = side;
        unit.u4 = 1;
        unit.entryFlags = kUnitDamageable;
        unit.placementPosition = &at;
        unit.placementMatrix = &facing;
        pilot.pilotCode = memberSlot;
    }
    // Cruise speed, turn rate (radians per second), acceleration, attack range.
    UnitEntry& Flight(float speed, float turn, float accel, float range) {
        unit.u110 = speed;
        unit.u111 = turn;
        unit.u112 = accel;
        unit.u114 = range;
        return *this;
    }
    // A part list, a message with variants and named values, all from the battle heap.
    UnitEntry& WithArrays() {
        unit.partCount = 2;
        unit.parts = static_cast<PartRecord*>(BattleAlloc(2 * sizeof(PartRecord)));
        new (&unit.parts[0]) PartRecord();
        new (&unit.parts[1]) PartRecord();
        UnitMessage& m = unit.messages[14];
        m.variantCount = 1;
        m.weightSum = 1.0f;
        m.variants = static_cast<MessageVariant*>(BattleAlloc(sizeof(MessageVariant)));
        new (m.variants) MessageVariant();
        m.variants[0].weight = 1.0f;
        m.variants[0].state = 1;
        pilot.namedValueCount = 1;
        pilot.namedValues = static_cast<uint32_t*>(BattleAlloc(sizeof(uint32_t)));
        pilot.namedValues[0] = 255;
        return *this;
    }
};

}  // namespace kivo::game::test
