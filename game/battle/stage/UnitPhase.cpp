// Stage loading, step 288: the unit phase. Brings every unit of the five unit sections into the
// world one sub-step per call, then reads the end conditions, loads the collision meshes, builds
// the route graph and cell map, makes the cameras and resets the run-time values.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageLoaderLocal.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "platform/win32/Windows.h"

namespace kivo::game {

namespace {

// The order words of the unit entries, as the Shift-JIS bytes of the stage files.
struct OrderWord {
    const char* bytes;
    uint32_t order;
};
const OrderWord kOrderWords[] = {
    {"\x91\xd2\x8b\x40", 0},          // standby
    {"\x88\xda\x93\xae", 1},          // move
    {"\x8d\x55\x8c\x82", 2},          // attack
    {"\x8c\xec\x89\x71", 4},          // escort
    {"\x8f\x43\x97\x9d", 6},          // repair
    {"\x94\xed\x8f\x43\x97\x9d", 7},  // be repaired
    {"\x95\xe2\x8b\x8b", 5},          // supply
};

// Matches the whole byte string against the table. Text that matches no entry gives 0, the same
// value as standby, so PlaceAndSpawn then skips the target and waypoint rows for that unit.
uint32_t OrderFromText(const char* text) {
    for (const OrderWord& w : kOrderWords) {
        if (std::strcmp(text, w.bytes) == 0) return w.order;
    }
    return 0;
}

// A row that can't be read counts as "no", so an end condition left out of the table stays off
// instead of failing the load.
uint32_t ReadYes(const CIdxRead& t, int row) {
    char text[255];
    return stagetext::ReadText(t, row, text, sizeof text) ? stagetext::ParseYesFlag(text) : 0;
}

// Joins at most aMax bytes of a with b, keeping the last byte of the buffer for the terminator.
// Input that is too long is cut and is not an error.
void CopyCut(char* out, size_t capacity, const char* a, size_t aMax, const char* b) {
    char joined[128];
    size_t n = 0;
    for (size_t i = 0; a[i] != 0 && i < aMax && n + 1 < sizeof joined; ++i) joined[n++] = a[i];
    for (size_t i = 0; b[i] != 0 && n + 1 < sizeof joined; ++i) joined[n++] = b[i];
    joined[n] = 0;
    stagetext::CopyText(out, capacity, joined);
}

// One message number of a unit: 1 when its section was read, 0 when it is absent or broken.
uint32_t ReadUnitMessage(const CIdxRead& reader, const char* section, int i, stagerec::UnitRecord* unit) {
    char names[32][16];
    int count = 0;
    // The speaker names come from their own section and must be copied out before the message
    // section is opened on the same reader. The list ends at the first row that can't be read, or
    // at 32 names.
    if (reader.OpenSection("Name") == 0) return 0;
    while (count < 32 && stagetext::ReadText(reader, count, names[count], 16)) ++count;
    reader.CloseSection();
    const uint32_t lastName = count == 0 ? 0 : uint32_t(count - 1);
    if (reader.OpenSection(section) == 0) return 0;
    stagerec::UnitMessage& m = unit->messages[i];
    m.messageWord = uint32_t(reader.GetIntFromIdx(1));
    // The row holds a percentage: 50 becomes 0.5.
    m.messageRate = float(reader.GetIntFromIdx(2)) * 0.01f;
    const int32_t n = reader.GetIntFromIdx(3);
    // A count outside 0 to 256 is taken as no variants. The section still counts as read, and the
    // bound keeps the allocation below small.
    m.variantCount = n < 0 || n > 256 ? 0 : uint32_t(n);
    // The top byte is fixed at 0xFF and the three rows fill the bytes below it: 255, 128, 0 gives
    // 0xFFFF8000.
    m.colour = 0xFF000000u | uint32_t(reader.GetIntFromIdx(4)) << 16 |
               uint32_t(reader.GetIntFromIdx(5)) << 8 | uint32_t(reader.GetIntFromIdx(6));
    // The slot may hold an array from an earlier read, so it is released before being replaced.
    // The new one has a spare entry, which keeps the requested size above zero even when
    // variantCount is 0.
    BattleFree(m.variants);
    m.variants =
        static_cast<stagerec::MessageVariant*>(BattleAlloc(sizeof(stagerec::MessageVariant) * (m.variantCount + 1)));
    m.weightSum = 0.0f;
    if (m.variants == nullptr) {
        m.variantCount = 0;
        reader.CloseSection();
        return 1;
    }
    // BattleAlloc returns raw memory, so the entries are constructed in place. The loop runs to
    // variantCount inclusive to cover the spare entry as well.
    for (uint32_t j = 0; j <= m.variantCount; ++j) new (&m.variants[j]) stagerec::MessageVariant();
    for (uint32_t j = 0; j < m.variantCount; ++j) {
        // Variants sit ten rows apart, starting at row 10: variant 2 has its numbers in row 30,
        // its two lines in rows 31 and 32 and its word in row 33.
        const int b = int(10 + 10 * j);
        char text[64];
        if (!stagetext::ReadText(reader, b, text, 32)) {
            reader.CloseSection();
            return 0;
        }
        // sscanf leaves fields it can't read untouched, so a short list keeps these defaults:
        // zeros, and name 1.
        int a = 0, bv = 0, c = 0, d = 0, e = 1;
        std::sscanf(text, "%d,%d,%d,%d,%d", &a, &bv, &c, &d, &e);
        stagerec::MessageVariant& v = m.variants[j];
        // The sense is turned round: 1 in the file gives kind 0, and any other number, or a
        // missing one, gives kind 1.
        v.variantKind = a != 1 ? 1 : 0;
        v.numberA = uint16_t(bv);
        v.numberB = uint16_t(c);
        // 1000 is a marker and not a percentage. Such a variant gets weight 1.0 but stays out of
        // weightSum, while 25 gives 0.25 and is added to the sum.
        if (d == 1000) {
            v.weight = 1.0f;
        } else {
            v.weight = float(uint32_t(d)) * 0.01f;
            m.weightSum += v.weight;
        }
        // The unsigned comparison also catches negative numbers, so both ends of the range fall
        // back to name 1. That name may itself be missing when the list has fewer than two
        // entries, hence the second check below.
        if (uint32_t(e) > lastName) e = 1;
        // A list too short for the fallback name gives an empty prefix.
        const char* name = uint32_t(e) <= lastName && count != 0 ? names[e] : "";
        if (!stagetext::ReadText(reader, b + 1, text, 50)) {
            reader.CloseSection();
            return 0;
        }
        CopyCut(v.line1, sizeof v.line1, name, 15, text);
        // The second line is optional: a missing or empty row just leaves line2 empty, while a
        // missing first line fails the section. Its prefix is name 0, whichever name the first
        // line uses.
        if (stagetext::ReadText(reader, b + 2, text, 50) && text[0] != 0) {
            CopyCut(v.line2, sizeof v.line2, count != 0 ? names[0] : "", 15, text);
        } else {
            v.line2[0] = 0;
        }
        v.variantWord = reader.GetIntFromIdx(b + 3);
    }
    reader.CloseSection();
    return 1;
}

// The pilot's message variant: 2 without a message set, else the set's first word + 2. A set
// beyond the 32-entry variant table counts as none.
uint32_t MessageVariantOf(int32_t messageSet, const uint8_t* variants) {
    // Table entries are 8 bytes long and only the first four are used here: set 3 reads bytes 24
    // to 27, and a stored 1 gives variant 3. memcpy is used because a byte pointer need not be
    // aligned for a 32-bit read.
    if (messageSet < 0 || messageSet >= 32 || variants == nullptr) return 2;
    uint32_t first = 0;
    std::memcpy(&first, variants + 8 * messageSet, 4);
    return first + 2;
}

// Turns an id into a handle. An unknown id gives a default handle, so callers test the handle or
// the object behind it before using it.
SlgHandle FindUnit(SlgWorld& w, uint16_t id, bool wide) {
    SlgUnit* unit = w.FindUnitById(id, wide);
    return unit != nullptr ? unit->handle : SlgHandle{};
}

}  // namespace

// Runs one sub-step and stores the next one in unitState, which lives across calls. The phases
// don't run in numeric order: 14 and 15 lead to 0, then 1 to 5, 7 to 13 and finally 256. A return
// of 0 means both "go on" and "finished"; the end shows in unitState becoming null. A further call
// after that would create a new state and begin again.
uint32_t StageLoader::StepUnitPhase() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    if (unitState == nullptr) unitState = new UnitPhaseState;
    UnitPhaseState& u = *unitState;
    const uint32_t c = w.requestValues[2];
    // An empty path leaves the slot as it is. A model that fails to open only clears the present
    // flag, so a stage without its sky still loads.
    auto sky = [&](int slot, int path) {
        if (stagePaths[path][0] == 0) return;
        SlgWorld::SkyModel& placed = w.skyModels[size_t(slot)];
        placed.model = OpenModel(stagePaths[path].data());
        placed.present = placed.model.IsNull() ? 0 : 1;
        if (placed.present != 0 && w.backgroundScene != nullptr) {
            w.backgroundScene->AddObj(placed.model, true);
        }
    };
    switch (u.phase) {
        case 14:
            if (c != 0) sky(0, 14);
            u.phase = 15;
            return 0;
        case 15:
            if (c != 0) sky(2, 15);
            // The two branches exclude each other: a nonzero request value fills slots 0 and 2
            // across the two sky phases, while zero fills slot 1 alone, here.
            if (c == 0) sky(1, 16);
            u.phase = 0;
            return 0;
        case 0:
            // The layout model must be open before the first unit is placed, because PlaceAndSpawn
            // looks up frames in it. It stays open through the five sections until
            // ReadEndConditions closes it. The reader opened below is likewise shared by all five.
            u.unitLayoutModel = OpenModel(stagePaths[1].data());
            if (OpenTable(u.reader, w.stageFilePath) == 0) return kStageNoTable;
            u.phase = 1;
            return 0;
        case 1:
            return ReadUnitSection("AW_UNIT", s.unitCounts[0], s.unitDefinitionPath,
                                   stagePaths[2].data(), 2);
        case 2:
            return ReadUnitSection("EF_UNIT", s.unitCounts[1], stagePaths[3].data(),
                                   stagePaths[5].data(), 3);
        case 3:
            return ReadUnitSection("MF_UNIT", s.unitCounts[2], stagePaths[4].data(),
                                   stagePaths[6].data(), 4);
        case 4:
            return ReadUnitSection("LF_UNIT", s.unitCounts[3], stagePaths[7].data(),
                                   stagePaths[8].data(), 5);
        case 5:
            // This section leads to 7, since there is no phase 6 in the switch.
            return ReadUnitSection("MO_UNIT", s.unitCounts[4], stagePaths[9].data(),
                                   stagePaths[10].data(), 7);
        case 7:
            u.phase = 8;
            return ReadEndConditions();
        case 8:
            u.phase = 9;
            return ReadMeshes();
        case 9:
            w.BuildPathGraph();
            // ReadEndConditions reads from stageTable in phase 7, so the table can't be released
            // before this point.
            delete w.stageTable;
            w.stageTable = nullptr;
            u.phase = 10;
            return 0;
        case 10:
            // The cameras have to exist before phase 11, where ResetRunValues takes the starting
            // view from the active one. They also need the spawned units, one of which they may
            // aim at.
            MakeCameras();
            u.phase = 11;
            return 0;
        case 11:
            if (GetStageServices().createHudActor) GetStageServices().createHudActor(w);
            ResetRunValues();
            u.phase = 12;
            return 0;
        case 12:
            MakeStageFonts();
            u.phase = 13;
            return 0;
        case 13:
            MakeCountersAndBrackets();
            u.phase = 256;
            return 0;
        case 256:
            // Fills the history with 0.016, in seconds roughly one frame at 60 per second, so that
            // it holds plausible values before real frames have been timed.
            w.frameTimes.fill(0.016f);
            w.frameTimeIndex = 0;
            w.bonusCountA = 0;
            w.bonusCountB = 0;
            // On failure the state is kept and the phase stays 256. It is deleted only once the
            // cell map has been built.
            if (w.BuildCellMap() == 0) return kStageNoTable;
            delete unitState;
            unitState = nullptr;
            return 0;
        default:
            return 0;
    }
}

