// The map screen's tables read from generated text: the floors, icons, positions and pop-ups of
// a chapter's map, and the event choice (name order, ONCE, time windows, ON/OFF/PASS and EX
// tests, icon states).
#include "game/screens/MapTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kivo::game {
namespace {

// The bytes are copied without the string's terminating zero, so the table gets exactly
// text.size() bytes and has to find its end from that length.
bool OpenText(CIdxRead& table, const std::string& text) {
    CMem data;
    std::memcpy(data.Alloc(static_cast<unsigned>(text.size())), text.data(), text.size());
    return table.Open(data) != 0;
}

class Variables final : public VariableProvider {
  public:
    std::map<uint32_t, uint32_t> values;
    ScriptVariable* GetVariable(uint32_t word) override {
        if (word == kUnanswered) return nullptr;
        return new Value(&values[word]);
    }
    // The tests reach this id by writing DEAD as a section name or as an operand, since both are
    // read as hexadecimal.
    static constexpr uint32_t kUnanswered = 0xDEAD;

  private:
    // A handle on one slot of the map, not a copy of its value: Set writes through, and a clone
    // points at the same slot. The pointer stays good while further ids are added, because
    // std::map never moves its nodes, but it must not outlive the map.
    class Value final : public ScriptVariable {
      public:
        explicit Value(uint32_t* v) : v_(v) {}
        void Set(uint32_t x) override { *v_ = x; }
        uint32_t Get() const override { return *v_; }
        ScriptVariable* Clone() const override { return new Value(v_); }

