// The Video page's rules without a window: the resolution list and its wrap-around, the digits a
// number is drawn with, the page table's position triples, scrolling, and the detail rows'
// existence and engine options against a stand-in engine that refuses what a device would take.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/base/archive/FileNameHash.h"
#include "engine/base/memory/CMem.h"
#include "game/screens/config/ConfigSettings.h"
#include "game/screens/config/DetailTables.h"
#include "game/screens/config/DisplayTestText.h"
#include "game/screens/config/VideoLayout.h"

using namespace kivo::game;
using namespace kivo::game::zu_config;

namespace {

// Copies the text into an engine memory block and opens it as an index table. The function returns
// a value, so the check has to be EXPECT rather than ASSERT: a text that fails to open is printed,
// and the test goes on with the table as it is.
CIdxRead Table(const std::string& text) {
    CMem data;
    // The block is exactly as long as the text and has no terminating zero.
    std::memcpy(data.Alloc(unsigned(text.size())), text.data(), text.size());
    CIdxRead table;
    EXPECT_NE(table.Open(data), 0) << text;
    return table;
}

// An engine whose devices allow the listed values only; every call that sets an option is kept.
class TestEngine : public EngineOptions {
  public:
    std::map<std::string, std::vector<std::string>> valid;
    // Filled before the value is checked, so refused attempts are logged as well as accepted ones.
    std::vector<std::pair<std::string, std::string>> setCalls;
    // Holds accepted values; a refused call leaves the earlier value in place.
    std::map<std::string, std::string> current;
    int applied = 0;

    std::vector<std::string> GetValidParameters(const std::string& option) override {
        // An option missing from the map reads as one that allows nothing, which is how a test
        // takes a feature off the device.
        const auto it = valid.find(option);
        return it == valid.end() ? std::vector<std::string>{} : it->second;
    }
    // The index operator inserts an empty entry for an option that was not set, so reading one is
    // harmless but grows the map.
    std::string GetCurrentParameter(const std::string& option) override { return current[option]; }
    // Returns 0 when the value is in the option's list and -1 otherwise. With "Pixel Shader"
    // allowing Off, PS1.1 and PS2.0, a call with PS3.0 is logged, returns -1 and leaves the
    // current value alone.
    long SetOptionParameter(const std::string& option, const std::string& value) override {
        setCalls.emplace_back(option, value);
        for (const std::string& v : GetValidParameters(option))
            if (v == value) {
                current[option] = value;
                return 0;
            }
        return -1;
    }
    // The comma expression counts the call and then yields 0 for success.
    long ApplyOptions() override { return ++applied, 0; }
};

}  // namespace

