// HudLayout: every picture, font image, cursor and small table file the battle's display loads,
// named in one table file (the 32- or 16-bit colour version) and kept as ready paths: data root
// + the section's subdirectory + the row's text. Built once per stage by the stage loader from
// the battle heap and deleted with the stage.
//
// The constructor never fails: a missing file leaves every slot empty, a missing section stops
// the reading there (that and every later section stay empty), a missing row or a text of 260
// characters or more leaves its slot empty. Users treat an empty slot as no picture.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgObject.h"

class CIdxRead;

namespace kivo::game {

class SlgWorld;

// The sections in reading order.
enum class HudSection : uint8_t {
    Paths,
    Radar,
    Console,
    MachineInfo,
    MapInfo,
    ShortCut,
    RMenu,
    Cursor,
    UnitStatus,
    TimeFont,
    SlgTexture,
    Message,
    BossMarker,
    Font,
    Indicator,
};
constexpr int kHudSections = 15;
constexpr int kHudPathLength = 261;  // 260 characters and the terminator
constexpr int kTrailTexturePairs = 10;  // so at most 9 pairs plus the closing pair of rows 4, 5
constexpr int kIndicatorRows = 6;

class HudLayout : public PoolObject {
  public:
    HudLayout(SlgWorld* world, const char* path);
    ~HudLayout() override;

    // The slot of a section's row as the file names it; the empty text for a row the section
    // has no slot for. "Paths" rows hold the subdirectory texts as read, "RMenu" row 2 the name
    // of the order menu's table file.
    [[nodiscard]] const char* Path(HudSection section, int row) const;
    // The section's subdirectory row (row 1) as read; empty for "Paths" and "BossMarker".
    [[nodiscard]] const char* Subdirectory(HudSection section) const;
    // "SLGTexture" pair i (0 .. trailTextureCount; pair trailTextureCount holds rows 4 and 5).
    [[nodiscard]] const char* TrailTexture(int pair, int which) const;
    // "Indicator" list l (0..2) entry j (rows 110 + l + 10 j).
    [[nodiscard]] const char* IndicatorPath(int list, int j) const;

    SlgWorld* world = nullptr;
    uint32_t textureValueA = 0;     // "SLGTexture" row 10
    uint32_t textureValueB = 0;     // row 11
    uint32_t trailTextureCount = 0;  // row 12, at most kTrailTexturePairs - 1 used
    int32_t* trailTextureValues = nullptr;  // rows 100 .., battle heap; null until read
    uint32_t indicatorCount = 0;     // row 100, at most kIndicatorRows used

  private:
    void ReadSection(const CIdxRead& table, HudSection section);
    void ReadPath(const CIdxRead& table, const char* subdirectory, char* slot, int row) const;

    struct SectionSlots {
        char subdirectory[kHudPathLength] = {};
        char (*slots)[kHudPathLength] = nullptr;  // into slots_
        const int16_t* rows = nullptr;
        int count = 0;
    };
    SectionSlots sections_[kHudSections];
    char slots_[420][kHudPathLength] = {};
    char trailPairs_[kTrailTexturePairs][2][kHudPathLength] = {};
    char indicators_[3][kIndicatorRows][kHudPathLength] = {};
};

}  // namespace kivo::game