// Opens the section only while there is no cursor, which means on the first call for it; later
// calls carry on with the entry in progress. Because the section is opened before the count is
// looked at, a missing section is an error even for a count of zero. Moves to the next phase once
// ReadUnitEntry reports the last entry done.
uint32_t StageLoader::ReadUnitSection(const char* section, uint32_t count,
                                      const char* definitionPath, const char* pilotPath,
                                      uint32_t next) {
    UnitPhaseState& u = *unitState;
    if (unitCursor == nullptr && u.reader.OpenSection(section) == 0) return kStageNoSection;
    const uint32_t r = ReadUnitEntry(count, definitionPath, pilotPath);
    if (r == 0) return 0;
    if (r == kUnitSubDone) {
        u.phase = next;
        return 0;
    }
    return kStageUnitFailed;
}

// Advances one entry by one step per call: the unit definition, then the pilot definition, then
// placing and spawning. The heap cursor carries the row, the step and the half-filled records
// between calls. Returns 0 while there is more to do, kUnitSubDone after the last entry and
// kUnitSubFailed on an error.
uint32_t StageLoader::ReadUnitEntry(uint32_t count, const char* definitionPath,
                                    const char* pilotPath) {
    SlgWorld& w = *world;
    const CIdxRead& t = unitState->reader;
    if (unitCursor == nullptr) {
        if (count == 0) return kUnitSubDone;
        unitCursor = new UnitEntryCursor;
    }
    UnitEntryCursor& cur = *unitCursor;
    const int r = cur.row;
    char text[260];
    switch (cur.entryStep) {
        case 1: {
            if (!stagetext::ReadText(t, r, text, 16)) return kUnitSubFailed;
            cur.unit.unitId = stagetext::ParseHexCode(text);
            char section[8];
            if (!stagetext::ReadText(t, r + 1, section, 8)) return kUnitSubFailed;
            cur.unit.typeCode = stagetext::ParseHexCode(section);
            const uint32_t d =
                ReadUnitDefinition(definitionPath, section, w.stage.weaponPath, &cur.unit);
            // A result of 0 means the definition needs more calls, so the step stays at 1 and the
            // next call reads the same two rows again before going on. Any other value that isn't
            // kUnitSubDone is a failure. The pilot step below works the same way.
            if (d == kUnitSubDone) {
                cur.entryStep = 2;
            } else if (d != 0) {
                return kUnitSubFailed;
            }
            return 0;
        }
        case 2: {
            char section[8];
            if (!stagetext::ReadText(t, r + 2, section, 8)) return kUnitSubFailed;
            cur.pilot.pilotCode = stagetext::ParseHexCode(section);
            const uint32_t d =
                ReadPilotDefinition(pilotPath, section, &cur.pilot, w.hostRecord.pilotVariants);
            if (d == kUnitSubDone) {
                cur.entryStep = 3;
            } else if (d != 0) {
                return kUnitSubFailed;
            }
            return 0;
        }
        case 3:
            if (PlaceAndSpawn() != 0) return kUnitSubFailed;
            cur.entryStep = 4;
            break;
        default:
            break;
    }
    // Reached in the same call that spawned the unit, since step 3 breaks out of the switch
    // instead of returning.
    if (cur.entryStep == 4) {
        cur.row += 20;
        cur.entryStep = 1;
        // Entries take 20 rows. With a first row of 100 and a count of 3, the rows are 100, 120
        // and 140, and the section ends when the row reaches 160.
        if (uint32_t(cur.row) >= 20 * count + 100) {
            delete unitCursor;
            unitCursor = nullptr;
            return kUnitSubDone;
        }
    }
    return 0;
}

