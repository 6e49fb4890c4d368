// The records a unit is built from: the unit record of one stage entry with its definition
// values, and the pilot record. The stage's unit reader fills them; SpawnUnit hands them to the
// unit constructor, which takes over every battle-heap array inside them (weapons, parts, unit
// mounts, message variants, extra models) and leaves the records themselves to the reader.
//
// Definition values keep the row they come from in their name (u<row>, p<k>, m<k>); the unit
// classes read them through the one table of UnitTuning.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/world/SlgHandle.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

constexpr int kUnitMessages = 29;  // message numbers 1 .. 28; slot 0 is unused
constexpr int kRecordWaypoints = 8;
constexpr int kRecordPath = 260;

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

struct MessageVariant {
    uint32_t variantKind = 0;
    uint16_t numberA = 0;
    uint16_t numberB = 0;
    float weight = 0.0f;
    int32_t variantWord = 0;
    uint32_t state = 0;  // 2 once said
    char line1[49] = {};
    char line2[49] = {};
};

struct UnitMessage {
    uint32_t messageWord = 0;
    float messageRate = 0.0f;
    uint32_t variantCount = 0;
    uint32_t colour = 0;
    float weightSum = 0.0f;
    MessageVariant* variants = nullptr;  // battle heap, variantCount entries
};

// One piece of the unit's wreck (part rows 210 + 10 i + k).
struct PartRecord {
    float p0 = 0.0f;
    float p1 = 0.0f;  // radians
    float p2a = 0.0f, p2b = 0.0f, p2c = 0.0f;
    int32_t p3a = 0;
    float p3b = 0.0f, p3c = 0.0f, p3d = 0.0f;
    char p4[kRecordPath] = {};
    char p5[kRecordPath] = {};  // the piece's model path; empty: none
    int32_t p6 = -1, p7 = -1;  // effect numbers
    int32_t p8 = -1, p9 = -1;  // sound numbers
};

// A mount of the unit itself (rows 900 + 20 j) or of a weapon (rows 200 + 20 m).
struct MountRecord {
    int32_t m0 = 0;
    int32_t m1a = 0, m1b = 0, m1c = 0;
    uint32_t m2a = 0, m2b = 0;
    Farhollow::Handle<Farhollow::tagModel> m3;
    Farhollow::Handle<Farhollow::tagModel> m6;
    int32_t m9a = 0, m9b = 0;
    float m10 = 0.0f;
    char m11[256] = {};
    uint32_t m12 = 0;
    int32_t m13 = -1;
    int32_t m14 = 0;
    float m16 = 0.0f;
    int32_t m17 = 0;
    float m18 = 0.0f;
    float m19 = 1.0f;
    SlgHandle runHandle;  // run-time: serial bits clear
    float runTimer = -1.0f;
};

struct UnitRecord {
    uint16_t unitId = 0;
    uint16_t typeCode = 0;
    uint32_t scoreValue = 0;   // maximum hit points
    uint32_t secondValue = 0;  // energy
    uint32_t entryFlags = 0;
    uint32_t entryFlagD9 = 0;
    uint32_t scoreBonus = 0;
    uint32_t entryFlagB = 0;
    float entryValue = 0.0f;
    uint32_t order = 0;  // StageOrder
    uint16_t targetId = 0xFFFF;
    std::array<Vec3, kRecordWaypoints> waypoints{};
    uint32_t waypointCount = 0;
    std::array<UnitMessage, kUnitMessages> messages{};

    // Placement; the two pointers live only until SpawnUnit returns.
    const D3DXMATRIX* placementMatrix = nullptr;
    const Vec3* placementPosition = nullptr;
    std::array<float, 2> placementValues{};
    uint8_t placementFlagA = 1;
    uint32_t placementWordA = 0, placementWordB = 0, placementWordC = 1, placementWordD = 1;
    SlgHandle placementHandle;

