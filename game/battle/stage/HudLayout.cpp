/*
 * Loads the HUD's file paths and a few numbers from a sectioned table into fixed-size slots, then
 * serves them by section and row number. The constructor gives each section its own run of the
 * shared slot array, sized by compile-time row lists, and then reads the sections in enum order.
 * That order matters, since the boss marker paths are built on directories stored by the first
 * section. Trail textures and the counted indicator paths go into arrays of their own. The path
 * lookups answer an empty string for a row or index they do not know.
 */
#include "game/battle/stage/HudLayout.h"

#include <cstring>
#include <initializer_list>

#include "engine/base/table/IdxRead.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

namespace {

// The longest list, kShortCutRows, has 89 rows. The lists are constexpr, so one that outgrew this
// limit would fail to compile rather than write past the array.
constexpr int kMaxRows = 96;

// A section's path rows in reading order, built from inclusive ranges.
struct RowList {
    int16_t rows[kMaxRows] = {};
    int count = 0;
    // The ranges are laid end to end: {10, 13}, {20, 27} gives 12 rows, with row 20 at position 4.
    // A row's position here is also the position of its slot within the section.
    constexpr RowList(std::initializer_list<std::pair<int, int>> ranges) {
        for (const auto& r : ranges) {
            for (int row = r.first; row <= r.second; ++row) rows[count++] = int16_t(row);
        }
    }
};

// Entry s belongs to HudSection(s), and kSectionRows below follows the same order, so a new
// section needs its entry at the same place in the enum and both arrays.
constexpr const char* kSectionNames[kHudSections] = {
    "Paths",  "Radar",    "Console",    "MachineInfo", "MapInfo", "ShortCut",   "RMenu",
    "Cursor", "UnitStatus", "TimeFont", "SLGTexture",  "Message", "BossMarker", "Font",
    "Indicator"};

constexpr RowList kPathsRows{{10, 13}, {20, 27}};
constexpr RowList kRadarRows{{2, 8}, {12, 18}};
constexpr RowList kConsoleRows{{2, 30}};
constexpr RowList kMachineInfoRows{{2, 4}, {100, 107}, {8, 13}, {20, 50}};
constexpr RowList kMapInfoRows{{2, 9}};
constexpr RowList kShortCutRows{{10, 17}, {20, 27}, {30, 37}, {2, 4},     {8, 8},
                                {5, 7},   {9, 9},   {100, 103}, {110, 113}, {120, 123},
                                {130, 133}, {500, 540}};
// Row 2 is the menu's own table file name, kept as text.
constexpr RowList kRMenuRows{{5, 6}, {10, 59}, {2, 2}};
constexpr RowList kCursorRows{{10, 19}};
constexpr RowList kUnitStatusRows{{10, 23}};
constexpr RowList kTimeFontRows{{5, 6}, {10, 19}};
// Used for SLGTexture, whose rows are picked out one by one in ReadSection.
constexpr RowList kNoRows{};
// The slot after row 5 (a row 6) is never read and stays empty.
constexpr RowList kMessageRows{{5, 8}};
constexpr RowList kBossMarkerRows{{2, 2}, {10, 13}, {3, 3}};
constexpr RowList kFontRows{{2, 11}};
constexpr RowList kIndicatorFixedRows{{10, 10}, {20, 22}, {30, 32}, {40, 42}, {50, 52}, {60, 62}};

constexpr const RowList* kSectionRows[kHudSections] = {
    &kPathsRows,      &kRadarRows,      &kConsoleRows,  &kMachineInfoRows, &kMapInfoRows,
    &kShortCutRows,   &kRMenuRows,      &kCursorRows,   &kUnitStatusRows,  &kTimeFontRows,
    &kNoRows,         &kMessageRows,    &kBossMarkerRows, &kFontRows,      &kIndicatorFixedRows};

constexpr int kTextCapacity = 260;  // a text of 260 characters or more counts as missing

}  // namespace

HudLayout::HudLayout(SlgWorld* owner, const char* path) : world(owner) {
    int used = 0;
    for (int s = 0; s < kHudSections; ++s) {
        // Each section starts where the one before ended: Paths takes slots 0 to 11, Radar 12 to
        // 25, Console starts at 26. This is done before the table is opened, so lookups have their
        // row lists even when opening fails.
        sections_[s].slots = &slots_[used];
        sections_[s].rows = kSectionRows[s]->rows;
        sections_[s].count = kSectionRows[s]->count;
        used += kSectionRows[s]->count;
    }
    CIdxRead table;
    if (OpenTable(table, path) == 0) return;
    for (int s = 0; s < kHudSections; ++s) {
        // A section that cannot be opened ends the whole load; the sections after it stay unread.
        if (table.OpenSection(kSectionNames[s]) == 0) break;
        ReadSection(table, HudSection(s));
        table.CloseSection();
    }
}

// The array was taken with BattleAlloc in ReadSection, so it has to go back through BattleFree.
HudLayout::~HudLayout() { BattleFree(trailTextureValues); }

void HudLayout::ReadPath(const CIdxRead& table, const char* subdirectory, char* slot,
                         int row) const {
    char text[kTextCapacity];
    if (!stagetext::ReadText(table, row, text, sizeof text)) {
        slot[0] = 0;
        return;
    }
    // Larger than a slot, so that a path too long for the slot can be built and then recognised by
    // its length.
    char joined[kHudPathLength * 3];
    stagetext::JoinText(joined, sizeof joined, world->dataRoot, subdirectory, text);
    // A path that cannot fit its slot leaves the slot empty rather than naming another file.
    if (std::strlen(joined) >= size_t(kHudPathLength)) {
        slot[0] = 0;
        return;
    }
    std::memcpy(slot, joined, std::strlen(joined) + 1);
}

