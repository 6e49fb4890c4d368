// The one table of definition rows the unit classes read besides hit points and energy. Each
// value names the definition row it comes from; a unit reads this table once, at construction.
#pragma once

#include <cstdint>

#include "game/battle/units/UnitRecord.h"

namespace kivo::game {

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
    float defenceFactorFull = 0.0f;  // row 133: while the special gauge is full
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

[[nodiscard]] inline UnitTuning ReadUnitTuning(const UnitRecord& r) {
    UnitTuning t;
    t.cruiseSpeed = r.u110;
    t.turnRate = r.u111;
    t.acceleration = r.u112;
    t.climbLimit = r.u113;
    t.attackRangeMax = r.u114;
    t.aimCone = r.u115;
    t.keepDistance = r.u116;
    t.bankAngle = r.u117;
    t.displaySize = r.u104;
    t.lowHealthFactor = r.u119;
    t.defence = r.u130;
    t.defenceFactor = r.u132;
    t.defenceFactorFull = r.u133;
    t.attackValue = r.u10;
    t.attackValueFull = r.u11;
    t.repairRate = r.u131;
    t.specialMinRange = r.u29a;
    t.specialMaxRange = r.u29b;
    t.ammunition = r.u24;
    t.orderMask = r.u118;
    t.damageEffectId = r.u40;
    t.repairEffectId = (r.typeCode & 0xF000u) == 0x1000u ? r.u44 : r.u43;
    t.breakEffectId = r.u203;
    t.breakSoundId = r.u205;
    t.breakSparkSpeed = r.u201;
    t.breakSparkLife = r.u202;
    t.breakSparkCount = r.u204a > 0 ? static_cast<uint32_t>(r.u204a) : 0;
    t.shockStrength = r.u204b;
    return t;
}

}  // namespace kivo::game