    // Definition values.
    char u2[21] = {};
    uint16_t u3 = 0;
    uint16_t u4 = 0;  // the category word
    char u5[20] = {};
    float u10 = 0.0f, u11 = 0.0f;
    uint32_t u15 = 0;
    char u16[kRecordPath] = {};
    char u20[kRecordPath] = {};
    float u23 = 0.0f;
    uint32_t u24 = 0;
    float u25 = 0.0f;
    char u26[kRecordPath] = {}, u27[kRecordPath] = {}, u28[kRecordPath] = {};
    float u29a = 0.0f, u29b = 0.0f;
    char u30[kRecordPath] = {};
    char u32[kRecordPath] = {};
    uint32_t u34 = 0;
    float u35 = 0.0f, u36 = 2.0f, u37 = 0.025f;
    uint32_t u38 = 0;
    int32_t u40 = -1;
    float u41 = 0.0f;
    uint32_t u42 = 0;
    int32_t u43 = -1, u44 = -1, u45 = -1, u46 = -1, u47 = -1, u50 = -1;
    char u51[kRecordPath] = {};
    int32_t u52 = -1, u53 = -1;
    char u54[kRecordPath] = {};
    int32_t u55 = -1;
    char u56[kRecordPath] = {};
    Farhollow::Handle<Farhollow::tagModel> u60;  // the unit's model
    char u63[kRecordPath] = {};
    Farhollow::Handle<Farhollow::tagModel> u64;
    Farhollow::Handle<Farhollow::tagModel> u67;
    int32_t u70 = -1, u71 = -1, u72 = -1, u73 = -1, u74 = -1;
    char u75[kRecordPath] = {};
    float u76 = 0.0f;
    float u80 = 0.0f, u81 = 0.0f;
    uint32_t scoreValueDefault = 0;
    uint32_t secondValueDefault = 0;
    float u104 = 0.0f;
    // Rows 110 .. 117; the odd rows are angles (radians).
    float u110 = 0.0f, u111 = 0.0f, u112 = 0.0f, u113 = 0.0f;
    float u114 = 0.0f, u115 = 0.0f, u116 = 0.0f, u117 = 0.0f;
    uint32_t u118 = 0;
    float u119 = 0.0f;
    uint32_t u120 = 0;
    float u130 = 0.0f, u131 = 0.0f, u132 = 0.0f, u133 = 0.0f;
    uint32_t u135 = 1;
    uint32_t u136 = 0;
    char u140[kRecordPath] = {}, u141[kRecordPath] = {}, u142[kRecordPath] = {},
        u143[kRecordPath] = {}, u144[kRecordPath] = {}, u145[kRecordPath] = {},
        u146[kRecordPath] = {};
    uint32_t u148 = 0;
    char u150[kRecordPath] = {}, u152[kRecordPath] = {};
    char u160[kRecordPath] = {}, u162[kRecordPath] = {}, u164[kRecordPath] = {},
        u166[kRecordPath] = {}, u168[kRecordPath] = {};
    char u172[kRecordPath] = {}, u174[kRecordPath] = {};
    std::array<uint32_t, 8> u180{};  // grades of rows 180 .. 187

    // Wreck values (rows 200 .. 205) and the parts.
    uint32_t partCount = 0;
    float u201 = 0.0f, u202 = 0.0f;
    int32_t u203 = -1;
    int32_t u204a = 0;
    float u204b = 0.0f, u204c = 0.0f, u204d = 0.0f;
    int32_t u205 = -1;
    PartRecord* parts = nullptr;  // battle heap

    // One description per weapon row; the unit builds a mount from each and empties the list.
    std::vector<WeaponDescription> weapons;
    uint32_t extraModelCount = 0;
    Farhollow::Handle<Farhollow::tagModel>* extraModels = nullptr;  // battle heap
    char (*extraModelNames)[128] = nullptr;                         // battle heap
    uint32_t unitMountCount = 0;
    MountRecord** unitMounts = nullptr;  // battle heap; each record too
};

struct PilotRecord {
    uint16_t pilotCode = 0;  // low 6 bits: the member slot
    int32_t entryWord = 0;
    char pilotName[31] = {};
    std::array<float, 25> abilities{};
    int32_t messageSet = -1;
    char portraitA[kRecordPath] = {}, portraitB[kRecordPath] = {}, portraitC[kRecordPath] = {};
    std::array<std::array<char, kRecordPath>, 40> messagePictures{};
    uint32_t namedValueCount = 0;
    char (*namedValueNames)[31] = nullptr;  // battle heap
    uint32_t* namedValues = nullptr;        // battle heap
};

}  // namespace kivo::game
