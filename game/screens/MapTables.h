// The data of the map screen, read from its two tables without any window or device: the MAP
// table (floors of a chapter's map, icon pictures per state, icon positions and pop-ups per room)
// and a chapter's event table (for each room at most one event whose conditions hold now).
//
// Both tables are outside input. Malformed entries never fail the whole read: a floor section
// without BASE keeps an empty picture, a point list stops at its first malformed point, and an
// event whose TIME or EX entry cannot be read is not offered. Variables that the provider does
// not answer read as 0 (so an ON test fails and an OFF test holds).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/table/IdxRead.h"
#include "game/core/GameState.h"
#include "game/script/ScriptValue.h"

namespace kivo::game {

constexpr int kMapCharacters = 7;

struct MapPoint {
    int32_t x = 0, y = 0;
    bool operator==(const MapPoint&) const = default;
};

struct MapFloor {
    int32_t id = 0;
    std::string picture;                  // the button-set picture, relative to the map folder
    std::vector<std::string> lines{3};    // "COM_1".."COM_3"
};

struct MapEvent {
    int32_t room = 0;
    int32_t scenario = 0;
    uint32_t doneVariable = 0;
    int32_t speaker = 0;
    int32_t face = 0;
    std::vector<std::string> lines{3};
    std::vector<int8_t> icons = std::vector<int8_t>(kMapCharacters, 0);  // states 0..5
};

// Key of an icon picture: character index << 16 | icon state.
constexpr uint32_t IconKey(int character, int state) {
    return static_cast<uint32_t>(character) << 16 | static_cast<uint32_t>(state);
}
// Key of a room's point list: room id << 16 | number of icons.
constexpr uint32_t PositionKey(int32_t room, int count) {
    return static_cast<uint32_t>(room) << 16 | static_cast<uint32_t>(count);
}

struct MapLayout {
    std::string picturePath;                     // "PATH" of section MAP, as written
    std::vector<MapFloor> floors;                // ascending by id, unique
    std::map<uint32_t, std::string> iconNames;   // IconKey -> file name in the map folder
    std::map<uint32_t, std::vector<MapPoint>> positions;
    std::map<int32_t, std::string> popups;       // room id -> pop-up picture
};

// What the event conditions are tested against.
struct MapConditions {
    VariableProvider* variables = nullptr;       // may be null: every variable reads 0
    uint32_t minuteOfDay = 0;
    const std::vector<HeroineParam>* heroines = nullptr;
};

struct MapEvents {
    int32_t music = 0;        // COMMON/BGM
    int32_t emptyScenario = 0;  // COMMON/ON_EMPTY
    std::map<int32_t, MapEvent> byRoom;
};

// Floors, icons, positions and pop-ups of chapter's map section. An empty layout when the
// table has no MAP section or no map for the chapter.
MapLayout ReadMapLayout(const CIdxRead& table, int chapter);

// The events of an opened event table; an empty set (music 0, ON_EMPTY 0) when the table is not
// open.
MapEvents ReadMapEvents(const CIdxRead& table, const MapConditions& conditions);

// "(x,y),(x,y)..." as the MAP table writes point lists: one separator, x, one separator, y, one
// separator, then one character between points. Stops at the first point that cannot be read.
std::vector<MapPoint> ParsePointList(const char* text);

struct TimeSpan {
    int start = 0, end = 0;  // minutes since midnight as written (h * 60 + m)
};
// "h1:m1-h2:m2" (four numbers, each followed by one separator). Nothing when a number is missing.
std::optional<TimeSpan> ParseTimeWindow(const char* text);
// start <= t < end, or across midnight (end < start) t >= start or t < end.
bool InTimeWindow(const TimeSpan& window, uint32_t minute);

// "%x,%1d,%d": variable, operator 0..5 (== != <= >= < >), value compared as signed 32-bit.
// False when the text cannot be read or the operator is another number.
bool HoldsExTest(const char* text, VariableProvider* variables);

// The shown state of character (0..6) for the table value: 5 takes it from heroine
// character - 1 (word 3: >= 2 gives 1, < 0 gives 3, else 2); values outside 0..5, 5 for
// character 0 and 5 for a heroine the play state lacks give 0 (nothing shown).
int8_t IconState(int character, int value, const std::vector<HeroineParam>* heroines);

}  // namespace kivo::game