// Fills the rest of the unit and pilot records from rows r + 4 to r + 18 of the entry, then hands
// both to the spawner. Returns 0 on success. The definitions must already be in the records,
// because some rows here fall back to default values held there.
uint32_t StageLoader::PlaceAndSpawn() {
    SlgWorld& w = *world;
    const CIdxRead& t = unitState->reader;
    UnitEntryCursor& cur = *unitCursor;
    stagerec::UnitRecord& unit = cur.unit;
    const int r = cur.row;
    char text[260];
    Farhollow::CMObjMgr* objects = w.objectManager;

    D3DXMATRIX m = IdentityMatrix();
    // A usable name in row r + 4 takes the placement from that frame of the layout model. If the
    // frame isn't found, the identity matrix stays and the unit stands at the origin without an
    // error. Only a missing or null name leads to the 16 numbers in row r + 5.
    if (stagetext::ReadText(t, r + 4, text, 255) && !stagetext::IsNullName(text)) {
        if (objects != nullptr) {
            XMath::Matrix frame;
            const Model layout = unitState->unitLayoutModel;
            // The call answers the frame's index (0 is a frame), or kNoIndex with the matrix unset.
            const unsigned long index = objects->GetFrameIndex(layout, text);
            if (index != Farhollow::kNoIndex &&
                objects->GetFrameWorldMatrix(layout, index, frame) == index) {
                m = FromEngineMatrix(frame);
            }
        }
    } else {
        if (!stagetext::ReadText(t, r + 5, text, 255)) return kUnitSubFailed;
        float v[16] = {};
        std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", &v[0], &v[1],
                    &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11],
                    &v[12], &v[13], &v[14], &v[15]);
        std::memcpy(m.m, v, sizeof v);
    }
    // The fourth matrix row holds the translation. It is moved into position and cleared, so that
    // the matrix passed on no longer shifts the unit.
    const D3DXVECTOR3 position{m.m[3][0], m.m[3][1], m.m[3][2]};
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.0f;
    // Both pointers refer to locals of this call, so the spawner has to use the values before it
    // returns. Resetting the records after the spawn drops the pointers.
    unit.placementPosition = &position;
    unit.placementMatrix = &m;
    if (!stagetext::ReadText(t, r + 6, text, 255)) return kUnitSubFailed;
    std::sscanf(text, "%f,%f", &unit.placementValues[0], &unit.placementValues[1]);
    unit.placementWordA = unit.placementWordB = 0;
    unit.placementWordC = unit.placementWordD = 1;
    unit.placementFlagA = 1;

    unit.scoreValue = uint32_t(t.GetIntFromIdx(r + 7));
    // Zero in the table means "not given" and selects the default held in the record; the second
    // value follows the same rule. An explicit score of zero therefore can't be written in this
    // row.
    if (unit.scoreValue == 0) unit.scoreValue = unit.scoreValueDefault;
    unit.secondValue = uint32_t(t.GetIntFromIdx(r + 8));
    if (unit.secondValue == 0) unit.secondValue = unit.secondValueDefault;
    cur.pilot.entryWord = t.GetIntFromIdx(r + 9);

    unit.entryFlags = 0;
    if (!stagetext::ReadText(t, r + 10, text, 8)) return kUnitSubFailed;
    if (stagetext::ParseYesFlag(text) != 0) unit.entryFlags |= 0x1;
    if (!stagetext::ReadText(t, r + 14, text, 20)) return kUnitSubFailed;
    // %1d takes a single digit between commas. Digits missing from the text stay 0, which for the
    // inverted tests below sets the flag.
    int d[9] = {};
    std::sscanf(text, "%1d,%1d,%1d,%1d,%1d,%1d,%1d,%1d,%1d", &d[0], &d[1], &d[2], &d[3], &d[4],
                &d[5], &d[6], &d[7], &d[8]);
    if (d[0] != 0) unit.entryFlags |= 0x2;
    if (d[1] != 0) unit.entryFlags |= 0x4;
    // From here on a 0 digit sets the bit, unlike the first two. The fourth digit has three
    // outcomes: 0 sets 0x10 and 0x200, 2 sets only 0x200, and anything else sets neither. For
    // example, 0,0,1,2,1,1,1,0,1 adds 0x200 and 0x100, giving 0x300, and sets entryFlagD9 to 1.
    if (d[2] == 0) unit.entryFlags |= 0x8;
    if (d[3] == 0) unit.entryFlags |= 0x210;
    if (d[3] == 2) unit.entryFlags |= 0x200;
    if (d[4] == 0) unit.entryFlags |= 0x20;
    if (d[5] == 0) unit.entryFlags |= 0x40;
    if (d[6] == 0) unit.entryFlags |= 0x80;
    if (d[7] == 0) unit.entryFlags |= 0x100;
    unit.entryFlagD9 = d[8] != 0 ? 1 : 0;
    unit.scoreBonus = uint32_t(t.GetIntFromIdx(r + 15));
    if (!stagetext::ReadText(t, r + 16, text, 8)) return kUnitSubFailed;
    unit.entryFlagB = stagetext::ParseYesFlag(text);
    unit.entryValue = float(t.GetIntFromIdx(r + 17));

    if (!stagetext::ReadText(t, r + 18, text, 259)) return kUnitSubFailed;
    char path[261];
    (void)w.BuildDataPath(path, PathsRow(w, 21), text);
    {
        // The messages use a reader of their own, because the shared one must stay on the unit
        // section: rows r + 11 to r + 13 are still read from it below.
        CIdxRead messages;
        if (OpenTable(messages, path) == 0) return kUnitSubFailed;
        const uint32_t p = MessageVariantOf(cur.pilot.messageSet, w.hostRecord.pilotVariants);
        for (int i = 1; i < stagerec::kUnitMessages; ++i) {
            char section[32];
            // The variant is one hex digit and the message number two: variant 2 and message 10
            // give "MESSAGE20a". Numbering starts at 1, and a missing section is ignored, so the
            // unit still spawns.
            std::snprintf(section, sizeof section, "MESSAGE%01x%02x", p, unsigned(i));
            (void)ReadUnitMessage(messages, section, i, &unit);
        }
    }

    if (!stagetext::ReadText(t, r + 11, text, 16)) return kUnitSubFailed;
    unit.order = OrderFromText(text);
    unit.targetId = 0xFFFF;
    unit.waypoints.fill(D3DXVECTOR3{0.0f, 0.0f, 0.0f});
    unit.waypointCount = 0;
    if (unit.order != 0) {
        if (!stagetext::ReadText(t, r + 12, text, 255)) return kUnitSubFailed;
        // Text starting with "MU" is the id of a target unit. Anything else is read as up to eight
        // x coordinates, with the matching z coordinates in the next row.
        if (text[0] == 'M' && text[1] == 'U') {
            unit.targetId = stagetext::ParseHexCode(text);
        } else {
            float x[8], z[8];
            // Presets the coordinates to a value beyond the 999900 limit tested below, so that
            // entries not in the text can be told from real ones.
            for (int i = 0; i < 8; ++i) x[i] = z[i] = 999999.0f;
            std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f", &x[0], &x[1], &x[2], &x[3], &x[4],
                        &x[5], &x[6], &x[7]);
            if (stagetext::ReadText(t, r + 13, text, 255)) {
                std::sscanf(text, "%f,%f,%f,%f,%f,%f,%f,%f", &z[0], &z[1], &z[2], &z[3], &z[4],
                            &z[5], &z[6], &z[7]);
            }
            for (int i = 0; i < 8; ++i) {
                // The list ends at the first point with neither coordinate given. With x "100,200"
                // and z "50,60" the waypoints are (100, 0, 50) and (200, 0, 60), and the count is
                // 2.
                if (!(x[i] < 999900.0f || z[i] < 999900.0f)) break;
                unit.waypoints[i] = D3DXVECTOR3{x[i], 0.0f, z[i]};
                unit.waypointCount = uint32_t(i + 1);
            }
        }
    }

    // A spawnUnit service, if one is set, replaces the world's own factory. The result is ignored
    // on both paths, so a unit that can't be made doesn't stop the load.
    const auto& spawn = GetStageServices().spawnUnit;
    if (spawn) {
        (void)spawn(w, unit, cur.pilot);
    } else {
        // The unit factory takes the record's arrays and frees what no unit keeps.
        (void)w.SpawnUnit(&unit, &cur.pilot);
    }
    // The spawned unit took the record's arrays: the cursor keeps none of them, so neither the
    // next entry nor an abort from here on frees them again.
    cur.unit = stagerec::UnitRecord();
    cur.pilot = stagerec::PilotRecord();
    w.spawnCounter += 1;
    w.progressStep.fetch_add(1);
    // The zero timeout makes this a poll that never blocks. An abort is reported as a failed
    // entry, which ReadUnitSection turns into kStageUnitFailed.
    if (w.abortEvent != nullptr && WaitForSingleObject(w.abortEvent, 0) == WAIT_OBJECT_0) {
        return kUnitSubFailed;
    }
    return 0;
}