      private:
        uint32_t* v_;
    };
};

class MapEventsTest : public ::testing::Test {
  protected:
    // An event section with a room, an always-open window and the given lines; its ID is ten
    // times the room unless the lines give one.
    static std::string Event(const std::string& name, int room, const std::string& lines = "") {
        std::string text = "[" + name + "]\nROOM = " + std::to_string(room) +
                           "\nTIME = \"00:00-24:00\"\n" + lines;
        // The search covers the whole of lines, so a key that merely ends in "ID" would also
        // suppress the default. For room 1 the default is ID 10, which is the scenario several
        // tests expect.
        if (lines.find("ID = ") == std::string::npos)
            text += "ID = " + std::to_string(room * 10) + "\n";
        return text;
    }
    // Puts a [COMMON] section ahead of the events, so each text read here has music 4 and empty
    // scenario 0x20. The minute counts from midnight: the default 600 is 10:00. The conditions
    // only point at vars_ and heroines_, so a test sets its variables before calling this.
    MapEvents Read(const std::string& text, uint32_t minute = 600) {
        CIdxRead table;
        EXPECT_TRUE(OpenText(table, "[COMMON]\nBGM = 4\nON_EMPTY = 0x20\n" + text));
        return ReadMapEvents(table, MapConditions{&vars_, minute, &heroines_});
    }
    // The scenario offered in room 1, or -1.
    int32_t Room1(const std::string& text, uint32_t minute = 600) {
        const MapEvents e = Read(text, minute);
        const auto it = e.byRoom.find(1);
        return it == e.byRoom.end() ? -1 : it->second.scenario;
    }
    Variables vars_;
    std::vector<HeroineParam> heroines_ = std::vector<HeroineParam>(6);
};

// The expected winners follow from the first differing byte: '1' (0x31) comes before '9' (0x39),
// and 'B' (0x42) before 'a' (0x61). In room 3, 'F' (0x46) beats 0xE3 only when bytes compare as
// unsigned; as signed chars 0xE3 would be negative and scenario 1 would win.
TEST_F(MapEventsTest, CommonAndTheFirstNameInByteOrderWinsItsRoom) {
    // Byte order, not number order ("10" before "9") and not case-blind ("B" before "a").
    const MapEvents e = Read(Event("9", 1, "ID = 9\n") + Event("10", 1, "ID = 16\n") +
                             Event("a", 2, "ID = 10\n") + Event("B", 2, "ID = 11\n") +
                             Event("\xE3\x81\x82", 3, "ID = 1\n") + Event("FF", 3, "ID = 2\n"));
    EXPECT_EQ(e.music, 4);
    EXPECT_EQ(e.emptyScenario, 0x20);
    ASSERT_EQ(e.byRoom.size(), 3u);
    EXPECT_EQ(e.byRoom.at(1).scenario, 16);
    // The done-variable comes from the section name read as hexadecimal, so "10" gives 0x10. The
    // ID on the line above is written in decimal, 16, and happens to be the same number.
    EXPECT_EQ(e.byRoom.at(1).doneVariable, 0x10u);
    EXPECT_EQ(e.byRoom.at(2).scenario, 11);
    EXPECT_EQ(e.byRoom.at(3).scenario, 2);  // a high byte sorts after ASCII
}

TEST_F(MapEventsTest, RecordOfTheChosenEvent) {
    // The keys leave gaps on purpose. Without COM_2 the middle line must be an empty string, not a
    // shorter list, and CHARnn lands at index nn - 1: CHAR03 = 4 fills icons[2] and CHAR07 = 2
    // fills icons[6], with 0 in between.
    const MapEvents e =
        Read(Event("21000005", 7, "ID = 0x30\nFACE = 10203\nSPEAKER = 4\nCOM_1 = one\nCOM_3 = three\n"
                                  "CHAR01 = 1\nCHAR03 = 4\nCHAR07 = 2\n"));
    ASSERT_EQ(e.byRoom.count(7), 1u);
    const MapEvent& ev = e.byRoom.at(7);
    EXPECT_EQ(ev.room, 7);
    EXPECT_EQ(ev.scenario, 0x30);
    EXPECT_EQ(ev.doneVariable, 0x21000005u);
    EXPECT_EQ(ev.face, 10203);
    EXPECT_EQ(ev.speaker, 4);
    EXPECT_EQ(ev.lines, (std::vector<std::string>{"one", "", "three"}));
    EXPECT_EQ(ev.icons, (std::vector<int8_t>{1, 0, 4, 0, 0, 0, 2}));
}

// ONCE looks at the variable named by the event's own section. With that variable at 1, ONCE = 1
// withholds the event while ONCE = 0 still offers it.
TEST_F(MapEventsTest, OnceSkipsAnEventThatHasRun) {
    vars_.values[0x21000001] = 1;
    EXPECT_EQ(Room1(Event("21000001", 1, "ONCE = 1\n")), -1);
    EXPECT_EQ(Room1(Event("21000001", 1, "ONCE = 0\n")), 10);
    vars_.values[0x21000001] = 0;
    EXPECT_EQ(Room1(Event("21000001", 1, "ONCE = 1\n")), 10);
    // A done-variable the play state does not answer reads as not yet run.
    EXPECT_EQ(Room1(Event("DEAD", 1, "ONCE = 1\n")), 10);
}

// A window includes its start and excludes its end. When the start is later than the end it runs
// over midnight: 18:00-06:00 is 1080 to 360, so 1410 and 359 are inside while 360 and 720 are
// outside. Equal ends make an empty window. Malformed times refuse the event as a whole: reading
// "ab" as 0 or "12" as 12:00 would have let minute 600 in.
TEST_F(MapEventsTest, TimeWindows) {
    const struct {
        const char* time;
        uint32_t minute;
        bool offered;
    } cases[] = {
        {"18:00-06:00", 23 * 60 + 30, true}, {"18:00-06:00", 5 * 60 + 59, true},
        {"18:00-06:00", 6 * 60, false},      {"18:00-06:00", 18 * 60, true},
        {"18:00-06:00", 12 * 60, false},     {"09:00-12:00", 9 * 60, true},
        {"09:00-12:00", 12 * 60, false},     {"09:00-12:00", 8 * 60 + 59, false},
        {"10:00-10:00", 10 * 60, false},     {"9:5-9:6", 9 * 60 + 5, true},
        {"09:00-12:00 ", 10 * 60, true},     {"09:00-12", 10 * 60, false},
        {"", 10 * 60, false},                {"ab:00-12:00", 10 * 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.time) + " at " + std::to_string(c.minute));
        EXPECT_EQ(Room1("[1]\nROOM = 1\nID = 3\nTIME = \"" + std::string(c.time) + "\"\n",
                        c.minute) == 3,
                  c.offered);
    }
    // An event without TIME is never offered.
    EXPECT_EQ(Room1("[1]\nROOM = 1\nID = 3\n"), -1);
}