TEST(ConfigModeList, TakesModesFrom640x480AndWraps) {
    ModeList list;
    // Fed unsorted and with 1024 x 768 twice, so ordering and the removal of duplicates are both
    // put to work.
    for (const Resolution& m : std::vector<Resolution>{
             {1024, 768}, {640, 400}, {800, 400}, {640, 480}, {1024, 768}, {320, 240}, {800, 600}})
        list.Insert(m.first, m.second);
    // Ordered by width and then height. As the width is compared first, 800 x 400 passes the 640 x
    // 480 limit although it is lower than 480.
    const std::vector<Resolution> want{{640, 480}, {800, 400}, {800, 600}, {1024, 768}};
    EXPECT_EQ(list.Modes(), want) << "the width decides; 640 x 400 out, 800 x 400 in, no duplicates";

    // A mode that is not in the list acts like a position outside it: Previous gives the last
    // entry and Next the first.
    const struct {
        const char* name;
        Resolution from, previous, next;
    } cases[] = {
        {"middle", {800, 600}, {800, 400}, {1024, 768}},
        {"first wraps back", {640, 480}, {1024, 768}, {800, 400}},
        {"last wraps forward", {1024, 768}, {800, 600}, {640, 480}},
        {"not listed", {1280, 1024}, {1024, 768}, {640, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list.Previous(c.from), c.previous);
        EXPECT_EQ(list.Next(c.from), c.next);
    }
    // With no entries both directions have to hand back the mode they were given, as there is no
    // first or last to wrap to.
    const ModeList empty;
    EXPECT_EQ(empty.Next({800, 600}), Resolution(800, 600)) << "nothing to select";
    EXPECT_EQ(empty.Previous({800, 600}), Resolution(800, 600));
}

TEST(ConfigDigits, PlacesDigitsByAlignment) {
    // The field has 4 places of 20 pixels from x = 100. Right alignment skips the free places: 800
    // leaves one, so it starts at 120, and 0 leaves three and starts at 160. Centring skips half
    // of them: 64 leaves two and also starts at 120. 10000 needs five places and becomes 9999.
    const struct {
        const char* name;
        int64_t value;
        DigitAlign align;
        std::vector<int> digits;
        int32_t firstX;
    } cases[] = {
        {"too wide shows nines", 10000, DigitAlign::kRight, {9, 9, 9, 9}, 100},
        {"full width", 7500, DigitAlign::kLeft, {7, 5, 0, 0}, 100},
        {"right-aligned", 800, DigitAlign::kRight, {8, 0, 0}, 120},
        {"left-aligned", 800, DigitAlign::kLeft, {8, 0, 0}, 100},
        {"centred", 64, DigitAlign::kCentre, {6, 4}, 120},
        {"zero-padded", 64, DigitAlign::kZeroPadded, {0, 0, 6, 4}, 100},
        {"zero is one digit", 0, DigitAlign::kRight, {0}, 160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto places = LayoutNumber(c.value, 4, 100, 50, 20, c.align);
        // Has to stop the test on a mismatch, because the loop indexes the expected digits by the
        // size of the result.
        ASSERT_EQ(places.size(), c.digits.size());
        for (size_t i = 0; i < places.size(); ++i) {
            EXPECT_EQ(places[i].digit, c.digits[i]);
            EXPECT_EQ(places[i].x, c.firstX + int32_t(i) * 20);
            EXPECT_EQ(places[i].y, 50);
        }
    }
}

TEST(ConfigTriples, MissingOrMalformedReadAsZeros) {
    // Spaces after a comma and one trailing comma are accepted. A missing number, a letter or a
    // value beyond 32 bits clears the whole triple, so D gives 0, 0, 0 and not -5, 7, 0.
    const CIdxRead table = Table(
        "[VideoSettings]\nVIEW = \"40, 232,180\"\nA = \"1,2\"\nB = \"x,2,3\"\nC = \"1,2,3,\"\n"
        "D = \"-5,7,99999999999\"\n");
    const struct {
        const char* key;
        std::array<int32_t, 3> want;
    } cases[] = {{"VIEW", {40, 232, 180}}, {"A", {0, 0, 0}}, {"B", {0, 0, 0}},
                 {"C", {1, 2, 3}},         {"D", {0, 0, 0}}, {"MISSING", {0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        // ReadTriple is given a key but no section, so the section is selected before each read.
        ASSERT_TRUE(table.OpenSection("VideoSettings"));
        EXPECT_EQ(ReadTriple(table, c.key), c.want);
    }
}

TEST(ConfigScroll, ThirdOfTheViewPerNotchNeverAboveTheTop) {
    // One notch is a delta of 120 and moves a third of the view, 60 for a view of 180; a negative
    // delta scrolls down. From 90, -120 gives 150 and -360 gives 270, while 240 would give -30 and
    // stops at 0. A delta of 119 is no whole notch and moves nothing, and a view of 2 has a third
    // of 0, so 10 stays 10.
    const struct {
        int32_t begin;
        int16_t delta;
        uint32_t view, want;
    } wheel[] = {{90, -120, 180, 150}, {90, 120, 180, 30}, {90, 240, 180, 0},
                 {90, 119, 180, 90},   {90, -360, 180, 270}, {10, 120, 2, 10}};
    for (const auto& c : wheel) {
        SCOPED_TRACE(c.delta);
        EXPECT_EQ(WheelScrollPosition(c.begin, c.delta, c.view), c.want);
    }
    // A page step is the full view height. Going up, 100 - 180 is held at 0. Going down has no
    // limit here, since the function is not told how long the content is.
    EXPECT_EQ(PageScrollPosition(100, false, 180), 0u);
    EXPECT_EQ(PageScrollPosition(100, true, 180), 280u);
    EXPECT_EQ(PageScrollPosition(200, false, 180), 20u);
}

namespace {

// [DETAILS] lists the rows, and each row's section gives its conditions and its parameters by
// level. A level may name several parameters separated by commas, tried from the left.
// LightEffects has no OPTION and Bogus has no TEST, so both partly filled forms are covered.
constexpr const char* kRows =
    "[DETAILS]\n#0 = Glare\n#1 = LightEffects\n#2 = NormalMap\n#3 = Bogus\n#4 = PixelShader\n"
    "[Glare]\nOPTION = \"Glare\"\nTEST = \"On\"\nULTRA = 1\n#0 = \"Off\"\n#1 = \"On\"\n"
    "[LightEffects]\nREQUIREMENT = \"ModelDetail:1\"\n"
    "[NormalMap]\nOPTION = \"Normal Map\"\nTEST = \"On\"\nREQUIREMENT = \"PixelShader:0x2\"\n"
    "#0 = \"Off\"\n#1 = \"On\"\n"
    "[Bogus]\nOPTION = \"Bogus\"\n"
    "[PixelShader]\nOPTION = \"Pixel Shader\"\nTEST = \"PS1.1\"\n#0 = \"Off\"\n#1 = \"PS1.1\"\n"
    "#2 = \"PS3.0,PS2.0\"\n";

}  // namespace

TEST(ConfigDetailRows, RequirementTestAndUltraDecideWhichRowsExist) {
    const CIdxRead table = Table(kRows);
    TestEngine engine;
    // "Bogus" is left out and PS3.0 is not among the shader values, so the table asks for more
    // than this device has.
    engine.valid = {{"Glare", {"Off", "On"}},
                    {"Normal Map", {"Off", "On"}},
                    {"Pixel Shader", {"Off", "PS1.1", "PS2.0"}}};
    // The two results differ for Glare without Ultra: its requirement holds, but the row is not
    // available. Bogus fails the requirement check without having a REQUIREMENT, so that check
    // covers the engine option too. A section that does not exist sets no conditions and passes
    // both.
    const struct {
        const char* name;
        const char* row;
        uint32_t modelDetail, pixelShader, ultra;
        bool requirement, available;
    } cases[] = {
        {"requirement met", "LightEffects", 1, 0, 0, true, true},
        {"ModelDetail:1 hides the row at 0", "LightEffects", 0, 0, 0, false, false},
        {"hexadecimal requirement met", "NormalMap", 0, 2, 0, true, true},
        {"hexadecimal requirement not met", "NormalMap", 0, 1, 0, false, false},
        {"an Ultra row needs the Ultra choice", "Glare", 0, 0, 0, true, false},
        {"an Ultra row with Ultra on", "Glare", 0, 0, 1, true, true},
        {"an option without a test value", "Bogus", 0, 0, 0, false, false},
        {"no such section", "Absent", 0, 0, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IdMap edit;
        edit.FindOrInsert(cfgid::kModelDetail, c.modelDetail);
        edit.FindOrInsert(cfgid::kPixelShader, c.pixelShader);
        edit.FindOrInsert(cfgid::kUltra, c.ultra);
        EXPECT_EQ(CheckDetailRequirement(table, edit, engine, c.row), c.requirement);
        EXPECT_EQ(CheckDetailAvailable(table, edit, engine, c.row), c.available);
    }
    // Starts with no settings at all. The check reads the missing PixelShader as 0, which fails
    // 0x2, and leaves that entry behind: the edit map is changed by a mere query.
    IdMap edit;
    EXPECT_FALSE(CheckDetailRequirement(table, edit, engine, "NormalMap"));
    EXPECT_NE(edit.Find(MakeStrID("PixelShader")), nullptr) << "a missing setting is inserted as 0";
    // True although this map has no Ultra choice switched on: the question is whether an Ultra row
    // could exist, not whether Ultra is selected.
    EXPECT_TRUE(AnyUltraAvailable(table, edit, engine));
    // Glare is the one section in the table with an ULTRA key, so taking it off the device leaves
    // no candidate.
    engine.valid.erase("Glare");
    EXPECT_FALSE(AnyUltraAvailable(table, edit, engine)) << "the device has no glare";
    // The names are checked without a table, so being listed under [DETAILS] does not make Bogus a
    // row name.
    EXPECT_TRUE(IsDetailRowName("Glare"));
    EXPECT_FALSE(IsDetailRowName("Bogus"));
}

TEST(ConfigDetailOptions, LevelsBecomeTheFirstParametersTheEngineTakes) {
    const CIdxRead table = Table(kRows);
    // For shader level 2 the engine refuses PS3.0 and takes PS2.0. An anisotropy of 16 comes down
    // to 8, the highest value allowed, and a missing key gives 0. Level 7 has no entry in the
    // table, so the shader is left unset while the other options still go through.
    const struct {
        const char* name;
        const char* maxAnisotropy;
        uint32_t pixelShader, glare;
        const char* wantShader;
        const char* wantGlare;
        const char* wantAnisotropy;
    } cases[] = {
        {"16 on a device that allows 8", "16", 2, 1, "PS2.0", "On", "8"},
        {"a level falls to its next parameter", "4", 2, 0, "PS2.0", "Off", "4"},
        {"no setting in the file", nullptr, 1, 1, "PS1.1", "On", "0"},
        {"a level without a parameter list sets nothing", "8", 7, 1, "", "On", "8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh engine for each case, so the count of applies and the current values start
        // clean.
        TestEngine engine;
        engine.valid = {{"Glare", {"Off", "On"}},
                        {"Pixel Shader", {"Off", "PS1.1", "PS2.0"}},
                        {"Max Anisotropy", {"0", "1", "2", "3", "4", "5", "6", "7", "8"}}};
        // The section exists in both forms; without a setting it holds an unrelated key, so the
        // missing key is tested and not a missing section.
        const CIdxRead config = Table(c.maxAnisotropy ? std::string("[SCREEN_SLG]\nMAX_ANISOTROPY = ") +
                                                           c.maxAnisotropy + "\n"
                                                     : std::string("[SCREEN_SLG]\nOTHER = 1\n"));
        IdMap live;
        live.FindOrInsert(cfgid::kPixelShader, c.pixelShader);
        live.FindOrInsert(cfgid::kGlare, c.glare);
        ApplyDetailOptions(table, live, config, engine);
        EXPECT_EQ(engine.current["Pixel Shader"], c.wantShader);
        EXPECT_EQ(engine.current["Glare"], c.wantGlare);
        EXPECT_EQ(engine.current["Max Anisotropy"], c.wantAnisotropy);
        // Options are collected first and applied in one go, not once per option.
        EXPECT_EQ(engine.applied, 1);
        // The log includes refused calls, so this shows that Bogus was not even tried.
        for (const auto& call : engine.setCalls)
            EXPECT_NE(call.first, "Bogus") << "a level without a parameter list sets nothing";
    }
}

TEST(ConfigDisplayTestText, CountdownAndLines) {
    const std::string left = "\x82\xa0\x82\xc6";
    const std::string tail = "\x95\x62\x82\xc5\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x81\x42";
    // The text changes on whole seconds, so 0.0 and 0.99 agree and 1.0 differs. The last change
    // comes slightly before ten: 9.99 still shows the earlier text, while 9.995 and 12.0 share the
    // final one. Each seconds string is four bytes long, padded with spaces where needed, so the
    // tail keeps its place.
    const struct {
        float elapsed;
        std::string seconds;
    } cases[] = {{0.0f, "\x82\x50\x82\x4f"},  {0.99f, "\x82\x50\x82\x4f"}, {1.0f, " \x82\x58 "},
                 {8.99f, " \x82\x51 "},       {9.5f, " \x82\x50 "},        {9.99f, " \x82\x50 "},
                 {9.995f, " \x82\x4f "},      {12.0f, " \x82\x4f "}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(CountdownText(c.elapsed), left + c.seconds + tail);
    }
    // Ultra wins over the level passed with it; without Ultra, level 0 is the highest detail and 2
    // the lowest.
    EXPECT_EQ(ModelLine(true, 2), "Model : Ultra");
    EXPECT_EQ(ModelLine(false, 0), "Model : High");
    EXPECT_EQ(ModelLine(false, 1), "Model : Mid");
    EXPECT_EQ(ModelLine(false, 2), "Model : Low");
    EXPECT_EQ(OptionLine("Glare", ""), "Glare : Off");
    EXPECT_EQ(OptionLine("Pixel Shader", "PS2.0"), "Pixel Shader : PS2.0");
    // Each 32-bit half holds two 16-bit numbers printed in decimal: 0x0006 and 0x0014 give 6.20,
    // 0x000A and 0x0123 give 10.291.
    EXPECT_EQ(VersionLine(0x00060014, 0x000A0123), "  Version: 6.20.10.291");
    EXPECT_EQ(ModeLine(800, 600, 32, 60), "800 x 600 ( 32bit ) 60Hz");
    EXPECT_EQ(FpsLine(59.5f), "59.50fps");
}
