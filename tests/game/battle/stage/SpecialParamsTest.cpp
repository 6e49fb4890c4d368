/*
 * Builds SpecialParams from hand-written parameter tables and checks how rows turn into fields,
 * name lists and trail records, and what stands in for absent rows. Construction also acts outside
 * the object: it fills the world's flight key tables and passes light templates to a stage
 * service. The tests therefore prepare the world, the symbol tables and the service callbacks
 * before calling Build. The services are shared state, so the fixture saves them in SetUp and puts
 * them back in TearDown.
 */
#include "game/battle/stage/SpecialParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "tests/game/battle/stage/StageFixture.h"

namespace kivo::game {

using test::StageFolder;

namespace {

class SpecialParamsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StaticMallocInit();
        std::strcpy(world.dataRoot, folder.Root().c_str());
        saved = GetStageServices();
    }
    void TearDown() override {
        // Some tests install callbacks that capture their locals by reference; restoring the
        // services keeps a later test from calling one whose locals are gone.
        GetStageServices() = saved;
        world.ReleaseStageTables();
    }
    // Conversion happens in the constructor, so changes to the world or the services after this
    // call come too late for the returned object.
    std::unique_ptr<SpecialParams> Build(const std::string& text) {
        return std::unique_ptr<SpecialParams>(
            new SpecialParams(&world, folder.Write("spaparam.tbl", text).c_str()));
    }
    // Call it before Build, so that names such as EF_CHARGE can be turned into numbers, and once
    // per test, because a second call would overwrite the pointers. The tables are left to the
    // world; nothing here deletes them.
    void OpenSymbols(const std::string& effects, const std::string& sounds) {
        world.effectSymbols = new TableFile;
        world.effectSymbols->OpenFile(
            folder.Write("ef_co.tbl", "[EFFECT_Symbol2Number]\n" + effects).c_str());
        world.soundSymbols = new TableFile;
        world.soundSymbols->OpenFile(
            folder.Write("se_co.tbl", "[SE_Symbol2Number]\n" + sounds).c_str());
    }

    StageFolder folder;
    SlgWorld world;
    StageServices saved;
};

TEST_F(SpecialParamsTest, RowConversionsAndDefaults) {
    // Both tables map a symbol to 0 because the two kinds differ: effects keep the 0, sounds turn
    // it into -1.
    OpenSymbols("EF_CHARGE = 12\nEF_ZERO = 0\n", "SE_ON = 7\nSE_ZERO = 0\n");
    auto p = Build(
        "[PARAMS]\n#10 = \"2.5\"\n#100 = 1500\n#105 = EF_CHARGE\n#111 = EF_ZERO\n"
        "#112 = 250\n#212 = 90\n#220 = \"hardpoint_a\"\n#402 = SE_ON\n#403 = SE_ZERO\n"
        "#415 = 150\n#350 = 0x1FF\n#351 = 2\n#352 = 3\n#450 = 0x12345\n#2531 = -1\n"
        "#810 = \"console zero\"\n#884 = \"console nineteen\"\n");
    EXPECT_FLOAT_EQ(p->values10[0], 2.5f);
    EXPECT_FLOAT_EQ(p->f1001MaxRange, 1500.0f);
    EXPECT_EQ(p->f1001ChargeEffect, 12);
    EXPECT_EQ(p->f1001FireEffect, 0);  // a stored 0 stays 0 for effects
    EXPECT_EQ(p->param255, -1);        // missing effect row
    // Row 112 is in thousandths: 250 becomes 0.25.
    EXPECT_FLOAT_EQ(p->f1001ChargeTime, 0.25f);
    // Row 212 is in degrees and stored in radians: 90 becomes about 1.5708.
    EXPECT_FLOAT_EQ(p->f1002MaxAngle, 90.0f * 0.017453292f);
    EXPECT_STREQ(p->f1002MountA, "hardpoint_a");
    EXPECT_STREQ(p->f1002MountB, "NULL");
    EXPECT_STREQ(p->f1003WeaponFrame[15], "NULL");
    EXPECT_EQ(p->f1004SoundOn, 7);
    EXPECT_EQ(p->f1004SoundOff, -1);   // a stored 0 means no sound
    // Row 415 is a percentage: 150 becomes 1.5.
    EXPECT_FLOAT_EQ(p->f1004SpeedScale, 1.5f);
    // Rows 350 to 352 give one byte each below a full top byte: 0x1FF is cut to 0xFF, then come 02
    // and 03.
    EXPECT_EQ(p->f1003PodColor, 0xFFFF0203u);
    // Just the low 16 bits are kept: 0x12345 becomes 0x2345.
    EXPECT_EQ(p->param450[0], 0x2345);
    // The -1 in row 2531 is read as an unsigned 32-bit number before it becomes a float.
    EXPECT_FLOAT_EQ(p->param2531, 4294967295.0f);
    EXPECT_STREQ(p->text200, "NULL");  // a missing path row names no file
    EXPECT_STREQ(p->consoleTexts[0], "console zero");
    // Row 884 fills entry 19 while row 810 fills entry 0, so the rows behind this array are not
    // consecutive.
    EXPECT_STREQ(p->consoleTexts[19], "console nineteen");
    // An absent console text is a null pointer, unlike the mount and frame names above, which
    // become the text "NULL".
    EXPECT_EQ(p->consoleTexts[1], nullptr);
    EXPECT_EQ(p->consoleTexts[20], nullptr);
    // No row in this table sets the weapon defaults; these values come from the constructor.
    EXPECT_EQ(p->weaponDefaults.range, 8000);
    EXPECT_FLOAT_EQ(p->weaponDefaults.factorE, 0.25f);
}

