// The stage reader's own records (kept apart from the unit classes' records, which a spawn
// adapter fills from these). The records a stage's unit entries fill for the unit factory: the unit's definition (machine,
// weapons, mounts, parts, extra models) and its pilot. Values read from a definition row keep
// that row's number: numbers in `value[row]` (after the row's conversion), texts in
// `text[row]`; the weapon, mount and part records do the same with their own row offsets.
// Arrays and records hang off the battle heap and pass to the unit built from the record.
#pragma once

#include <array>
#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::game::stagerec {

using ModelHandleT = Farhollow::Handle<Farhollow::tagModel>;

constexpr int kDefinitionRows = 1000;
constexpr int kDefinitionTexts = 1000;
constexpr int kUnitMessages = 29;
constexpr int kEntryWaypoints = 8;

// A text of up to 260 characters (a joined data path), kept inline.
struct RecordText {
    char s[261] = {};
};

struct MountRecord {
    std::array<float, 20> value{};  // m0 .. m19 (m1a, m1b, m1c in value[1], extra[0], extra[1])
    std::array<float, 4> extra{};
    ModelHandleT m3, m6;
    RecordText m11;
    uint32_t m2a = 0, m2b = 0;
    int32_t m9a = 0, m9b = 0;
};

struct WeaponRecord {
    uint32_t phase = 1;  // 0 once complete
    uint32_t targetFlags = 0;
    uint32_t mountCount = 0;
    MountRecord** mounts = nullptr;
    uint32_t slotNameCount = 0;
    RecordText* slotNames = nullptr;
    std::array<float, 20> s{};     // slot rows 300 + 20 w + k
    RecordText s0, s16, s17;
    uint32_t cartridge = 0;
    float s19a = 0.0f, s19b = 0.0f;
    RecordText section;            // slot row s + 8
    std::array<float, 101> w{};    // weapon file rows
    RecordText w2, w3, w4;
};

struct PartRecord {
    std::array<float, 10> p{};
    float p2a = 0, p2b = 0, p2c = 0;
    int32_t p3i = 0;
    float p3a = 0, p3b = 0, p3c = 0;
    RecordText p4, p5;
};

struct MessageVariant {
    uint32_t variantKind = 0;
    uint16_t numberA = 0;
    uint16_t numberB = 0;
    float weight = 0.0f;
    int32_t variantWord = 0;
    char line1[49] = {};
    char line2[49] = {};
};

struct UnitMessage {
    uint32_t messageWord = 0;
    float messageRate = 0.0f;
    uint32_t variantCount = 0;
    uint32_t colour = 0;
    float weightSum = 0.0f;
    MessageVariant* variants = nullptr;  // battle heap
};

struct UnitRecord {
    uint16_t unitId = 0;
    uint16_t typeCode = 0;
    uint32_t scoreValue = 0, scoreValueDefault = 0;
    uint32_t secondValue = 0, secondValueDefault = 0;
    uint32_t entryFlags = 0;
    uint32_t entryFlagD9 = 0;
    uint32_t scoreBonus = 0;
    uint32_t entryFlagB = 0;
    float entryValue = 0.0f;
    uint32_t order = 0;  // 0 standby, 1 move, 2 attack, 4 escort, 5 supply, 6 repair, 7 be repaired
    uint16_t targetId = 0xFFFF;
    std::array<D3DXVECTOR3, kEntryWaypoints> waypoints{};
    uint32_t waypointCount = 0;
    std::array<UnitMessage, kUnitMessages> messages{};
    const D3DXMATRIX* placementMatrix = nullptr;     // valid only during SpawnUnit
    const D3DXVECTOR3* placementPosition = nullptr;  // valid only during SpawnUnit
    std::array<float, 2> placementValues{};
    uint8_t placementFlagA = 1;
    uint32_t placementWordA = 0, placementWordB = 0;
    uint32_t placementWordC = 1, placementWordD = 1;

    // The definition rows (u<row>): numbers after conversion, texts and paths as read or built.
    std::array<float, kDefinitionRows> value{};
    std::array<RecordText, 200> text{};  // rows below 200 that hold texts or paths
    RecordText u2, u5;                   // names
    uint32_t u15 = 0;                    // colour
    float u29a = 0, u29b = 0;
    ModelHandleT u60, u64, u67;
    std::array<uint32_t, 8> grades{};    // rows 180 .. 187: the weapon slots' grades
    float u204i = 0, u204a = 0, u204b = 0, u204c = 0;

    uint32_t weaponCount = 0;
    WeaponRecord** weapons = nullptr;
    uint32_t partCount = 0;
    PartRecord* parts = nullptr;
    uint32_t extraModelCount = 0;
    ModelHandleT* extraModels = nullptr;
    RecordText* extraModelNames = nullptr;
    uint32_t unitMountCount = 0;
    MountRecord** unitMounts = nullptr;
};

struct PilotRecord {
    uint16_t pilotCode = 0;  // low 6 bits: the member slot
    int32_t entryWord = 0;
    char pilotName[31] = {};
    std::array<float, 25> abilities{};
    int32_t messageSet = -1;
    RecordText portraitA, portraitB, portraitC;
    std::array<RecordText, 40> messagePictures{};
    uint32_t namedValueCount = 0;
    std::array<char, 31>* namedValueNames = nullptr;  // battle heap
    uint32_t* namedValues = nullptr;                  // battle heap
};

// Frees the heap arrays a record holds (for a record no unit took over).
void FreeUnitRecordArrays(UnitRecord& record);
void FreePilotRecordArrays(PilotRecord& record);

}  // namespace kivo::game::stagerec
