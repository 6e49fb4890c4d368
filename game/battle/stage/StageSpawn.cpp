// The loader's default spawn: turns the stage reader's records into the unit classes' records and
// hands them to SlgWorld::SpawnUnit. Definition values keep their rows; the weapon, part and
// mount lists of the reader are not carried over (the units build without them).
#include <cstring>
#include <memory>

#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/units/UnitRecord.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

// Cuts the text to capacity - 1 bytes and ends it with a zero. A null text gives an empty string,
// so callers need no test of their own.
void Copy(char* out, size_t capacity, const char* text) {
    stagetext::CopyText(out, capacity, text);
}

}  // namespace

// Converts the reader's two records field by field, spawns the unit, then releases the heap arrays
// that the reader's records point to. It therefore consumes its inputs although they are passed as
// const: after the return the array pointers in `in` and `pin` refer to released memory and must
// be neither read nor freed again.
uint32_t SpawnStageUnit(SlgWorld& world, const stagerec::UnitRecord& in,
                        const stagerec::PilotRecord& pin) {
    // Both records start default-constructed, so a field that is not assigned below, such as those
    // for weapons, parts and mounts, keeps the value its construction gives it.
    auto unit = std::make_unique<UnitRecord>();
    auto pilot = std::make_unique<PilotRecord>();
    UnitRecord& u = *unit;
    const auto& v = in.value;
    u.unitId = in.unitId;
    u.typeCode = in.typeCode;
    u.scoreValue = in.scoreValue;
    u.secondValue = in.secondValue;
    u.entryFlags = in.entryFlags;
    u.entryFlagD9 = in.entryFlagD9;
    u.scoreBonus = in.scoreBonus;
    u.entryFlagB = in.entryFlagB;
    u.entryValue = in.entryValue;
    u.order = in.order;
    u.targetId = in.targetId;
    // The whole fixed array is copied, whatever waypointCount says. Only the first waypointCount
    // entries are meant to count.
    for (int i = 0; i < kRecordWaypoints; ++i) {
        u.waypoints[size_t(i)] = Vec3(in.waypoints[size_t(i)].x, in.waypoints[size_t(i)].y,
                                      in.waypoints[size_t(i)].z);
    }
    u.waypointCount = in.waypointCount;
    for (int i = 0; i < kUnitMessages; ++i) {
        const stagerec::UnitMessage& from = in.messages[size_t(i)];
        UnitMessage& to = u.messages[size_t(i)];
        to.messageWord = from.messageWord;
        to.messageRate = from.messageRate;
        to.colour = from.colour;
        to.weightSum = from.weightSum;
        // The count stays zero until storage exists, so an empty source list or a failed
        // allocation leaves a message with no variants instead of a count over a null pointer.
        to.variantCount = 0;
        if (from.variants == nullptr || from.variantCount == 0) continue;
        to.variants = static_cast<MessageVariant*>(
            BattleAlloc(sizeof(MessageVariant) * from.variantCount));
        if (to.variants == nullptr) continue;
        to.variantCount = from.variantCount;
        for (uint32_t j = 0; j < from.variantCount; ++j) {
            // BattleAlloc hands out raw memory, so each variant has to be constructed in place
            // before its fields are assigned.
            MessageVariant* m = new (&to.variants[j]) MessageVariant();
            m->variantKind = from.variants[j].variantKind;
            m->numberA = from.variants[j].numberA;
            m->numberB = from.variants[j].numberB;
            m->weight = from.variants[j].weight;
            m->variantWord = from.variants[j].variantWord;
            Copy(m->line1, sizeof m->line1, from.variants[j].line1);
            Copy(m->line2, sizeof m->line2, from.variants[j].line2);
        }
    }
    // A record without a placement position is put at the origin, so the pointer handed on is
    // non-null in either case.
    const Vec3 position = in.placementPosition != nullptr
                              ? Vec3(in.placementPosition->x, in.placementPosition->y,
                                     in.placementPosition->z)
                              : Vec3(0, 0, 0);
    u.placementMatrix = in.placementMatrix;
    // This points at the local above and is valid only until this function returns. Whatever
    // outlives the spawn must keep the value, not the pointer.
    u.placementPosition = &position;
    u.placementValues = in.placementValues;
    u.placementFlagA = in.placementFlagA;
    u.placementWordA = in.placementWordA;
    u.placementWordB = in.placementWordB;
    u.placementWordC = in.placementWordC;
    u.placementWordD = in.placementWordD;

    Copy(u.u2, sizeof u.u2, in.u2.s);
    // Rows 3 and 4 are 16-bit codes that the reader parks in its float table. A float holds
    // integers up to 2^24 exactly, so the code 0x1001 is stored as 4097.0 and comes back as
    // 0x1001.
    u.u3 = uint16_t(v[3]);
    u.u4 = uint16_t(v[4]);
    Copy(u.u5, sizeof u.u5, in.u5.s);
    u.u10 = v[10];
    u.u11 = v[11];
    u.u15 = in.u15;
    Copy(u.u16, sizeof u.u16, in.text[16].s);
    Copy(u.u20, sizeof u.u20, in.text[20].s);
    u.u23 = v[23];
    u.u24 = uint32_t(v[24]);
    u.u25 = v[25];
    Copy(u.u26, sizeof u.u26, in.text[26].s);
    Copy(u.u27, sizeof u.u27, in.text[27].s);
    Copy(u.u28, sizeof u.u28, in.text[28].s);
    u.u29a = in.u29a;
    u.u29b = in.u29b;
    Copy(u.u30, sizeof u.u30, in.text[30].s);
    Copy(u.u32, sizeof u.u32, in.text[32].s);
    u.u34 = uint32_t(v[34]);
    u.u35 = v[35];
    u.u36 = v[36];
    u.u37 = v[37];
    u.u38 = uint32_t(v[38]);
    // Effect and sound rows hold -1 when the row is absent, so they are converted to a signed type
    // to keep that mark. A row moved to an unsigned field would lose it.
    u.u40 = int32_t(v[40]);
    u.u41 = v[41];
    u.u42 = uint32_t(v[42]);
    u.u43 = int32_t(v[43]);
    u.u44 = int32_t(v[44]);
    u.u45 = int32_t(v[45]);
    u.u46 = int32_t(v[46]);
    u.u47 = int32_t(v[47]);
    u.u50 = int32_t(v[50]);
    Copy(u.u51, sizeof u.u51, in.text[51].s);
    u.u52 = int32_t(v[52]);
    u.u53 = int32_t(v[53]);
    Copy(u.u54, sizeof u.u54, in.text[54].s);
    u.u55 = int32_t(v[55]);
    Copy(u.u56, sizeof u.u56, in.text[56].s);
    u.u60 = in.u60;
    Copy(u.u63, sizeof u.u63, in.text[63].s);
    u.u64 = in.u64;
    u.u67 = in.u67;
    u.u70 = int32_t(v[70]);
    u.u71 = int32_t(v[71]);
    u.u72 = int32_t(v[72]);
    u.u73 = int32_t(v[73]);
    u.u74 = int32_t(v[74]);
    Copy(u.u75, sizeof u.u75, in.text[75].s);
    u.u76 = v[76];
    u.u80 = v[80];
    u.u81 = v[81];
    u.scoreValueDefault = in.scoreValueDefault;
    u.secondValueDefault = in.secondValueDefault;
    u.u104 = v[104];
    u.u110 = v[110];
    u.u111 = v[111];
    u.u112 = v[112];
    u.u113 = v[113];
    u.u114 = v[114];
    u.u115 = v[115];
    u.u116 = v[116];
    u.u117 = v[117];
    u.u118 = uint32_t(v[118]);
    u.u119 = v[119];
    u.u120 = uint32_t(v[120]);
    u.u130 = v[130];
    u.u131 = v[131];
    u.u132 = v[132];
    u.u133 = v[133];
    u.u135 = uint32_t(v[135]);
    u.u136 = uint32_t(v[136]);
    // Entry i of this list belongs to text row 140 + i, so the order must follow the row numbers.
    // The copies are bounded by kRecordPath, which each listed field must be able to hold.
    char* pictures[] = {u.u140, u.u141, u.u142, u.u143, u.u144, u.u145, u.u146};
    for (int i = 0; i < 7; ++i) Copy(pictures[i], kRecordPath, in.text[size_t(140 + i)].s);
    u.u148 = uint32_t(v[148]);
    Copy(u.u150, sizeof u.u150, in.text[150].s);
    Copy(u.u152, sizeof u.u152, in.text[152].s);
    // These rows go in steps of two, because the reader files a path under the even row whichever
    // colour variant it read. Entry 3 takes row 166.
    char* status[] = {u.u160, u.u162, u.u164, u.u166, u.u168};
    for (int i = 0; i < 5; ++i) Copy(status[i], kRecordPath, in.text[size_t(160 + 2 * i)].s);
    Copy(u.u172, sizeof u.u172, in.text[172].s);
    Copy(u.u174, sizeof u.u174, in.text[174].s);
    // Each grade is already packed by ParseGrade, with the letter in the upper half and the sign
    // in the lower, and passes through unchanged.
    for (int i = 0; i < 8; ++i) u.u180[size_t(i)] = in.grades[size_t(i)];
    u.u201 = v[201];
    u.u202 = v[202];
    u.u203 = int32_t(v[203]);
    u.u205 = int32_t(v[205]);

    PilotRecord& p = *pilot;
    p.pilotCode = pin.pilotCode;
    p.entryWord = pin.entryWord;
    Copy(p.pilotName, sizeof p.pilotName, pin.pilotName);
    p.abilities = pin.abilities;
    p.messageSet = pin.messageSet;
    Copy(p.portraitA, sizeof p.portraitA, pin.portraitA.s);
    Copy(p.portraitB, sizeof p.portraitB, pin.portraitB.s);
    Copy(p.portraitC, sizeof p.portraitC, pin.portraitC.s);
    // The 40 matches the number of message pictures the pilot reader fills in its fifth phase. The
    // two loops must change together.
    for (int i = 0; i < 40; ++i) {
        Copy(p.messagePictures[size_t(i)].data(), kRecordPath, pin.messagePictures[size_t(i)].s);
    }
    if (pin.namedValueCount != 0) {
        // Names sit in slots of 31 bytes, 30 characters and the terminator, and name i belongs to
        // value i.
        p.namedValueNames =
            static_cast<char(*)[31]>(BattleAlloc(31 * size_t(pin.namedValueCount)));
        p.namedValues = static_cast<uint32_t*>(BattleAlloc(4 * size_t(pin.namedValueCount)));
        // The count is set only when both blocks were allocated, so a non-zero count means that
        // both arrays can be indexed up to it.
        if (p.namedValueNames != nullptr && p.namedValues != nullptr) {
            p.namedValueCount = pin.namedValueCount;
            for (uint32_t i = 0; i < pin.namedValueCount; ++i) {
                Copy(p.namedValueNames[i], 31, pin.namedValueNames[i].data());
                p.namedValues[i] = pin.namedValues[i];
            }
        }
    }
    const uint32_t known = world.SpawnUnit(&u, &p);
    // The copies hold the same array pointers as the const originals, which lets the release
    // functions clear their fields. The release comes after the spawn, and the variants and named
    // values handed to the spawn are separate allocations that it does not touch.
    stagerec::UnitRecord own = in;
    stagerec::PilotRecord ownPilot = pin;
    stagerec::FreeUnitRecordArrays(own);
    stagerec::FreePilotRecordArrays(ownPilot);
    return known;
}

}  // namespace kivo::game