// Collects the end conditions as bits in endConditions and resolves the unit ids they name into
// handles. It must run after the five unit sections, since an id can only be found once its unit
// is in the world.
uint32_t StageLoader::ReadEndConditions() {
    SlgWorld& w = *world;
    const TableFile& t = *w.stageTable;
    char text[255];
    // Reads the eight rows after firstRow: for 201 these are 202 to 209, going to slots 0 to 7.
    // The first unreadable row ends the list, while an id without a unit only leaves its own slot
    // empty.
    auto units = [&](int firstRow, std::array<SlgHandle, 8>& out) {
        for (int k = 1; k <= 8; ++k) {
            if (!stagetext::ReadText(t, firstRow + k, text, 255)) break;
            const SlgHandle h = FindUnit(w, stagetext::ParseHexCode(text), false);
            if (h.index != 0 || h.serial != 0) out[k - 1] = h;
        }
    };
    w.endConditions = 0;
    if (ReadYes(t, 200) != 0) w.endConditions |= 0x01;
    w.destroyTargets.fill(SlgHandle{});
    if (ReadYes(t, 201) != 0) {
        w.endConditions |= 0x02;
        units(201, w.destroyTargets);
    }
    if (ReadYes(t, 210) != 0) w.endConditions |= 0x04;
    w.areaUnits.fill(SlgHandle{});
    if (ReadYes(t, 211) != 0) {
        w.endConditions |= 0x08;
        units(211, w.areaUnits);
    }
    if (ReadYes(t, 220) != 0) w.endConditions |= 0x10;
    // Bit 0x20 is set whatever the table says. Row 221 then adds 0x40 when it is present and isn't
    // "yes", and its unit list is read in either case.
    w.endConditions |= 0x20;
    w.protectedUnits.fill(SlgHandle{});
    if (stagetext::ReadText(t, 221, text, 255)) {
        if (stagetext::ParseYesFlag(text) == 0) w.endConditions |= 0x40;
        units(221, w.protectedUnits);
    }
    w.requiredKills = uint32_t(t.GetIntFromIdx(230));
    // A kill count of zero means that this condition isn't used.
    if (w.requiredKills != 0) w.endConditions |= 0x80;
    // No unit is placed after this point, so the layout model can go. The handle is cleared
    // afterwards so that nothing closes it a second time.
    if (w.objectManager != nullptr && !unitState->unitLayoutModel.IsNull()) {
        w.objectManager->CloseMObj(unitState->unitLayoutModel);
    }
    unitState->unitLayoutModel = {};
    t.CloseSection();
    return 0;
}