// Operands are hexadecimal with or without 0x. All entries of a numbered list must hold, and the
// list is read from 01 up to the first missing number. In these cases a clear variable fails ON
// and PASS_ON, and a set one fails OFF and PASS_OFF.
TEST_F(MapEventsTest, OnOffAndPassTests) {
    vars_.values[0x21000001] = 1;  // set
    vars_.values[0x21000002] = 0;  // clear
    const struct {
        const char* lines;
        bool offered;
    } cases[] = {
        {"ON_01 = 21000001\n", true},
        {"ON_01 = 21000001\nON_02 = 21000002\n", false},
        {"ON_01 = 21000001\nON_03 = 21000002\n", true},  // the list ends at ON_02
        {"OFF_01 = 21000002\n", true},
        {"OFF_01 = 21000002\nOFF_02 = 21000001\n", false},
        {"PASS_ON_01 = 21000002\n", false},
        {"PASS_OFF_01 = 21000001\n", false},
        {"PASS_ON_01 = 0x21000001\nPASS_OFF_01 = 21000002\n", true},
        {"ON_01 = DEAD\n", false},  // unanswered reads as 0
        {"OFF_01 = DEAD\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(Room1(Event("5", 1, c.lines)) != -1, c.offered);
    }
}

// The text is variable, comparison code, operand. For example, code 5 with operand 3 accepts 4 but
// not 3, and code 0 accepts only the equal value here. The refused forms are chosen so that
// lenient parsing would show: 9 would pass "55" if just its first digit counted, and "zz" read as
// variable 0 would equal 0.
TEST_F(MapEventsTest, ExTests) {
    const struct {
        const char* ex;
        uint32_t value;
        bool offered;
    } cases[] = {
        {"30000001,5,3", 4, true},    {"30000001,5,3", 3, false},   {"30000001,5,3", 2, false},
        {"30000001,7,3", 4, false},   {"30000001,7,3", 3, false},   {"30000001,0,3", 3, true},
        {"30000001,1,3", 3, false},   {"30000001,2,3", 3, true},    {"30000001,3,3", 2, false},
        {"30000001,4,3", 2, true},    {"30000001,4,-1", 0xFFFFFFFE, true},
        {"30000001,3", 9, false},     {"30000001,55,3", 9, false},  {"zz,0,0", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ex) + " with " + std::to_string(c.value));
        vars_.values[0x30000001] = c.value;
        EXPECT_EQ(Room1(Event("5", 1, "EX_01 = \"" + std::string(c.ex) + "\"\n")) != -1,
                  c.offered);
    }
    // Every test must hold.
    vars_.values[0x30000001] = 4;
    // With the variable at 4 the first test holds (4 is above 3) and the second does not (4 is not
    // 5), so the event is withheld.
    EXPECT_EQ(Room1(Event("5", 1, "EX_01 = \"30000001,5,3\"\nEX_02 = \"30000001,0,5\"\n")), -1);
}

TEST_F(MapEventsTest, NoEventLeavesOnlyTheEmptyEntry) {
    // The window is minutes 60 to 120 and Read asks at 600, so the event drops out while the
    // [COMMON] values are still filled in.
    const MapEvents e = Read("[1]\nROOM = 1\nTIME = \"01:00-02:00\"\n");
    EXPECT_TRUE(e.byRoom.empty());
    EXPECT_EQ(e.emptyScenario, 0x20);
    CIdxRead closed;
    const MapEvents none = ReadMapEvents(closed, MapConditions{});
    EXPECT_TRUE(none.byRoom.empty());
    EXPECT_EQ(none.music, 0);
    EXPECT_EQ(none.emptyScenario, 0);
}

// Values 0 to 4 stand for themselves and anything outside 0 to 5 becomes 0. Value 5 is resolved
// through words[3] of heroine character - 1: here 2 gives state 1, 0 and 1 give state 2, and -1
// gives state 3. Character 3 would need heroines[2], which a list of two does not have.
TEST(MapIconStateTest, ValuesAndTheHeroineRule) {
    std::vector<HeroineParam> heroines(2);
    heroines[0].words[3] = 2;
    heroines[1].words[3] = static_cast<uint32_t>(-1);
    const struct {
        int character, value;
        int8_t state;
    } cases[] = {
        {0, 0, 0}, {0, 1, 1}, {3, 4, 4}, {0, 6, 0}, {2, -1, 0},
        {0, 5, 0},  // the first character has no heroine
        {1, 5, 1}, {2, 5, 3},
        {3, 5, 0},  // a heroine the play state lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.character) + ":" + std::to_string(c.value));
        EXPECT_EQ(IconState(c.character, c.value, &heroines), c.state);
    }
    for (const uint32_t mood : {0u, 1u}) {
        heroines[0].words[3] = mood;
        EXPECT_EQ(IconState(1, 5, &heroines), 2);
    }
}