void HudLayout::ReadSection(const CIdxRead& table, HudSection section) {
    SectionSlots& s = sections_[int(section)];
    char paths11[kHudPathLength];
    char paths12[kHudPathLength];
    switch (section) {
        case HudSection::Paths:
            // These rows are stored as they stand in the table, without the data root, because
            // ReadPath puts the root in front when they serve as subdirectories.
            for (int i = 0; i < s.count; ++i) {
                stagetext::ReadText(table, s.rows[i], s.slots[i], kTextCapacity);
            }
            return;
        case HudSection::BossMarker:
            // Row 3 is joined to the directory in Paths row 12, the other rows to the one in Paths
            // row 11. Paths must therefore have been read already.
            stagetext::CopyText(paths11, sizeof paths11, Path(HudSection::Paths, 11));
            stagetext::CopyText(paths12, sizeof paths12, Path(HudSection::Paths, 12));
            for (int i = 0; i < s.count; ++i) {
                ReadPath(table, s.rows[i] == 3 ? paths12 : paths11, s.slots[i], s.rows[i]);
            }
            return;
        default:
            break;
    }
    // Row 1 holds the directory that the section's other paths are joined to, so it is read before
    // them.
    stagetext::ReadText(table, 1, s.subdirectory, kTextCapacity);
    for (int i = 0; i < s.count; ++i) {
        const int row = s.rows[i];
        if (section == HudSection::RMenu && row == 2) {
            stagetext::ReadText(table, row, s.slots[i], kTextCapacity);
        } else if (section == HudSection::Message && row == 6) {
            s.slots[i][0] = 0;
        } else {
            ReadPath(table, s.subdirectory, s.slots[i], row);
        }
    }
    if (section == HudSection::SlgTexture) {
        textureValueA = uint32_t(table.GetIntFromIdx(10));
        textureValueB = uint32_t(table.GetIntFromIdx(11));
        trailTextureCount = uint32_t(table.GetIntFromIdx(12));
        // Room for nine pairs and the closing pair; rows beyond stay unread.
        const uint32_t pairs =
            trailTextureCount < kTrailTexturePairs - 1 ? trailTextureCount : kTrailTexturePairs - 1;
        // With a count of 3, pairs 0 to 2 come from rows 20 to 22 and 30 to 32, their values from
        // rows 100 to 102, and the closing pair from rows 4 and 5 lands at index 3.
        for (uint32_t i = 0; i < pairs; ++i) {
            ReadPath(table, s.subdirectory, trailPairs_[i][0], int(20 + i));
            ReadPath(table, s.subdirectory, trailPairs_[i][1], int(30 + i));
        }
        ReadPath(table, s.subdirectory, trailPairs_[pairs][0], 4);
        ReadPath(table, s.subdirectory, trailPairs_[pairs][1], 5);
        trailTextureValues = static_cast<int32_t*>(BattleAlloc(sizeof(int32_t) * (pairs + 1)));
        if (trailTextureValues != nullptr) {
            for (uint32_t i = 0; i < pairs; ++i) {
                trailTextureValues[i] = table.GetIntFromIdx(int(100 + i));
            }
        }
        // The stored count is the limited one and leaves out the closing pair, which therefore
        // sits at index trailTextureCount.
        trailTextureCount = pairs;
    } else if (section == HudSection::Indicator) {
        const int32_t m = table.GetIntFromIdx(100);
        // The sign is tested before the cast, as a negative count would otherwise become a huge
        // unsigned one.
        indicatorCount = m < 0 ? 0 : (m > kIndicatorRows ? kIndicatorRows : uint32_t(m));
        for (uint32_t j = 0; j < indicatorCount; ++j) {
            for (int l = 0; l < 3; ++l) {
                // Each indicator takes a block of ten rows, of which the first three are read:
                // list 1 of indicator 2 comes from row 131.
                ReadPath(table, s.subdirectory, indicators_[l][j], int(110 + l + 10 * j));
            }
        }
    }
}

// The result points into this object's slots, so it must not be used after the layout is
// destroyed.
const char* HudLayout::Path(HudSection section, int row) const {
    const SectionSlots& s = sections_[int(section)];
    for (int i = 0; i < s.count; ++i) {
        if (s.rows[i] == row) return s.slots[i];
    }
    return "";
}

bool HudLayout::FindSection(const char* sectionName, HudSection* section) {
    if (sectionName == nullptr) return false;
    for (int s = 0; s < kHudSections; ++s) {
        if (std::strcmp(kSectionNames[s], sectionName) == 0) {
            *section = HudSection(s);
            return true;
        }
    }
    return false;
}

// FindSection sets the section only when it finds the name, so the variable is read only after a
// true result.
const char* HudLayout::Path(const char* sectionName, int row) const {
    HudSection section;
    return FindSection(sectionName, &section) ? Path(section, row) : "";
}

const char* HudLayout::Subdirectory(HudSection section) const {
    return sections_[int(section)].subdirectory;
}

const char* HudLayout::TrailTexture(int pair, int which) const {
    if (pair < 0 || pair >= kTrailTexturePairs || which < 0 || which > 1) return "";
    return trailPairs_[pair][which];
}

// The index is checked against the array's capacity, not against indicatorCount; callers that want
// only loaded entries must stop at that count themselves.
const char* HudLayout::IndicatorPath(int list, int j) const {
    if (list < 0 || list > 2 || j < 0 || j >= kIndicatorRows) return "";
    return indicators_[list][j];
}

}  // namespace kivo::game