uint32_t StageLoader::ReadMeshes() {
    SlgWorld& w = *world;
    // The goal area is a quad mesh like the walls and is read first, through the same reader.
    w.goalArea.Clear();
    // LoadQuadMesh puts its result in walls, which is why the goal area is loaded there and then
    // moved out. A goal area that fails to load stays empty and isn't an error, unlike the walls.
    w.walls.Clear();
    if (!stagetext::IsNullName(stagePaths[12].data()) &&
        w.LoadQuadMesh(stagePaths[12].data()) == 1) {
        w.goalArea = std::move(w.walls);
    }
    // Clears what the move or a failed goal area load may have left, so that the wall mesh starts
    // empty.
    w.walls.Clear();
    if (!stagetext::IsNullName(stagePaths[11].data()) &&
        w.LoadQuadMesh(stagePaths[11].data()) != 1) {
        return 0xF51000D4;
    }
    if (stagetext::IsNullName(stagePaths[13].data())) return 0;
    // A footprint named "NULL" is skipped; any other must load.
    if (w.LoadFootprintMesh(stagePaths[13].data()) != 1) return 0xF51000D5;
    return 0;
}

// Chooses an object to look at, builds the follow and overview cameras, makes the follow camera
// active and selects the starting unit. The first member handle has priority as the target; the
// other choices apply only when it has no object.
void StageLoader::MakeCameras() {
    SlgWorld& w = *world;
    SlgObject* target = w.GetObject(w.memberHandles[0]);
    if (target == nullptr) {
        SlgObject* start = w.GetObject(w.FindFirstObject(4));
        if (start != nullptr && start->kind > 0x4F) {
            target = start;
        } else {
            // Walks the object chain up to chainTail or the first kind above 0x4F, looking for a
            // unit with type code 0x1000. If none turns up, the first object found is used, which
            // may be null.
            for (SlgObject* walk = start; walk != nullptr && walk != w.chainTail &&
                                          walk->kind <= 0x4F;
                 walk = walk->next) {
                if (IsUnitKind(walk->kind) && static_cast<SlgUnit*>(walk)->typeCode == 0x1000) {
                    target = walk;
                    break;
                }
            }
            if (target == nullptr) target = start;
        }
    }
    Vec3 eye{0, 0, 0};
    Vec3 aim{0, 200, -1000};
    // The kind is tested before the cast, because the target may be an object that isn't a unit.
    // In that case, or with no target, the preset aim point stays.
    if (target != nullptr && IsUnitKind(target->kind)) {
        const auto* unit = static_cast<SlgUnit*>(target);
        aim = unit->position;
    }
    delete w.followCamera;
    delete w.overviewCamera;
    w.followCamera = new SlgCamera(SlgCameraRecord{&w, &eye, &aim}, w.stage.mainFov);
    if (w.followCamera != nullptr) {
        w.followCamera->SetFollowHeading(1);
        w.followCamera->minDistance = 1.0f;
        w.followCamera->maxDistance = 130000.0f;
    }
    const Vec3 overviewEye{0, 80000, -30000};
    const Vec3 origin{0, 0, 0};
    w.overviewCamera = new SlgCamera(SlgCameraRecord{&w, &overviewEye, &origin}, w.stage.mainFov);
    if (w.overviewCamera != nullptr) {
        w.overviewCamera->PushEye(overviewEye);
        w.overviewCamera->PushTarget(origin);
        w.overviewCamera->minDistance = 10000.0f;
        w.overviewCamera->maxDistance = 130000.0f;
        w.overviewCamera->SetDistance(119999.0f);
        w.overviewCamera->SetPitch(1.0995574f);
        w.overviewCamera->SetFollowHeading(0);
    }
    w.overviewActive = 0;
    w.activeCamera = w.followCamera;
    // -1 means there is no player unit. The escort unit is then selected instead, unless its id is
    // 0xFFFF, and without switching the target view. An id that leads to no object selects
    // nothing.
    if (w.playerUnitId == -1) {
        if (w.stage.escortUnitId != 0xFFFF) {
            const SlgHandle h = FindUnit(w, w.stage.escortUnitId, true);
            if (w.GetObject(h) != nullptr) w.SelectUnit(h.index, h.serial, 0, 0);
        }
    } else {
        const SlgHandle h = FindUnit(w, uint16_t(w.playerUnitId), true);
        if (w.GetObject(h) != nullptr) {
            w.SelectUnit(h.index, h.serial, 1, 0);
            (void)w.ToggleTargetView(1);
        }
    }
}

