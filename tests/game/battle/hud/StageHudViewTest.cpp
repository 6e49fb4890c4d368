/*
 * Checks what the HUD gets to read from a stage's tables: joined file paths, integers, plain texts
 * and console lines. The fixture writes a small set of layout and parameter tables to a folder,
 * and Load() steps a world's loader until the stage is active. After that the queries go through
 * the view that hangs on the world's hudPaths, either directly or by way of the HudPath,
 * HudInteger and HudText helpers. The last tests follow that pointer through release, detach and
 * attach.
 */
#include "game/battle/hud/StageHudView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "game/battle/hud/ConsoleMessage.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "platform/win32/Windows.h"
#include "tests/game/battle/stage/StageTables.h"

namespace kivo::game {

using test::Quote;
using test::StageFolder;
using test::StageTables;

namespace {

// A stage loaded from table files; the HUD pieces read its layout and console texts through
// the world's view.
class StageHudViewTest : public ::testing::Test {
  protected:
    // The services are shared by the whole process, so the copy is taken before spawnUnit is
    // cleared; taken later, TearDown would put the cleared hook back.
    void SetUp() override {
        StaticMallocInit();
        saved_ = GetStageServices();
        SetStageSliceClock([] { return true; });
        GetStageServices().spawnUnit = nullptr;
        // The layout table stops at the first missing section, so every section up to the last
        // one read is written, most of them empty.
        for (const char* name : {"Radar", "Console", "MachineInfo", "MapInfo", "ShortCut"}) {
            tables_.hud.Section(name, {{"#1", Quote("misc/")}});
        }
        // Row 1 holds the section's folder and later rows hold bare file names, so row 5 should
        // come out as the data root, then "menu/", then "plate.png".
        tables_.hud.Section("RMenu", {{"#1", Quote("menu/")}, {"#2", Quote("rmenu.tbl")},
                                      {"#5", Quote("plate.png")}});
        tables_.hud.Section("Cursor", {{"#1", Quote("misc/")}});
        tables_.hud.Section("UnitStatus", {{"#1", Quote("misc/")}});
        // The rows between 10 and 19 are left out on purpose: the test asks for row 11 and expects
        // an empty path.
        tables_.hud.Section("TimeFont", {{"#1", Quote("font/")}, {"#5", Quote("colon.png")},
                                         {"#10", Quote("d0.png")}, {"#19", Quote("d9.png")}});
        tables_.hud.Section("SLGTexture",
                            {{"#1", Quote("tex/")}, {"#4", Quote("lowB.png")},
                             {"#5", Quote("lowA.png")}, {"#10", "512"}, {"#11", "64"},
                             {"#12", "2"}, {"#20", Quote("b0.png")}, {"#21", Quote("b1.png")},
                             {"#30", Quote("a0.png")}, {"#31", Quote("a1.png")},
                             {"#100", "7"}, {"#101", "9"}});
        tables_.hud.Section("Message", {{"#1", Quote("msg/")}, {"#5", Quote("window.png")}});
        tables_.hud.Section("BossMarker", {});
        tables_.hud.Section("Font", {{"#1", Quote("misc/")}});
        tables_.hud.Section("Indicator", {{"#1", Quote("ind/")}, {"#100", "1"},
                                          {"#110", Quote("i0.png")}, {"#112", Quote("i2.png")}});
        // Rows 810 and 842 become console texts 0 and 8, so 8 texts span 32 rows. The texts
        // between them stay unset.
        tables_.params.Set("PARAMS", "#810", Quote("Fighters ready"));
        tables_.params.Set("PARAMS", "#842", Quote("Ninth line"));
    }
    // Runs after the test body, whose local world is gone by then, so the abort event outlives the
    // world that was given it.
    void TearDown() override {
        SetStageSliceClock({});
        GetStageServices() = saved_;
        // Stays null in a test that never calls Load().
        if (abort_ != nullptr) CloseHandle(abort_);
    }
    // Call it once per test, since abort_ keeps a single handle for TearDown to close. It returns
    // a value, so gtest's ASSERT macros cannot be used inside; failures are only recorded, and the
    // callers assert on hudPaths before they go on.
    std::unique_ptr<SlgWorld> Load() {
        auto world = std::make_unique<SlgWorld>();
        std::strcpy(world->hostRecord.stagePath, tables_.Write(folder_).c_str());
        std::strcpy(world->hostRecord.dataRoot, folder_.Root().c_str());
        StageFileNames& f = world->fileNames;
        std::strcpy(f.effectSymbols, "ef_co.tbl");
        std::strcpy(f.soundSymbols, "se_co.tbl");
        std::strcpy(f.hud32, "files32.tbl");
        std::strcpy(f.specialParams, "spaparam.tbl");
        world->requestValues[1] = 32;
        // Manual reset and initially unsignalled, so the load starts with no abort requested.
        abort_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        world->SetAbortEvent(abort_);
        uint32_t code = 0;
        // Stops at the first nonzero code or once the stage is active. The cap of 10000 turns a
        // loader that never finishes into a failed expectation instead of a hang.
        for (int calls = 0; calls < 10000 && code == 0 && world->IsStageActive() == 0; ++calls) {
            code = world->LoadStageStep();
        }
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(world->IsStageActive(), 1u);
        return world;
    }
    // Plain concatenation, with no separator added between the root and the rest.
    std::string Root(const std::string& rest) const { return folder_.Root() + rest; }