// A bad point ends the list but keeps the points before it. The bracket and separator characters
// are not fixed, as "[-3;4]" shows, yet a closing one is required: "(1,2" yields nothing.
TEST(MapPointListTest, ParsesUntilTheFirstBadPoint) {
    const struct {
        const char* text;
        std::vector<MapPoint> points;
    } cases[] = {
        {"(120,40),(150,40)", {{120, 40}, {150, 40}}},
        {"(1,2)", {{1, 2}}},
        {"[-3;4]", {{-3, 4}}},
        {"(1,2),(x,3)", {{1, 2}}},
        {"(1,2", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParsePointList(c.text), c.points);
    }
}

TEST(MapLayoutTest, FloorsIconsPositionsAndPopups) {
    // The table is a chain of section names: the chapter number in [MAP] leads to a chapter
    // section, its numbers are floor ids leading to floor sections, and their numbers are rooms
    // leading to point lists and a pop-up. Floor 151 is written before 150 so that the ascending
    // order has to come from the reader.
    CIdxRead table;
    ASSERT_TRUE(OpenText(table,
                         "[MAP]\nPATH = dat\\map\\\n#1 = CH1\n#2 = CH2\n"
                         "[CH1]\n#151 = F_B\n#150 = F_A\n"
                         "[F_A]\nBASE = \"floor_a.rat\"\nCOM_1 = \"deck\"\n#10 = R10\n"
                         "[F_B]\nBASE = \"floor_b.rat\"\nCOM_2 = \"hold\"\n#20 = R20\n#21 = NONE\n"
                         "[R10]\n#1 = \"(5,6)\"\n#2 = \"(1,2),(3,4)\"\nPOPUP = \"pop10.png\"\n"
                         "[R20]\n#1 = \"(7,8)\"\n"
                         "[CH2]\n#150 = F_C\n[F_C]\nBASE = \"c.rat\"\n"
                         "[ICON]\n#0 = ICON_OFF\n#7 = ICON_ON\n"
                         "[ICON_OFF]\n#0 = \"a0.png\"\n#9 = \"bad.png\"\n"
                         "[ICON_ON]\n#0 = \"a1.png\"\n#6 = \"g1.png\"\n"));
    const MapLayout m = ReadMapLayout(table, 1);
    EXPECT_EQ(m.picturePath, "dat\\map\\");
    ASSERT_EQ(m.floors.size(), 2u);
    EXPECT_EQ(m.floors[0].id, 150);
    EXPECT_EQ(m.floors[0].picture, "floor_a.rat");
    EXPECT_EQ(m.floors[0].lines, (std::vector<std::string>{"deck", "", ""}));
    EXPECT_EQ(m.floors[1].id, 151);
    EXPECT_EQ(m.floors[1].lines, (std::vector<std::string>{"", "hold", ""}));
    // Groups by their stored position, not their number; characters beyond 6 are dropped.
    EXPECT_EQ(m.iconNames, (std::map<uint32_t, std::string>{{IconKey(0, 0), "a0.png"},
                                                              {IconKey(0, 1), "a1.png"},
                                                              {IconKey(6, 1), "g1.png"}}));
    EXPECT_EQ(m.positions.at(PositionKey(10, 2)), (std::vector<MapPoint>{{1, 2}, {3, 4}}));
    EXPECT_EQ(m.positions.at(PositionKey(10, 1)), (std::vector<MapPoint>{{5, 6}}));
    EXPECT_EQ(m.positions.at(PositionKey(20, 1)), (std::vector<MapPoint>{{7, 8}}));
    EXPECT_EQ(m.positions.count(PositionKey(20, 2)), 0u);
    // Comparing the whole map also shows that a room without POPUP, such as 20, gets no entry at
    // all.
    EXPECT_EQ(m.popups, (std::map<int32_t, std::string>{{10, "pop10.png"}}));

    // [MAP] has no line for chapter 3, which yields an empty floor list.
    EXPECT_TRUE(ReadMapLayout(table, 3).floors.empty());
    EXPECT_EQ(ReadMapLayout(table, 2).floors.size(), 1u);
}

}  // namespace
}  // namespace kivo::game