// Sets the run-time values the battle starts with. It has to follow the spawning of the units,
// whose counts it copies, and MakeCameras, whose active camera supplies the view.
void StageLoader::ResetRunValues() {
    SlgWorld& w = *world;
    w.ending = 0;
    w.released = 0;
    w.paused = 0;
    w.timeRunning = 1;
    w.frameRateOk = 1;
    w.pendingPoint = D3DXVECTOR3{0, 0, 0};
    w.pendingPointSet = 0;
    w.demoRunning = 0;
    w.battleHeld = 1;
    // The first frame picks with the mouse and places markers before its camera update runs:
    // it starts from the view the active camera has now.
    if (w.activeCamera != nullptr) w.viewMatrix = *w.activeCamera->Update(0.0f);
    w.cameraMatrix = IdentityMatrix();
    w.mouseViewDir = D3DXVECTOR3{0, 1, 0};
    w.viewProjMatrix = IdentityMatrix();
    w.result.kindTallyCount = kKindTallies;
    auto& tallies = w.result.tallies;
    for (int i = 0; i < kKindTallies; ++i) {
        // Kinds beyond the end of kindCounts get 0, so the whole tally range is filled even when
        // the two sizes differ.
        tallies.spawnedByKind[i] = i < int(w.kindCounts.size()) ? w.kindCounts[i] : 0;
    }
    tallies.lostByKind.fill(0);
    tallies.killsByKind.fill(0);
    tallies.damageScoreByKind.fill(0);
    tallies.killScoreByKind.fill(0);
    tallies.totalScoreByKind.fill(0);
}

}  // namespace kivo::game