TEST_F(SpecialParamsTest, NameListsFallBackOnTheTableFormat) {
    struct Case {
        std::string rows;
        std::vector<std::string> a, b, c;
    };
    // Entry i comes from row 5000 + i in list A, 5301 + i in B and 6001 + i in C. So row 5302 is
    // B's entry 1, and the absent row 5301 leaves entry 0 to the fallback, which numbers B from
    // 1000. Row 5500 replaces the fallback format.
    const Case cases[] = {
        {"#5000 = 3\n#5001 = \"first\"\n#5300 = 2\n#5302 = \"b-one\"\n#6000 = 2\n#6001 = \"c0\"\n",
         {"Unknown(0)", "first", "Unknown(2)"},
         {"Unknown(1000)", "b-one"},
         {"c0", "Fc1"}},
        // Row 5000 holds the count, so entry 0 is always a fallback name.
        {"#5000 = 2\n#5500 = \"Unit %03d\"\n#5300 = 1\n",
         {"Unit 000", "Unit 001"},
         {"Unit 1000"},
         {}},
        // A format the game cannot fill with one integer gives empty names, never printf.
        {"#5000 = 2\n#5500 = \"%s%n\"\n#5300 = 1\n", {"", ""}, {""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        auto p = Build("[PARAMS]\n" + c.rows);
        // Sizes are asserted before the loops, which index the lists by the expected length.
        ASSERT_EQ(p->nameCountA, c.a.size());
        for (size_t i = 0; i < c.a.size(); ++i) EXPECT_EQ(p->NameA(uint32_t(i)), c.a[i]);
        ASSERT_EQ(p->nameCountB, c.b.size());
        for (size_t i = 0; i < c.b.size(); ++i) EXPECT_EQ(p->NameB(uint32_t(i)), c.b[i]);
        ASSERT_EQ(p->nameCountC, c.c.size());
        for (size_t i = 0; i < c.c.size(); ++i) EXPECT_EQ(p->NameC(uint32_t(i)), c.c[i]);
    }
}

TEST_F(SpecialParamsTest, FlightKeysFromDefaultsOrTheSavedTable) {
    const std::string params = "[PARAMS]\n#100 = 1\n";
    const std::string keys = "[DefaultSimKeys]\nXAP = 0x26\nPLOT = 80\nFIREH = 17\n";
    struct Case {
        const char* name;
        std::string text;
        bool savedTable;
        uint32_t currentSlot0;
        uint32_t defaultSlot0;
        uint32_t defaultSlot28;
    };
    // XAP feeds slot 0 and PLOT slot 28. A saved table replaces the current keys alone; the
    // defaults still come from the file.
    const Case cases[] = {
        {"defaults only", params + keys, false, 0x26, 0x26, 80},
        {"saved table", params + keys, true, 1001, 0x26, 80},
        {"no key section", params, false, 99, 99, 99},  // both tables untouched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 99 appears in neither the key section nor the saved table, so finding it afterwards
        // means the slot was not written.
        world.flightKeys.fill(99);
        world.defaultFlightKeys.fill(99);
        // Returning false reports that no saved table exists, and the current keys then equal the
        // defaults.
        GetStageServices().savedFlightKeys = [&c](SlgWorld&, uint32_t* out) {
            if (!c.savedTable) return false;
            for (int i = 0; i < kFlightKeys; ++i) out[i] = 1001;
            return true;
        };
        auto p = Build(c.text);
        EXPECT_EQ(world.flightKeys[0], c.currentSlot0);
        EXPECT_EQ(world.defaultFlightKeys[0], c.defaultSlot0);
        EXPECT_EQ(world.defaultFlightKeys[28], c.defaultSlot28);
        // Without a key section slots 19 and 29 stay 99, so these checks apply to the other two
        // cases.
        if (c.text.find("DefaultSimKeys") != std::string::npos) {
            EXPECT_EQ(world.defaultFlightKeys[19], 17u);
            EXPECT_EQ(world.defaultFlightKeys[29], 0u);  // slots without a key
        }
    }
}

TEST_F(SpecialParamsTest, LightTemplatesOnlyWhileLightsAreEnabled) {
    // Row 0 holds the count, 3. Row 2 is absent and skipped, so two templates arrive, in row
    // order.
    const std::string text =
        "[PARAMS]\n[DefaultSimKeys]\nXAP = 1\n[EffectLightParam]\n#0 = 3\n"
        "#1 = \"7,800,1000,500,0,100,300,900\"\n#3 = \"8,100,0,0,0,0,0,0\"\n";
    for (uint32_t lights : {0u, 1u}) {
        SCOPED_TRACE(lights);
        std::vector<std::string> seen;
        GetStageServices().addLightTemplate = [&seen](SlgWorld&, const char* t) {
            // Copies the text, so the check does not depend on the pointer outliving the callback.
            seen.emplace_back(t);
        };
        // Set before Build, because the constructor decides whether to pass templates on.
        world.SetLightCounter(lights);
        // The object is dropped at once; what matters is what the callback recorded.
        Build(text);
        const std::vector<std::string> expected =
            lights != 0 ? std::vector<std::string>{"7,800,1000,500,0,100,300,900",
                                                   "8,100,0,0,0,0,0,0"}
                        : std::vector<std::string>{};
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(SpecialParamsTest, DroneTrailRecordsAreEqualWithTheirDefaults) {
    struct Case {
        std::string rows;
        float width;
        uint16_t red, green, blue;
        uint32_t tapered, fadeTail, samples, low;
        float half;
        const char* frame;
        uint32_t follows;
    };
    // With no rows the trail is blue (0, 0, 255) and follows the strength. In the second case
    // "32,8" gives 32 samples and a low draw count of 8, and "OFF" clears the follow flag.
    const Case cases[] = {
        {"", 0.0f, 0, 0, 255, 0, 0, 16, 16, 0.05f, "NULL", 1},
        {"#260 = 12\n#261 = \"10,20,30\"\n#262 = \"1,1\"\n#269 = \"32,8\"\n#270 = \"0.5\"\n"
         "#271 = \"nozzle\"\n#272 = \"OFF\"\n",
         12.0f, 10, 20, 30, 1, 1, 32, 8, 0.5f, "nozzle", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        auto p = Build("[PARAMS]\n" + c.rows);
        for (const AttachmentRecord* t : p->f1002DroneTrail) {
            ASSERT_NE(t, nullptr);
            EXPECT_FLOAT_EQ(t->ribbonWidth, c.width);
            EXPECT_EQ(t->red, c.red);
            EXPECT_EQ(t->green, c.green);
            EXPECT_EQ(t->blue, c.blue);
            EXPECT_EQ(t->tapered, c.tapered);
            EXPECT_EQ(t->fadeTail, c.fadeTail);
            EXPECT_EQ(t->sampleCount, c.samples);
            EXPECT_EQ(t->drawCountLow, c.low);
            EXPECT_FLOAT_EQ(t->halfInterval, c.half);
            EXPECT_STREQ(t->frameName, c.frame);
            EXPECT_EQ(t->followsStrength, c.follows);
            EXPECT_EQ(t->soundId, -1);
        }
    }
}

TEST_F(SpecialParamsTest, MissingFileOrSectionKeepsStartingValues) {
    // The first text makes an empty file, the second a table without a PARAMS section; both must
    // leave the same state.
    for (const char* text : {"", "[OTHER]\n#100 = 5\n"}) {
        SCOPED_TRACE(text);
        world.flightKeys.fill(5);
        auto p = Build(text);
        EXPECT_FLOAT_EQ(p->f1001MaxRange, 0.0f);
        EXPECT_EQ(p->f1001ChargeEffect, -1);
        EXPECT_EQ(p->nameListA, nullptr);
        // A PARAMS section without rows still creates trail records, as the test above shows;
        // without the section there are none.
        EXPECT_EQ(p->f1002DroneTrail[0], nullptr);
        EXPECT_EQ(world.flightKeys[0], 5u);
    }
}

}  // namespace
}  // namespace kivo::game
