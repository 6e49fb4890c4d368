/*
 * Turns the two map tables into plain structures. A text cursor reads numbers out of entries, and
 * small parsers built on it handle point lists, time windows and variable tests. ReadMapLayout
 * walks the MAP table from chapter to floors to rooms, while ReadMapEvents goes through the event
 * sections in name order and keeps the first one offered for each room. A table has one open
 * section at a time and lookups read from it, so lists are copied out before another section is
 * opened.
 */
#include "game/screens/MapTables.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>

namespace kivo::game {

namespace {

// A small cursor over table text; every read leaves the position after what it took.
struct TextCursor {
    const char* p;
    bool AtEnd() const { return *p == '\0'; }
    // Fails at the terminating zero without moving, so the cursor never leaves the string.
    bool Skip() {
        if (AtEnd()) return false;
        ++p;
        return true;
    }
    bool Literal(char c) {
        if (*p != c) return false;
        ++p;
        return true;
    }
    void SkipSpace() {
        while (*p == ' ' || *p == '\t') ++p;
    }
    // Optional sign and at least one decimal digit; saturates at the 32-bit range.
    bool Decimal(int32_t& out, int maxDigits = 10) {
        bool negative = false;
        // The sign is consumed even when no digit follows, so after a failure the cursor may stand
        // behind it.
        if (*p == '-' || *p == '+') negative = *p++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        int64_t v = 0;
        // Digits beyond maxDigits stay in the text for the next read. The bound on v keeps the
        // 64-bit sum from overflowing before it is clamped.
        for (int n = 0; n < maxDigits && std::isdigit(static_cast<unsigned char>(*p)); ++n, ++p)
            if (v < (int64_t{1} << 32)) v = v * 10 + (*p - '0');
        if (negative) v = -v;
        out = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        return true;
    }
    // At least one hexadecimal digit after an optional "0x"; wraps to 32 bits like the ids do.
    bool Hex(uint32_t& out) {
        // The prefix is taken only if a digit follows it; otherwise "0xg" reads as 0 and stops at
        // the x.
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
            p += 2;
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
        uint32_t v = 0;
        for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
            const int c = std::tolower(static_cast<unsigned char>(*p));
            // Higher digits are shifted out: "123456789" gives 0x23456789.
            v = v << 4 | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        out = v;
        return true;
    }
};

uint32_t HexId(const char* text) {
    uint32_t id = 0;
    if (text) {
        TextCursor c{text};
        c.SkipSpace();
        // On a failed read id stays 0, so a null text and one that is not hexadecimal give the
        // same result.
        c.Hex(id);
    }
    return id;
}

uint32_t ReadVariable(VariableProvider* variables, uint32_t id) {
    if (!variables) return 0;
    // The provider hands over an object that must be deleted, hence the unique_ptr.
    const std::unique_ptr<ScriptVariable> v(variables->GetVariable(id));
    return v ? v->Get() : 0;
}

std::string KeyName(const char* format, int n) {
    char name[32];
    std::snprintf(name, sizeof name, format, n);
    return name;
}

std::string TextOf(const CIdxRead& table, const char* key) {
    const char* s = table.GetStrFromKey(key);
    return s ? s : "";
}

// The result has three elements even when keys are missing; those lines are empty.
std::vector<std::string> ThreeLines(const CIdxRead& table) {
    std::vector<std::string> lines(3);
    for (int i = 0; i < 3; ++i) lines[i] = TextOf(table, KeyName("COM_%d", i + 1).c_str());
    return lines;
}

// The numeric entries of the open section in stored order.
std::vector<std::pair<int, std::string>> NumericEntries(const CIdxRead& table) {
    // Values are copied, so callers can open other sections of the same table while they walk the
    // list.
    std::vector<std::pair<int, std::string>> out;
    for (unsigned i = 0;; ++i) {
        int n = -1;
        const char* value = table.EnumIndexes(i, n);
        if (!value) break;
        out.emplace_back(n, value);
    }
    return out;
}

// Every variable named by key format from 1 upwards must be non-zero (want) or zero (!want).
bool AllVariables(const CIdxRead& table, const char* format, bool want, VariableProvider* vars) {
    // Counting ends at the first missing number: with ON_01 and ON_03 but no ON_02, ON_03 is not
    // tested. No key at all counts as met.
    for (int n = 1;; ++n) {
        const char* id = table.GetStrFromKey(KeyName(format, n).c_str());
        if (!id) return true;
        if ((ReadVariable(vars, HexId(id)) != 0) != want) return false;
    }
}

// Every test must pass. A missing TIME entry gives no window and so rejects the event, while
// missing ON, OFF and EX entries demand nothing.
bool Offered(const CIdxRead& table, uint32_t doneVariable, const MapConditions& c) {
    if (table.GetIntFromKey("ONCE") != 0 && ReadVariable(c.variables, doneVariable) != 0)
        return false;
    const auto window = ParseTimeWindow(table.GetStrFromKey("TIME"));
    if (!window || !InTimeWindow(*window, c.minuteOfDay)) return false;
    if (!AllVariables(table, "ON_%02d", true, c.variables) ||
        !AllVariables(table, "PASS_ON_%02d", true, c.variables) ||
        !AllVariables(table, "OFF_%02d", false, c.variables) ||
        !AllVariables(table, "PASS_OFF_%02d", false, c.variables))
        return false;
    for (int n = 1;; ++n) {
        const char* ex = table.GetStrFromKey(KeyName("EX_%02d", n).c_str());
        if (!ex) return true;
        if (!HoldsExTest(ex, c.variables)) return false;
    }
}

}  // namespace

std::vector<MapPoint> ParsePointList(const char* text) {
    std::vector<MapPoint> points;
    if (!text) return points;
    TextCursor c{text};
    while (!c.AtEnd()) {
        MapPoint pt;
        // The separators are skipped without being checked, but each must be there:
        // "(10,20),(30,40" yields only the point 10,20, as the second lacks its closing character.
        if (!c.Skip() || !c.Decimal(pt.x) || !c.Skip() || !c.Decimal(pt.y) || !c.Skip()) break;
        points.push_back(pt);
        c.Skip();  // the character between two points
    }
    return points;
}

// For example "9:30-18:00" gives 570 and 1080.
std::optional<TimeSpan> ParseTimeWindow(const char* text) {
    if (!text) return std::nullopt;
    TextCursor c{text};
    int32_t v[4];
    for (int i = 0; i < 4; ++i) {
        if (!c.Decimal(v[i])) return std::nullopt;
        // Only the last number may end the text.
        if (!c.Skip() && i < 3) return std::nullopt;
    }
    // Out-of-range hours or minutes are kept as written: such a window is simply never or
    // always met, as the comparison says. Clamp only so that the product cannot overflow.
    auto minutes = [](int32_t h, int32_t m) {
        const int64_t t = int64_t{h} * 60 + m;
        return static_cast<int>(t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? INT32_MAX : t);
    };
    return TimeSpan{minutes(v[0], v[1]), minutes(v[2], v[3])};
}

bool InTimeWindow(const TimeSpan& w, uint32_t minute) {
    // Widened so that a negative start or end compares correctly with the unsigned minute. Equal
    // start and end is never met; 1320 to 360 holds at 1380 and at 100 but not at 720.
    const int64_t t = minute;
    if (w.end >= w.start) return w.start <= t && t < w.end;
    return t >= w.start || t < w.end;
}

// For example "10,3,5" holds when variable 0x10 is at least 5. Text after the value is ignored,
// but a space before a comma makes the test fail.
bool HoldsExTest(const char* text, VariableProvider* variables) {
    if (!text) return false;
    TextCursor c{text};
    uint32_t id = 0;
    int32_t op = 0, value = 0;
    c.SkipSpace();
    if (!c.Hex(id) || !c.Literal(',')) return false;
    c.SkipSpace();
    // One digit only, so an operator such as 12 leaves the 2 where the comma must be and the test
    // is false.
    if (!c.Decimal(op, 1) || !c.Literal(',')) return false;
    c.SkipSpace();
    if (!c.Decimal(value)) return false;
    const auto v = static_cast<int32_t>(ReadVariable(variables, id));
    switch (op) {
        case 0: return v == value;
        case 1: return v != value;
        case 2: return v <= value;
        case 3: return v >= value;
        case 4: return v < value;
        case 5: return v > value;
        default: return false;
    }
}

int8_t IconState(int character, int value, const std::vector<HeroineParam>* heroines) {
    if (value < 0 || value > 5) return 0;
    if (value != 5) return static_cast<int8_t>(value);
    // Character 0 has no heroine, so character 3 looks at entry 2. Word 3 is read as signed:
    // 0xFFFFFFFF is -1 and gives state 3.
    const int heroine = character - 1;
    if (heroine < 0 || !heroines || static_cast<size_t>(heroine) >= heroines->size()) return 0;
    const auto mood = static_cast<int32_t>((*heroines)[static_cast<size_t>(heroine)].words[3]);
    return mood >= 2 ? 1 : mood < 0 ? 3 : 2;
}

MapLayout ReadMapLayout(const CIdxRead& table, int chapter) {
    MapLayout layout;
    if (!table.OpenSection("MAP")) return layout;
    layout.picturePath = TextOf(table, "PATH");
    std::string mapSection;
    // If the chapter is listed more than once, the last entry wins.
    for (const auto& [n, name] : NumericEntries(table))
        if (n == chapter) mapSection = name;

    if (table.OpenSection("ICON")) {
        const auto groups = NumericEntries(table);
        // The state is the group's position in the list, not its number: the third entry is state
        // 2 even if it is numbered 7. A group that does not open still uses up its position.
        // Character 3 in state 2 gets the key 0x30002.
        for (size_t state = 0; state < groups.size(); ++state) {
            if (!table.OpenSection(groups[state].second.c_str())) continue;
            for (const auto& [character, name] : NumericEntries(table))
                if (character >= 0 && character < kMapCharacters)
                    layout.iconNames[IconKey(character, static_cast<int>(state))] = name;
        }
    }

    // The path and icon names are already read by now, so a chapter without a usable map section
    // still returns them, with no floors.
    if (mapSection.empty() || !table.OpenSection(mapSection.c_str())) return layout;
    // Collected in a map so that the floors come out unique and ascending by id, whatever their
    // order in the table.
    std::map<int32_t, MapFloor> floors;
    std::vector<std::pair<int, std::string>> floorSections;
    for (const auto& [id, name] : NumericEntries(table)) {
        floorSections.emplace_back(id, name);
        floors[id].id = id;  // a later entry with the same id replaces the earlier one
    }
    for (const auto& [id, name] : floorSections) {
        MapFloor& floor = floors[id];
        // Cleared first, so a repeated id whose section does not open keeps no picture from the
        // earlier entry.
        floor.picture.clear();
        if (!table.OpenSection(name.c_str())) continue;
        floor.picture = TextOf(table, "BASE");
        floor.lines = ThreeLines(table);
        for (const auto& [room, roomSection] : NumericEntries(table)) {
            if (!table.OpenSection(roomSection.c_str())) {
                // Each round ends with the floor's section open again, whether or not the room's
                // section could be opened.
                table.OpenSection(name.c_str());
                continue;
            }
            // Here the entry number is the count of icons, so a room has a separate point list for
            // each number of characters present.
            for (const auto& [count, points] : NumericEntries(table))
                layout.positions[PositionKey(room, count)] = ParsePointList(points.c_str());
            if (const char* popup = table.GetStrFromKey("POPUP")) layout.popups[room] = popup;
            table.OpenSection(name.c_str());
        }
    }
    for (auto& [id, floor] : floors) layout.floors.push_back(std::move(floor));
    return layout;
}

MapEvents ReadMapEvents(const CIdxRead& table, const MapConditions& conditions) {
    MapEvents out;
    if (table.OpenSection("COMMON")) {
        out.music = table.GetIntFromKey("BGM");
        out.emptyScenario = table.GetIntFromKey("ON_EMPTY");
    }
    // std::string orders its bytes as unsigned char, as the names must be compared.
    std::set<std::string> names;
    // All names are gathered before any section is opened. The set also drops duplicates and fixes
    // the order in which events compete for a room.
    for (unsigned i = 0; const char* name = table.EnumSections(i); ++i) names.insert(name);
    names.erase("COMMON");

    for (const std::string& name : names) {
        if (!table.OpenSection(name.c_str())) continue;
        const int32_t room = table.GetIntFromKey("ROOM");
        const uint32_t done = HexId(name.c_str());
        // If sections "10" and "20" both name room 5, "10" gets it when its conditions hold;
        // otherwise "20" is tried.
        if (out.byRoom.count(room) || !Offered(table, done, conditions)) continue;
        MapEvent e;
        e.room = room;
        e.scenario = table.GetIntFromKey("ID");
        e.doneVariable = done;
        e.face = table.GetIntFromKey("FACE");
        e.speaker = table.GetIntFromKey("SPEAKER");
        e.lines = ThreeLines(table);
        // Keys count from 1 and characters from 0, so CHAR01 fills icons[0]. A missing or
        // unreadable entry leaves the value 0.
        for (int k = 1; k <= kMapCharacters; ++k) {
            int32_t value = 0;
            if (const char* s = table.GetStrFromKey(KeyName("CHAR%02d", k).c_str())) {
                TextCursor c{s};
                c.SkipSpace();
                c.Decimal(value);
            }
            e.icons[static_cast<size_t>(k - 1)] = IconState(k - 1, value, conditions.heroines);
        }
        out.byRoom.emplace(room, std::move(e));
    }
    return out;
}

}  // namespace kivo::game
