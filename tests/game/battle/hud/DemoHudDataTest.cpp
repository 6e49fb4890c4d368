// The demo data set's battle screen: every picture, texture, table and voice that the HUD pieces
// and the battle demo name through the stage's layout table is there and reads.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"
#include "game/battle/hud/DemoTables.h"
#include "game/battle/hud/StageHudView.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"

namespace kivo::game {
namespace {

// The trailing slash is needed because relative names are appended to this root directly.
const std::string kHudDemoRoot = std::string(VR_BIN_DIR) + "/";

bool Exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// LoadToCMem reports success as 0. An entry that loads but holds no bytes counts as unreadable
// too.
bool Reads(const std::string& name) {
    CMem block;
    return LoadToCMem(name.c_str(), &block) == 0 && block.GetSize() > 0;
}

// Builds a world by hand around the demo data: file access first, then the data roots, then the
// two stage tables, and the HUD view last. The tests look names up by section and row and then
// check that what they name can be loaded.
class DemoHudDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Plain stdio is enough for this check, which comes before InstallIPFProc. The skip leaves
        // SetUp at once, with world_ still null and installed_ still false.
        if (!Exists(kHudDemoRoot + "dat/slg/hud.pak")) GTEST_SKIP() << "the demo data set is not built";
        StaticMallocInit();
        ASSERT_NE(InstallIPFProc(), 0);
        // TearDown also runs after a skip or a failed assertion, so this is set only once the
        // install has succeeded.
        installed_ = true;
        world_ = std::make_unique<SlgWorld>();
        // The world and its host record each keep their own copy of the root, so both have to be
        // filled.
        stagetext::CopyText(world_->dataRoot, sizeof world_->dataRoot, kHudDemoRoot.c_str());
        stagetext::CopyText(world_->hostRecord.dataRoot, sizeof world_->hostRecord.dataRoot,
                            kHudDemoRoot.c_str());
        world_->hudLayout = new HudLayout(world_.get(), (kHudDemoRoot + "dat/slg/files32.tbl").c_str());
        world_->specialParams =
            new SpecialParams(world_.get(), (kHudDemoRoot + "dat/slg/spaparam.tbl").c_str());
        AttachStageHudView(*world_);
    }
    void TearDown() override {
        // The tables belong to the stage; a world without a running stage leaves them to it.
        if (world_ != nullptr) world_->ReleaseStageTables();
        // The world goes before file access is uninstalled, the reverse of the order in SetUp.
        world_.reset();
        if (installed_) UnInstallIPFProc();
    }
    // A row of the stage table's "STAGE" section joined to the stage folder ("Paths" row 22).
    std::string StagePath(int row) const {
        CIdxRead stage;
        // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_GT(stage.Open((kHudDemoRoot + "dat/slg/stage32/mp01_0_1.tbl").c_str()), 0);
        EXPECT_NE(stage.OpenSection("STAGE"), 0);
        const char* name = stage.GetStrFromIdx(row);
        // The name is copied into the path before the section is closed. A missing row gives an
        // empty path.
        const std::string path = name != nullptr ? kHudDemoRoot + HudText(*world_, "Paths", 22) + name
                                                 : std::string();
        stage.CloseSection();
        return path;
    }

    std::unique_ptr<SlgWorld> world_;
    bool installed_ = false;
};

TEST_F(DemoHudDataTest, ThePicturesTheHudNamesRead) {
    struct Row {
        const char* section;
        int32_t row;
    };
    const Row rows[] = {{"TimeFont", 5},   {"TimeFont", 6},   {"TimeFont", 10}, {"TimeFont", 19},
                        {"Message", 5},    {"Message", 7},    {"Message", 8},   {"ShortCut", 2},
                        {"ShortCut", 7},   {"ShortCut", 10},  {"ShortCut", 100}, {"ShortCut", 500},
                        {"SLGTexture", 4}, {"SLGTexture", 5}, {"SLGTexture", 20},
                        {"SLGTexture", 30}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.section) + " " + std::to_string(r.row));
        const std::string path = HudPath(*world_, r.section, r.row);
        // An empty path means that the layout lookup gave nothing, which is told apart here from a
        // named file that does not load.
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(Reads(path)) << path;
    }
    // One numbered strip pair, textures of 256 that allow the two-texture mode.
    EXPECT_EQ(HudInteger(*world_, "SLGTexture", 12), 1);
    EXPECT_EQ(HudInteger(*world_, "SLGTexture", 10), 256);
    // The order menu's table lies under the data root.
    const std::string menu = kHudDemoRoot + HudText(*world_, "RMenu", 2);
    CIdxRead table;
    ASSERT_GT(table.Open(menu.c_str()), 0) << menu;
    ASSERT_NE(table.OpenSection("RMenu"), 0);
    EXPECT_GT(table.GetIntFromIdx(5), 8);
    // The path has three parts: the data root, then rows 1 and 100 of the menu section. It is put
    // together while that section is still open.
    EXPECT_TRUE(Reads(kHudDemoRoot + table.GetStrFromIdx(1) + table.GetStrFromIdx(100)));
    table.CloseSection();
}