    StageFolder folder_;
    StageTables tables_;
    StageServices saved_;
    HANDLE abort_ = nullptr;
};

TEST_F(StageHudViewTest, TheHudPiecesSeeTheLoadedLayoutRows) {
    auto world = Load();
    ASSERT_NE(world->hudPaths, nullptr);
    const SlgWorld& w = *world;
    struct PathCase {
        const char* section;
        int32_t row;
        std::string expected;
    };
    const PathCase paths[] = {
        {"TimeFont", 5, Root("font/colon.png")},
        {"TimeFont", 19, Root("font/d9.png")},
        {"TimeFont", 11, ""},
        {"Message", 5, Root("msg/window.png")},
        {"RMenu", 5, Root("menu/plate.png")},
        // The strip pairs: two numbered ones and the closing pair the one-texture mode uses.
        {"SLGTexture", 20, Root("tex/b0.png")},
        {"SLGTexture", 21, Root("tex/b1.png")},
        {"SLGTexture", 31, Root("tex/a1.png")},
        {"SLGTexture", 22, ""},
        {"SLGTexture", 4, Root("tex/lowB.png")},
        {"SLGTexture", 5, Root("tex/lowA.png")},
        {"Indicator", 110, Root("ind/i0.png")},
        {"Indicator", 112, Root("ind/i2.png")},
        {"Indicator", 120, ""},
        {"NoSuchSection", 5, ""},
    };
    for (const PathCase& c : paths) {
        SCOPED_TRACE(std::string(c.section) + " " + std::to_string(c.row));
        // Building a std::string compares contents, not pointers, and needs a non-null result: a
        // missing row or section has to read as "".
        EXPECT_EQ(std::string(HudPath(w, c.section, c.row)), c.expected);
    }
    EXPECT_EQ(HudInteger(w, "SLGTexture", 10), 512);
    EXPECT_EQ(HudInteger(w, "SLGTexture", 11), 64);
    EXPECT_EQ(HudInteger(w, "SLGTexture", 12), 2);
    EXPECT_EQ(HudInteger(w, "SLGTexture", 101), 9);
    // Row 102 was never written, and a missing integer reads as 0.
    EXPECT_EQ(HudInteger(w, "SLGTexture", 102), 0);
    EXPECT_EQ(HudInteger(w, "Indicator", 100), 1);
    // Texts as read: the subdirectories of "Paths", the menu's table name, a section's row 1.
    EXPECT_STREQ(HudText(w, "Paths", 20), "unit/");
    EXPECT_STREQ(HudText(w, "RMenu", 2), "rmenu.tbl");
    EXPECT_STREQ(HudText(w, "Message", 1), "msg/");
    // The same row gave a full path through HudPath above; as a text it is empty, so file name
    // rows are to be had only as paths.
    EXPECT_STREQ(HudText(w, "Message", 5), "");
}

TEST_F(StageHudViewTest, AConsoleMessageShowsTheStageText) {
    auto world = Load();
    ASSERT_NE(world->hudPaths, nullptr);
    EXPECT_STREQ(world->hudPaths->ConsoleText(0), "Fighters ready");
    // Row 842 is the ninth of the list.
    EXPECT_STREQ(world->hudPaths->ConsoleText(8), "Ninth line");
    // A missing console text is null, unlike the empty string that HudPath and HudText give, so
    // callers have to test the pointer.
    EXPECT_EQ(world->hudPaths->ConsoleText(1), nullptr);
    EXPECT_EQ(world->hudPaths->ConsoleText(40), nullptr);

    world->battleHeld = 0;
    // The world owns its actors and deletes the line with the stage.
    ConsoleMessage* line = ConsoleMessage::Create(world.get());
    ASSERT_NE(line, nullptr);
    // Index 0 has a text and Show reports 1; index 1 has none and it reports 0.
    EXPECT_EQ(line->Show(0, 1), 1u);
    EXPECT_EQ(line->Show(1, 1), 0u);
}

TEST_F(StageHudViewTest, ReleasingTheStageTakesTheViewAway) {
    auto world = Load();
    ASSERT_NE(world->hudPaths, nullptr);
    // The world itself lives on after the release, so the helper has to cope with a null hudPaths
    // and still answer "".
    world->ReleaseStage(0);
    EXPECT_EQ(world->hudPaths, nullptr);
    EXPECT_STREQ(HudPath(*world, "TimeFont", 5), "");
}

TEST_F(StageHudViewTest, AViewThatIsNotTheStagesOwnStaysAttached) {
    // Every answer differs from what an empty table gives ("other" against "", 1 against 0), so a
    // query that still reached this view would show up below.
    struct OtherView final : HudLayoutView {
        const char* Path(const char*, int32_t) const override { return "other"; }
        int32_t Integer(const char*, int32_t) const override { return 1; }
        const char* Text(const char*, int32_t) const override { return "other"; }
        const char* ConsoleText(uint32_t) const override { return "other"; }
    };
    auto world = std::make_unique<SlgWorld>();
    // Declared after the world and therefore destroyed before it; by the end of the test hudPaths
    // no longer points here.
    OtherView other;
    world->hudPaths = &other;
    // Detaching clears the pointer only when it holds the stage's own view, so a foreign one
    // survives the call.
    DetachStageHudView(*world);
    EXPECT_EQ(world->hudPaths, &other);
    // Attaching replaces it; without tables the stage's view reads as the empty table.
    AttachStageHudView(*world);
    ASSERT_NE(world->hudPaths, nullptr);
    EXPECT_NE(world->hudPaths, &other);
    EXPECT_STREQ(HudPath(*world, "TimeFont", 5), "");
    EXPECT_EQ(HudInteger(*world, "SLGTexture", 12), 0);
    EXPECT_EQ(world->hudPaths->ConsoleText(0), nullptr);
    // The same call now finds the stage's own view and does clear the pointer.
    DetachStageHudView(*world);
    EXPECT_EQ(world->hudPaths, nullptr);
}

}  // namespace
}  // namespace kivo::game
