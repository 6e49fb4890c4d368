// The unit phase's HUD resources on the fixture stage with a 2D manager: the two HUD fonts
// (the small one selected, smoothing off), six counter displays and the four lock brackets of
// the layout's "BossMarker" rows; and the pictures that unit definitions name are preloaded into
// the world's file cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>

#include "engine/base/memory/CMem.h"
#include "game/battle/hud/KeyAssignPanel.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "platform/gdi/WinGdi.h"
#include "tests/game/battle/hud/HudFixture.h"
#include "tests/game/battle/stage/StageTables.h"

namespace kivo::game {
namespace {

using stagerec::PilotRecord;
using stagerec::UnitRecord;

class StageHudResourcesTest : public test::HudFixture {
  protected:
    void SetUp() override {
        HudFixture::SetUp();
        saved_ = GetStageServices();
        SetStageSliceClock([] { return true; });
        GetStageServices().spawnUnit = [](SlgWorld&, const UnitRecord& u, const PilotRecord& p) {
            UnitRecord copy = u;
            PilotRecord pilot = p;
            FreeUnitRecordArrays(copy);
            FreePilotRecordArrays(pilot);
            return 1u;
        };
        // The HUD fixture's world already runs a stage; loading needs a fresh one.
        world_.reset();
    }
    void TearDown() override {
        SetStageSliceClock({});
        GetStageServices() = saved_;
        stage_.reset();
        HudFixture::TearDown();
    }
    // Runs the stage loader over the tables until it is done, with the battle parameter table
    // named (the demo's spaparam.tbl by default); returns the loader's result code.
    uint32_t Load(test::StageTables& tables, const char* specialParams = "spaparam.tbl") {
        stage_ = std::make_unique<SlgWorld>();
        const std::string stagePath = tables.Write(folder_);
        std::strcpy(stage_->hostRecord.stagePath, stagePath.c_str());
        std::strcpy(stage_->hostRecord.dataRoot, folder_.Root().c_str());
        stage_->hostRecord.cgman = man_.get();
        stage_->hostRecord.device = device_;
        StageFileNames& f = stage_->fileNames;
        std::strcpy(f.effectSymbols, "ef_co.tbl");
        std::strcpy(f.soundSymbols, "se_co.tbl");
        std::strcpy(f.hud32, "files32.tbl");
        std::strcpy(f.specialParams, specialParams);
        stage_->requestValues[1] = 32;
        for (int calls = 0; calls < 10000; ++calls) {
            const uint32_t code = stage_->LoadStageStep();
            if (code != 0 || stage_->IsStageActive() != 0) return code;
        }
        return 0xFFFFFFFF;
    }
    void WritePicture(const std::string& name) {
        const gman_test::Bytes bytes = gman_test::SolidPicture(16, 16);
        folder_.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // The cached image of `path`, or null.
    const CMem* Cached(const std::string& path) const {
        ObjectCache::Value value = 0;
        if (stage_->fileCache.Find(stagetext::HashFileName(path.c_str()), &value) == 0) return nullptr;
        return reinterpret_cast<const CMem*>(value);
    }

    test::StageFolder folder_;
    StageServices saved_;
    std::unique_ptr<SlgWorld> stage_;
};

TEST_F(StageHudResourcesTest, SelectsTheSmallFontAndMakesCountersAndBrackets) {
    test::StageTables tables;
    // The layout is read section by section up to the first missing one.
    for (const char* name : {"Radar", "Console", "MachineInfo", "MapInfo", "ShortCut", "RMenu",
                             "Cursor", "UnitStatus", "TimeFont", "SLGTexture", "Message"}) {
        tables.hud.Section(name, {{"#1", test::Quote("")}});
    }
    tables.hud.Section("BossMarker", {{"#10", test::Quote("lt.pic")}, {"#11", test::Quote("rt.pic")},
                                      {"#12", test::Quote("lb.pic")}, {"#13", test::Quote("rb.pic")}});
    for (const char* name : {"lt.pic", "rt.pic", "lb.pic", "rb.pic"}) WritePicture(name);
    ASSERT_EQ(Load(tables), 0u);

    struct Case {
        int index;
        LONG height;
        LONG weight;
    };
    for (const Case c : {Case{0, 20, 1000}, Case{1, 12, 0}}) {
        SCOPED_TRACE(c.index);
        HFONT font = stage_->stageFonts[size_t(c.index)];
        ASSERT_NE(font, nullptr);
        LOGFONTA lf{};
        ASSERT_EQ(GetObjectA(font, sizeof lf, &lf), int(sizeof lf));
        EXPECT_EQ(lf.lfHeight, c.height);
        EXPECT_EQ(lf.lfWeight, c.weight);
        EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
        EXPECT_STREQ(lf.lfFaceName, "\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E");
    }
    // The small font is the one selected: selecting it again changes nothing.
    EXPECT_EQ(man_->SetFont(stage_->stageFonts[1]), nullptr);
    EXPECT_EQ(man_->IsFontSmooth(), 0);

    for (const SpriteGroup* display : stage_->counterDisplays) {
        ASSERT_NE(display, nullptr);
        EXPECT_EQ(display->digitCount, 6u);
        EXPECT_EQ(display->leadingZeros, 0u);
        EXPECT_EQ(display->placementFlag, 1u);
        EXPECT_EQ(display->visible, 0u);
    }
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        void* bracket = stage_->lockBrackets[i];
        EXPECT_TRUE(bracket != nullptr && bracket != reinterpret_cast<void*>(1));
        EXPECT_EQ(man_->IsShow(bracket), 0);
    }
    // Stage release gives back what the phases made.
    stage_->ReleaseStage(0);
    for (void* bracket : stage_->lockBrackets) EXPECT_EQ(bracket, nullptr);
    for (const SpriteGroup* display : stage_->counterDisplays) EXPECT_EQ(display, nullptr);
    EXPECT_EQ(SpriteGroup::GlyphUseCount(), 0u);
}

// The key assignment panel of the demo set, laid out by its special parameters and measuring its
// buttons' strips with the HUD font that the stage selects: each button answers over the whole
// box it draws. Every point inside the drawn outline (a grid two pixels apart) presses the
// button there: the defaults button restores the default keys, the close button closes the
// panel.
TEST_F(StageHudResourcesTest, TheDemoKeyPanelsButtonsAnswerOverTheirWholeDrawnBox) {
    const std::string demoParams = std::string(VR_BIN_DIR) + "/dat/slg/spaparam.tbl";
    std::ifstream in(demoParams, std::ios::binary);
    ASSERT_TRUE(in) << demoParams << ": the demo data set is built with this test";
    std::ostringstream text;
    text << in.rdbuf();
    folder_.Write("demo_spaparam.tbl", text.str());
    test::StageTables tables;
    for (const char* name : {"Radar", "Console", "MachineInfo", "MapInfo", "ShortCut", "RMenu",
                             "Cursor", "UnitStatus", "TimeFont", "SLGTexture", "Message"}) {
        tables.hud.Section(name, {{"#1", test::Quote("")}});
    }
    ASSERT_EQ(Load(tables, "demo_spaparam.tbl"), 0u);
    ASSERT_NE(stage_->specialParams, nullptr);
    const KeyAssignLayout demo = KeyAssignLayout::From(stage_->specialParams);
    ASSERT_EQ(demo.defaultsLabel, "Defaults");
    ASSERT_EQ(demo.closeLabel, "Close");
    stage_->smoothedFrameTime = 0.1f;
    stage_->hostRecord.window = nullptr;  // no window: the pointer is the world's own
    KeyAssignPanel* panel = KeyAssignPanel::Create(stage_.get(), demo);
    ASSERT_NE(panel, nullptr);
    for (const bool defaults : {true, false}) {
        SCOPED_TRACE(defaults ? "defaults" : "close");
        void* outline = defaults ? panel->outlineA : panel->outlineB;
        ASSERT_TRUE(outline != nullptr);
        unsigned n = 0;
        D3DPRIMITIVETYPE type{};
        ASSERT_EQ(man_->GetPrimeInfo(outline, &n, &type), 0u);
        ASSERT_EQ(n, 8u);
        tagVSprite* v = man_->LockPrimeVertex(outline, 1, 0);
        ASSERT_NE(v, nullptr);
        float left = v[0].x, right = v[0].x, top = v[0].y, bottom = v[0].y;
        for (unsigned i = 1; i < n; ++i) {
            left = std::min(left, v[i].x);
            right = std::max(right, v[i].x);
            top = std::min(top, v[i].y);
            bottom = std::max(bottom, v[i].y);
        }
        man_->LockPrimeVertex(outline, 0, 0);
        ASSERT_GT(right - left, 10.0f);
        ASSERT_GT(bottom - top, 10.0f);
        int missed = 0, tried = 0;
        for (int y = int(top) + 1; float(y) < bottom; y += 2) {
            for (int x = int(left) + 1; float(x) < right; x += 2) {
                stage_->flightKeys[0] = stage_->defaultFlightKeys[0] + 1;
                panel->open = 1;
                stage_->mousePos = POINT{x, y};
                panel->PushKey(kKeyClickCode);
                panel->Update(0.1f);
                const bool pressed = defaults
                                         ? stage_->flightKeys[0] == stage_->defaultFlightKeys[0]
                                         : panel->open == 0;
                ++tried;
                if (!pressed) {
                    if (missed == 0) ADD_FAILURE() << "no answer at " << x << ", " << y;
                    ++missed;
                }
            }
        }
        EXPECT_EQ(missed, 0) << "of " << tried << " points in the box " << left << ", " << top
                             << " .. " << right << ", " << bottom;
    }
}

TEST_F(StageHudResourcesTest, UnitDefinitionsPreloadTheirPictures) {
    test::StageTables tables;
    // Rows 150 and 152 of the fixture's unit name "h.tga" and "i.tga" (under an empty folder
    // row); one of them exists.
    folder_.Write("h.tga", "picture");
    ASSERT_EQ(Load(tables), 0u);
    const CMem* present = Cached(folder_.Root() + "h.tga");
    ASSERT_NE(present, nullptr);
    EXPECT_EQ(present->GetSize(), 7u);
    EXPECT_EQ(std::memcmp(present->GetPtr(), "picture", 7), 0);
    // A file that does not load is cached empty; "NULL" rows load nothing.
    const CMem* missing = Cached(folder_.Root() + "i.tga");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetSize(), 0u);
    EXPECT_EQ(Cached("NULL"), nullptr);
}

}  // namespace
}  // namespace kivo::game