// Follows the chain of names from the stage table: rows 84 and 85 lead to the face table and the
// demo table, ReadDemoTables joins their entries to the base folders, and the resulting faces and
// voices are then loaded.
TEST_F(DemoHudDataTest, TheDemoScenesHaveFacesVoicesAndFourLines) {
    CIdxRead faces, demo;
    ASSERT_GT(OpenDemoTable(&faces, StagePath(84).c_str()), 0);
    ASSERT_GT(OpenDemoTable(&demo, StagePath(85).c_str()), 0);
    const DemoPathBase base{kHudDemoRoot, HudText(*world_, "Message", 1), HudText(*world_, "Paths", 24)};
    DemoTables tables;
    std::string missing;
    // On failure the reader puts what it could not find into missing, which becomes the test's
    // message.
    ASSERT_TRUE(ReadDemoTables(faces, demo, base, &tables, &missing)) << missing;
    for (int event : {0, 1, 6}) {
        SCOPED_TRACE(kDemoEventSections[static_cast<size_t>(event)]);
        const DemoEvent& e = tables.events[static_cast<size_t>(event)];
        ASSERT_EQ(e.records.size(), 1u);
        const DemoRecord& r = e.records[0];
        EXPECT_NE(r.speakerId, 0xFFFF);
        for (const std::string& line : r.lines) EXPECT_FALSE(line.empty());
        // Checked fatally because the next line indexes facePaths with it.
        ASSERT_LT(r.faceIndex, tables.facePaths.size());
        EXPECT_TRUE(Reads(tables.facePaths[r.faceIndex]));
        const std::string voice = kHudDemoRoot + HudText(*world_, "Paths", 27) + r.voiceFile;
        CMem wave;
        ASSERT_EQ(LoadToCMem(voice.c_str(), &wave), 0u) << voice;
        // A RIFF file opens with 12 bytes: the four letters, a 32-bit size and a form type. More
        // than 12 means that something follows the header, and it keeps the compare below inside
        // the block.
        ASSERT_GT(wave.GetSize(), 12u);
        EXPECT_EQ(std::memcmp(wave.GetPtr(), "RIFF", 4), 0);
    }
}

// The data sheet's pictures: each machine's two views (definition rows 172 and 174) and each
// pilot's two portraits (rows 34 and 492) read from the sheet's folder; the hostile ship keeps
// its data undisclosed (row 188) and every weapon slot has a grade.
TEST_F(DemoHudDataTest, TheDataSheetPicturesAndGradesAreThere) {
    const std::string folder = kHudDemoRoot + HudText(*world_, "MachineInfo", 1);
    // File names are relative to dat/slg/unit/, so the pilot entry climbs out of it:
    // dat/slg/unit/../pilot/pilot.tbl is dat/slg/pilot/pilot.tbl.
    const struct {
        const char* file;
        const char* section;
        std::vector<int> rows;
        bool undisclosed;
    } sheets[] = {{"units.tbl", "0x1000", {172, 174}, false},
                  {"units.tbl", "0x2000", {172, 174}, false},
                  {"units_ef.tbl", "0x2000", {172, 174}, true},
                  {"../pilot/pilot.tbl", "0x11", {34, 492}, false}};
    for (const auto& s : sheets) {
        SCOPED_TRACE(std::string(s.file) + " " + s.section);
        CIdxRead table;
        ASSERT_GT(table.Open((kHudDemoRoot + "dat/slg/unit/" + s.file).c_str()), 0);
        ASSERT_NE(table.OpenSection(s.section), 0);
        for (int row : s.rows) {
            const char* name = table.GetStrFromIdx(row);
            ASSERT_NE(name, nullptr) << row;
            EXPECT_TRUE(Reads(folder + name)) << folder + name;
        }
        // The pilot table has no such rows to check. The string repeats the one in the sheets
        // array, so the two must be changed together.
        if (std::string(s.file) != "../pilot/pilot.tbl") {
            for (int row = 180; row < 188; ++row) EXPECT_NE(table.GetStrFromIdx(row), nullptr) << row;
            const char* secret = table.GetStrFromIdx(188);
            // A missing row 188 and a row that does not parse as yes both give false, so either
            // one passes for a sheet that is not undisclosed.
            EXPECT_EQ(secret != nullptr && stagetext::ParseYesFlag(secret) == 1, s.undisclosed);
        }
        table.CloseSection();
    }
}

TEST_F(DemoHudDataTest, TheConsoleTextsComeFromTheStageParameters) {
    ASSERT_NE(world_->hudPaths->ConsoleText(0), nullptr);
    EXPECT_GT(std::strlen(world_->hudPaths->ConsoleText(0)), 0u);
    // Index 19 still has a text and index 20 gives null, which pins the end of the console texts
    // at twenty entries.
    EXPECT_NE(world_->hudPaths->ConsoleText(19), nullptr);
    EXPECT_EQ(world_->hudPaths->ConsoleText(20), nullptr);
}

}  // namespace
}  // namespace kivo::game
