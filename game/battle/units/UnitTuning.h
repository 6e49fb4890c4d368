// The one table of definition rows the unit classes read besides hit points and energy. Each
// value names the definition row it comes from; a unit reads this table once, at construction.
#pragma once

#include <cstdint>

#include "game/battle/stage/UnitRecord.h"


namespace kivo::game {

// The stage reader's records, as the unit classes take them.
using stagerec::FreePilotRecordArrays;
using stagerec::FreeUnitRecordArrays;
using stagerec::PartRecord;
using stagerec::PilotRecord;
using stagerec::RecordText;
using stagerec::UnitMessage;
using stagerec::UnitRecord;
using stagerec::kEntryWaypoints;
using stagerec::kUnitMessages;

struct UnitTuning {
    float cruiseSpeed = 0.0f;     // row 110: units per second; 0 keeps the unit in place
    float turnRate = 0.0f;        // row 111: radians per second
    float acceleration = 0.0f;    // row 112: speed change per second
    float climbLimit = 0.0f;      // row 113: radians the nose may point up or down
    float attackRangeMax = 0.0f;  // row 114: an attack closes to this distance
    float aimCone = 0.0f;         // row 115: radians; a target inside it counts as on target
    float keepDistance = 0.0f;    // row 116: escorts and repairs hold this far off
    float bankAngle = 0.0f;       // row 117: radians of roll at a full turn
    float displaySize = 0.0f;     // row 104: the close-up view's scale
    float lowHealthFactor = 0.0f; // row 119
    float defence = 0.0f;         // row 130
    float defenceFactor = 0.0f;   // row 132
    float defenceFactorFull = 0.0f;  // row 133: while the charge gauge is full
    float attackValue = 0.0f;     // row 10
    float attackValueFull = 0.0f; // row 11
    float repairRate = 0.0f;      // row 131: hit points per second a repairer gives
    float specialMinRange = 0.0f; // row 29, first value
    float specialMaxRange = 0.0f; // row 29, second value
    uint32_t ammunition = 0;      // row 24
    uint32_t orderMask = 0;       // row 118: bit n allows player order n (0: all of 1 .. 10)
    int32_t damageEffectId = -1;  // row 40
    int32_t repairEffectId = -1;  // row 43 (ships), row 44 (fighters)
    int32_t breakEffectId = -1;   // row 203
    int32_t breakSoundId = -1;    // row 205
    float breakSparkSpeed = 0.0f; // row 201
    float breakSparkLife = 0.0f;  // row 202
    uint32_t breakSparkCount = 0; // row 204, first value
    float shockStrength = 0.0f;   // row 204, second value
};

// The stage orders a unit entry can name.
enum class StageOrder : uint32_t {
    kStandby = 0,
    kMove = 1,
    kAttack = 2,
    kEscort = 4,
    kSupply = 5,
    kRepair = 6,
    kBeRepaired = 7,
};

[[nodiscard]] inline UnitTuning ReadUnitTuning(const UnitRecord& r) {
    const auto& v = r.value;
    auto symbol = [&v](int row) { return static_cast<int32_t>(v[row]); };
    UnitTuning t;
    t.cruiseSpeed = v[110];
    t.turnRate = v[111];
    t.acceleration = v[112];
    t.climbLimit = v[113];
    t.attackRangeMax = v[114];
    t.aimCone = v[115];
    t.keepDistance = v[116];
    t.bankAngle = v[117];
    t.displaySize = v[104];
    t.lowHealthFactor = v[119];
    t.defence = v[130];
    t.defenceFactor = v[132];
    t.defenceFactorFull = v[133];
    t.attackValue = v[10];
    t.attackValueFull = v[11];
    t.repairRate = v[131];
    t.specialMinRange = r.u29a;
    t.specialMaxRange = r.u29b;
    t.ammunition = static_cast<uint32_t>(v[24]);
    t.orderMask = static_cast<uint32_t>(v[118]);
    t.damageEffectId = symbol(40);
    t.repairEffectId = (r.typeCode & 0xF000u) == 0x1000u ? symbol(44) : symbol(43);
    t.breakEffectId = symbol(203);
    t.breakSoundId = symbol(205);
    t.breakSparkSpeed = v[201];
    t.breakSparkLife = v[202];
    t.breakSparkCount = r.u204i > 0.0f ? static_cast<uint32_t>(r.u204i) : 0;
    t.shockStrength = r.u204a;
    return t;
}

}  // namespace kivo::game
