#include "game/screens/SlgTaskSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/base/table/IdxRead.h"
#include "game/core/GameState.h"

namespace kivo::game {
namespace {

// The low 16 bits are four hex digits, each printed in decimal: 0x0A0B gives 0, 10, 0, 11 and so
// "mp010_0_11.tbl". Bit 31 marks a simulator run, and only then do bits 16-27 count as its number:
// 0x80070102 gives run 7 on "mp01_0_2.tbl". Without bit 31 the number is -1.
TEST(SlgTaskSetupTest, StageParameterNamesTheTableAndTheSimulatorRun) {
    const struct {
        uint32_t param;
        const char* table;
        bool simulator;
        int32_t number;
    } cases[] = {{0x1234, "mp12_3_4.tbl", false, -1},
                 {0x80070102, "mp01_0_2.tbl", true, 7},
                 {0x0FFF0102, "mp01_0_2.tbl", false, -1},  // bits 16-27 without bit 31
                 {0x8FFF0000, "mp00_0_0.tbl", true, 0xFFF},
                 {0x00000A0B, "mp010_0_11.tbl", false, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const StageRequest s = DecodeStageParam(c.param);
        EXPECT_EQ(StageTableName(s), c.table);
        EXPECT_EQ(s.simulatorRun, c.simulator);
        EXPECT_EQ(s.simulatorNumber, c.number);
    }
}

// A line holds 21 integers: the enable flag, three distances, four groups of direction x, y, z and
// weight, and a check. The check is the remainder by 100 of the sum of the first twenty: the
// built-in line sums to 106 and ends in 6, and switching the flag to 1 makes it 107 and 7. The
// remainder keeps the sign of the sum, as in C++, so -105 needs -5 and not 95.
TEST(SlgTaskSetupTest, TuningLineIsCheckedBySum) {
    const char* kDefault = "0,12,12,12,0,-10,5,20,10,-5,-10,10,-10,0,0,30,0,10,-5,25,6";
    const struct {
        const char* name;
        const char* text;
        bool accepted;
        uint32_t enabled;
    } cases[] = {
        {"absent", nullptr, true, 0},
        {"the built-in line", kDefault, true, 0},
        {"enabled, sum 107", "1,12,12,12,0,-10,5,20,10,-5,-10,10,-10,0,0,30,0,10,-5,25,7", true, 1},
        {"enabled, wrong check", "1,12,12,12,0,-10,5,20,10,-5,-10,10,-10,0,0,30,0,10,-5,25,6",
         false, 0},
        {"a positive remainder of a negative sum", "1,-50,-60,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,95", false, 0},
        {"negative sum, negative remainder", "1,-50,-60,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0,1,0,-5", true, 1},
        {"twenty integers", "1,12,12,12,0,-10,5,20,10,-5,-10,10,-10,0,0,30,0,10,-5,25", false, 0},
        {"not numbers", "on", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BattleTuning t = ParseTuning(c.text);
        EXPECT_EQ(t.accepted, c.accepted);
        EXPECT_EQ(t.enabled, c.enabled);
        // A refused line leaves no half-read values behind: distances and weights are zero, while
        // the direction's z stays 1, not the zero a cleared vector would hold.
        if (!c.accepted) {
            EXPECT_EQ(t.distances[0], 0);
            EXPECT_EQ(t.weights[3], 0.0f);
            EXPECT_EQ(t.directions[1].z, 1.0f);
        }
    }
    // A null text stands for the built-in line, whose values are filled in even though its enable
    // flag is 0. Distances are multiplied by 100 (12 becomes 1200) and weights divided by 100 (20
    // becomes 0.20).
    const BattleTuning t = ParseTuning(nullptr);
    EXPECT_EQ(t.distances[0], 1200);
    EXPECT_EQ(t.distances[2], 1200);
    EXPECT_FLOAT_EQ(t.weights[0], 0.20f);
    EXPECT_FLOAT_EQ(t.weights[1], 0.10f);
    EXPECT_FLOAT_EQ(t.weights[2], 0.30f);
    EXPECT_FLOAT_EQ(t.weights[3], 0.25f);
    // Directions are brought to unit length: the length here is about 11.18, so y is about -0.894
    // and z about 0.447.
    const float len = std::sqrt(100.0f + 25.0f);  // direction (0, -10, 5)
    EXPECT_FLOAT_EQ(t.directions[0].y, -10.0f / len);
    EXPECT_FLOAT_EQ(t.directions[0].z, 5.0f / len);
}

// Gives each test its own table file in the temporary directory and removes it afterwards.
class CursorTuningTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not overwrite each
        // other's file.
        path_ = std::filesystem::temp_directory_path() /
                ("slg-sim-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".tbl");
    }
    void TearDown() override { std::filesystem::remove(path_); }
    CIdxRead Table(const std::string& text) {
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before Open reads it.
        std::ofstream(path_, std::ios::binary) << text;
        CIdxRead table;
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_NE(table.Open(path_.string().c_str()), 0);
        return table;
    }
    std::filesystem::path path_;
};

TEST_F(CursorTuningTest, ValuesAreScaledAndClamped) {
    CIdxRead table = Table(
        "[SIM]\nSENSITIVITY0 = 3000\nCOLOR_R = 2000\nCOLOR_G = -5\nCOLOR_SB = 250\n"
        "FIX_CURSOR = 7\n");
    // Sensitivities are divided by 100000 (3000 becomes 0.03) and colours by 1000. Any non-zero
    // FIX_CURSOR is reduced to 1.
    const CursorTuning c = ReadCursorTuning(&table);
    EXPECT_FLOAT_EQ(c.sensitivity0, 0.03f);
    EXPECT_FLOAT_EQ(c.sensitivity1, 0.0005f);  // absent
    EXPECT_EQ(c.fixCursor, 1u);
    // 2000 would be 2.0 and is held at 1, and -5 is held at 0. Blue is absent from the table and
    // keeps its default of 0.8, while COLOR_SB sets only the selected colour's blue.
    EXPECT_EQ(c.colour[0], 1.0f);
    EXPECT_EQ(c.colour[1], 0.0f);
    EXPECT_FLOAT_EQ(c.colour[2], 0.8f);
    EXPECT_FLOAT_EQ(c.selectedColour[2], 0.25f);
}

TEST_F(CursorTuningTest, MissingSectionOrTableGivesDefaults) {
    CIdxRead table = Table("[STAGE]\n#4 = \"x.tbm\"\n");
    // Both casts are needed: the loop deduces one element type from the braces, and a plain
    // pointer and nullptr would differ.
    for (const CIdxRead* t : {static_cast<const CIdxRead*>(&table), static_cast<const CIdxRead*>(nullptr)}) {
        const CursorTuning c = ReadCursorTuning(t);
        EXPECT_FLOAT_EQ(c.sensitivity0, 0.015f);
        EXPECT_FLOAT_EQ(c.sensitivity1, 0.0005f);
        EXPECT_EQ(c.fixCursor, 0u);
        EXPECT_FLOAT_EQ(c.colour[0], 0.56f);
        EXPECT_FLOAT_EQ(c.colour[1], 0.48f);
        EXPECT_FLOAT_EQ(c.colour[2], 0.8f);
        EXPECT_FLOAT_EQ(c.selectedColour[0], 0.0f);
        EXPECT_FLOAT_EQ(c.selectedColour[1], 1.0f);
        EXPECT_FLOAT_EQ(c.selectedColour[2], 0.8f);
    }
}

// A render device that refuses some option values, recording every attempt.
struct OptionLog {
    // Entries have the form "name=value" and must match an attempt exactly to refuse it.
    std::vector<std::string> refused;
    std::vector<std::string> tried;
    std::map<std::string, std::string> set;
    // The returned function keeps a pointer to this log, so the log has to stay in place while the
    // setter is in use.
    OptionSetter Setter() {
        return [this](const std::string& name, const std::string& value) -> long {
            // Noted before the refusal check, so tried also holds the attempts that fail; set
            // holds only accepted values.
            tried.push_back(name + "=" + value);
            for (const std::string& r : refused)
                if (r == name + "=" + value) return -1;
            set[name] = value;
            return 0;
        };
    }
};

// A refused pixel shader steps down from PS2.0 to PS1.1 to Off, starting from the level the device
// value names. A value that matches no known level sets nothing at all, which the case expects as
// an empty string.
TEST(SlgTaskSetupTest, RenderOptionsFallBackWhenRefused) {
    const struct {
        const char* name;
        uint32_t pixelShader;
        std::vector<std::string> refused;
        const char* result;  // the "Pixel Shader" value set, "" for none
    } cases[] = {
        {"PS2.0 taken", 0xFFFF0200, {}, "PS2.0"},
        {"PS2.0 refused", 0xFFFF0200, {"Pixel Shader=PS2.0"}, "PS1.1"},
        {"both refused", 0xFFFF0200, {"Pixel Shader=PS2.0", "Pixel Shader=PS1.1"}, "Off"},
        {"PS1.1 refused", 0xFFFF0101, {"Pixel Shader=PS1.1"}, "Off"},
        {"off", 0, {}, "Off"},
        {"unknown value", 0x12345, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OptionLog log;
        log.refused = c.refused;
        RenderOptionSettings s;
        s.pixelShader = c.pixelShader;
        ApplyRenderOptions(s, log.Setter());
        EXPECT_EQ(log.set.count("Pixel Shader") ? log.set["Pixel Shader"] : "", c.result);
    }

    OptionLog log;
    // Refusing the two better filters forces the whole chain down to Bilinear, and a refused "On"
    // for glare ends in "Off".
    log.refused = {"Texture Filter=Anisotropic", "Texture Filter=Trilinear", "Glare=On"};
    RenderOptionSettings s;
    s.anisotropicFilter = 1;
    s.glare = 1;
    s.environmentMap = 1;
    s.normalMap = 2;  // only 1 means on
    s.maxAnisotropy = 8;
    ApplyRenderOptions(s, log.Setter());
    EXPECT_EQ(log.set["Texture Filter"], "Bilinear");
    EXPECT_EQ(log.set["Glare"], "Off");
    EXPECT_EQ(log.set["Environment Map"], "On");
    EXPECT_EQ(log.set["Texture Compression"], "Off");
    EXPECT_EQ(log.set["Normal Map"], "Off");
    EXPECT_EQ(log.set["Max Anisotropy"], "8");
    // The best filter is tried first, before any other option.
    EXPECT_EQ(log.tried.front(), "Texture Filter=Anisotropic");
}

// The 32-bit picture keeps its name, while the 16-bit one has its first letter changed, so
// s0102.tbm becomes h0102.tbm.
TEST(SlgTaskSetupTest, LoadingPictureTakesItsDepthsName) {
    EXPECT_EQ(LoadingPicturePath("dat\\load32\\", "s0102.tbm", true), "dat\\load32\\s0102.tbm");
    EXPECT_EQ(LoadingPicturePath("dat\\load16\\", "s0102.tbm", false), "dat\\load16\\h0102.tbm");
    // A null or empty name has no first letter to change; the result is then the folder alone.
    EXPECT_EQ(LoadingPicturePath("dat\\load16\\", nullptr, false), "dat\\load16\\");
    EXPECT_EQ(LoadingPicturePath("dat\\load16\\", "", false), "dat\\load16\\");
}

// The end check is given in milliseconds, so 2500 is 2.5 seconds; zero or a negative value falls
// back to 5 seconds.
TEST(SlgTaskSetupTest, EndCheckAndHeroineValues) {
    EXPECT_EQ(EndCheckSeconds(0), 5.0f);
    EXPECT_EQ(EndCheckSeconds(-40), 5.0f);
    EXPECT_FLOAT_EQ(EndCheckSeconds(2500), 2.5f);

    // Word 7 becomes the level, held to -2..2, and word 1 the count, held to 0..20. The unsigned
    // words are read as signed before clamping: uint32_t(-3) gives -2, where an unsigned
    // comparison would give 2.
    const struct {
        uint32_t word7, word1;
        int32_t level, count;
    } cases[] = {{0, 0, 0, 0}, {2, 20, 2, 20}, {3, 21, 2, 20}, {uint32_t(-3), uint32_t(-1), -2, 0},
                 {uint32_t(-1), 7, -1, 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word7);
        HeroineParam p;
        p.words[7] = c.word7;
        p.words[1] = c.word1;
        const HeroinePair pair = MakeHeroinePair(p);
        EXPECT_EQ(pair.level, c.level);
        EXPECT_EQ(pair.count, c.count);
    }
}

}  // namespace
}  // namespace kivo::game
