// The demo data set's battle stage, loaded with an engine core on the recording device: every
// loading phase runs (the field model with its lights, the layout, background and scatter models,
// the stage section, the units), the meshes and sounds of the set are found, and an abort in any
// phase leaves the battle heap as it found it.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/archive/FileAccess.h"
#include "engine/base/memory/CMem.h"
#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Light.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"
#include "game/battle/world/BattleHeap.h"
#include "game/core/StaticMalloc.h"
#include "platform/win32/Windows.h"
#include "tests/engine/graphics3d/CoreFixture.h"
#include "tests/game/battle/stage/StageFixture.h"
#include "tests/game/battle/support/StageLoadSupport.h"

namespace kivo::game {
namespace {

using test::HeapInUse;
using test::LoadAll;

const std::string kDemoRoot = std::string(VR_BIN_DIR) + "/";
const std::string kDemoStage = kDemoRoot + "dat/slg/stage32/mp01_0_1.tbl";

using Model = Farhollow::Handle<Farhollow::tagModel>;

// Whether the model is open: a closed handle has no fog values to give.
bool IsOpen(Farhollow::CMObjMgr& objects, Model model) {
    Farhollow::FogParam fog{};
    return objects.GetFogParam(model, fog) == 0;
}

// Whether the scene holds the (open) model. The probe sets the model's fog switch to what it was.
bool InScene(Farhollow::CMObjMgr& objects, Farhollow::CMScene* scene, Model model) {
    Farhollow::FogParam fog{};
    if (scene == nullptr || objects.GetFogParam(model, fog) != 0) return false;
    return scene->SetFogParam(model, fog.enable, nullptr, nullptr, nullptr) == 0;
}

bool DemoSetBuilt() {
    std::FILE* f = std::fopen((kDemoRoot + "dat/3d/battle/stage.scn").c_str(), "rb");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

class DemoStageTest : public CoreFixture {
  protected:
    void SetUp() override {
        if (!DemoSetBuilt()) GTEST_SKIP() << "the demo data set is not built";
        StaticMallocInit();
        SetStageSliceClock([] { return true; });
        Start({}, "");
        abort_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        SetStageSliceClock({});
        if (abort_ != nullptr) CloseHandle(abort_);
        CoreFixture::TearDown();
    }
    // The demo stage, or the stage file at `stagePath` on the demo data.
    std::unique_ptr<SlgWorld> MakeWorld(const std::string& stagePath = kDemoStage) {
        auto world = std::make_unique<SlgWorld>();
        using stagetext::CopyText;
        CopyText(world->hostRecord.stagePath, 261, stagePath.c_str());
        CopyText(world->hostRecord.dataRoot, 261, kDemoRoot.c_str());
        // The names of the demo base table's [SLG] keys.
        StageFileNames& f = world->fileNames;
        CopyText(f.hud16, 261, "dat\\slg\\files16.tbl");
        CopyText(f.hud32, 261, "dat\\slg\\files32.tbl");
        CopyText(f.soundSymbols, 261, "dat\\slg\\se_co.tbl");
        CopyText(f.soundTable, 261, "dat\\slg\\se.tbl");
        CopyText(f.effectSymbols, 261, "dat\\slg\\ef_co.tbl");
        CopyText(f.specialParams, 261, "dat\\slg\\spaparam.tbl");
        world->requestValues[1] = 32;
        world->SetAbortEvent(abort_);
        return world;
    }
    static int CountUnits(const SlgWorld& world) {
        int units = 0;
        for (const SlgObject* o = world.chainHead != nullptr ? world.chainHead->next : nullptr;
             o != nullptr && o != world.chainTail; o = o->next) {
            if (o->kind >= 64) ++units;
        }
        return units;
    }

    HANDLE abort_ = nullptr;
};

TEST_F(DemoStageTest, LoadsThroughEveryPhaseInAKnownNumberOfCalls) {
    auto world = MakeWorld();
    uint32_t code = 0;
    std::vector<uint32_t> phases;
    // Steps 0 .. 80 (6 calls), the scene's steps 96 .. 160 (5), three scatter rocks (3), steps
    // 192 .. 272 (6), four effect sub-steps, the unit phase (phases 14, 15 and 0; 27 calls per
    // unit entry: 18 definition, 8 pilot, 1 placement; one call for each empty section; phases
    // 7 .. 13 and 256) and the final step.
    const int expected = 6 + 5 + 3 + 6 + 4 + (3 + 4 * 27 + 3 + 8) + 1;
    EXPECT_EQ(LoadAll(*world, &code, &phases), expected);
    ASSERT_EQ(code, 0u) << std::hex << code;
    EXPECT_EQ(world->IsStageActive(), 1u);
    EXPECT_EQ(phases, (std::vector<uint32_t>{1, 2, 3, 4, 0}));

    const StageSettings& s = world->stage;
    EXPECT_FALSE(s.stageModel.IsNull());
    // The field names both light frames.
    EXPECT_EQ(s.frameLightAPresent, 1u);
    EXPECT_EQ(s.frameLightBPresent, 1u);
    ASSERT_EQ(s.backgroundModelCount, 1u);
    ASSERT_NE(s.backgroundModels, nullptr);
    EXPECT_FALSE(s.backgroundModels[0].IsNull());
    ASSERT_EQ(s.scatterGroupCount, 1u);
    ASSERT_EQ(s.scatterCounts[0], 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(s.scatterModels[0][i].IsNull());
    }
    // The three collision meshes: three footprint squares, four walls, four goal sides.
    EXPECT_EQ(world->footprint.triangles.size(), 6u);
    EXPECT_EQ(world->walls.quads.size(), 4u);
    EXPECT_EQ(world->goalArea.quads.size(), 4u);
    EXPECT_EQ(CountUnits(*world), 4);
    EXPECT_EQ(world->fieldWidth, 16000u);
    EXPECT_FLOAT_EQ(world->timeLeft, 60.0f);
    EXPECT_EQ(world->LoadStageStep(), kStageAlreadyLoaded);
}

TEST_F(DemoStageTest, SceneryStaysInItsScenesUntilTheReleaseClosesIt) {
    // The demo stage with a rock as the sky model that a stage of class 0 shows (row 79).
    test::StageFolder folder;
    std::ifstream in(kDemoStage, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string noSky = "#79 = \"NULL\"";
    const size_t at = text.find(noSky);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, noSky.size(), "#79 = \"battle\\rock.scn\"");
    auto world = MakeWorld(folder.Write("stage.tbl", text));
    world->hostRecord.mainScene = core_->CreateScene("Object");
    world->hostRecord.backgroundScene = core_->CreateScene("OutObject");
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    ASSERT_NE(world->objectManager, nullptr);
    Farhollow::CMObjMgr& objects = *world->objectManager;
    const StageSettings& s = world->stage;

    struct Placed {
        const char* what;
        Model model;
        Farhollow::CMScene* scene;
        Farhollow::CMScene* notIn;
    };
    std::vector<Placed> placed = {
        {"field", s.stageModel, world->mainScene, world->backgroundScene},
        {"far rock", s.backgroundModels[0], world->backgroundScene, world->mainScene},
        {"sky", world->skyModels[1].model, world->backgroundScene, world->mainScene}};
    for (uint32_t i = 0; i < s.scatterCounts[0]; ++i) {
        placed.push_back({"scattered rock", s.scatterModels[0][i], world->mainScene,
                          world->backgroundScene});
    }
    EXPECT_EQ(world->skyModels[1].present, 1u);
    EXPECT_EQ(world->skyModels[0].present + world->skyModels[2].present, 0u);
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.what);
        ASSERT_FALSE(p.model.IsNull());
        EXPECT_TRUE(InScene(objects, p.scene, p.model));
        EXPECT_FALSE(InScene(objects, p.notIn, p.model));
    }

    world->ReleaseStage(0);
    for (const Placed& p : placed) {
        SCOPED_TRACE(p.what);
        EXPECT_FALSE(IsOpen(objects, p.model));
    }
    EXPECT_EQ(world->skyModels[1].present, 0u);
    EXPECT_TRUE(world->stage.stageModel.IsNull());
}

TEST_F(DemoStageTest, FrameLightsFollowTheirFramesEveryFrameUntilTheRelease) {
    auto world = MakeWorld();
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    Farhollow::CMObjMgr& objects = *world->objectManager;
    const Model field = world->stage.stageModel;
    // Light A is a hemisphere light: of its frame it takes the forward axis as its direction.
    Farhollow::Light* light = world->stage.frameLightA;
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsActive());

    // The field turns a quarter about its vertical axis, one way and then back the other, the
    // second time while the battle is paused; the light's frame turns with it. The light takes
    // its frame as the previous update left it: one frame places the field's frames, the next
    // turns the light.
    for (const float turn : {1.0f, -1.0f}) {
        SCOPED_TRACE(turn);
        world->paused = turn < 0.0f ? 1 : 0;
        XMath::Matrix turned{};
        turned.m[0][2] = -turn;
        turned.m[1][1] = 1.0f;
        turned.m[2][0] = turn;
        turned.m[3][3] = 1.0f;
        ASSERT_EQ(objects.SetWorldMatrix(field, turned), 0);
        world->Update(1.0f / 60.0f);
        world->Update(1.0f / 60.0f);
        XMath::Vector3 forward{};
        ASSERT_EQ(light->GetDirection(forward), 0);
        EXPECT_NEAR(forward.x, turn, 1e-6f);
        EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
        EXPECT_NEAR(forward.z, 0.0f, 1e-6f);
    }

    world->ReleaseStage(0);
    EXPECT_FALSE(light->IsActive());
    EXPECT_EQ(world->stage.frameLightA, nullptr);
    EXPECT_EQ(world->stage.frameLightB, nullptr);
}

TEST_F(DemoStageTest, SymbolsAndSoundsOfTheSetAreFound) {
    auto world = MakeWorld();
    // Stop inside the unit phase, while the symbol tables are still open.
    for (int i = 0; i < 40; ++i) EXPECT_EQ(world->LoadStageStep(), 0u);
    EXPECT_NE(StageLoader::Current(), nullptr);
    EXPECT_EQ(world->SoundSymbolToNumber("SE_SHOT"), 1);
    EXPECT_EQ(world->SoundSymbolToNumber("SE_CLEAR"), 13);
    EXPECT_EQ(world->SoundSymbolToNumber("SE_NONE"), -1);
    EXPECT_GT(world->EffectSymbolToNumber("EF_HIT"), 0);
    SetEvent(abort_);
    uint32_t code = 0;
    LoadAll(*world, &code);
    EXPECT_EQ(StageLoader::Current(), nullptr);

    // The sound table names 14 elements, each a readable PCM WAVE file under its folder.
    CIdxRead table;
    ASSERT_NE(table.Open((kDemoRoot + "dat/slg/se.tbl").c_str()), 0);
    ASSERT_NE(table.OpenSection("SoundElements"), 0);
    ASSERT_EQ(table.GetIntFromKey("Num"), 14);
    const std::string folder = table.GetStrFromKey("Path");
    EXPECT_EQ(folder, "dat\\slg\\se\\");
    for (int i = 0; i < 14; ++i) {
        SCOPED_TRACE(i);
        const char* name = table.GetStrFromIdx(10 * i);
        ASSERT_NE(name, nullptr);
        std::FILE* f = std::fopen((kDemoRoot + "dat/slg/se/" + name).c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char header[12] = {};
        EXPECT_EQ(std::fread(header, 1, sizeof header, f), sizeof header);
        std::fclose(f);
        EXPECT_EQ(std::string(header, 4), "RIFF");
        EXPECT_EQ(std::string(header + 8, 4), "WAVE");
    }
}

// What the demo layout and stage name reaches the world: the ten number glyphs and ten cursor
// pictures of the layout (each a picture of the set), the first cursor taken at load, the map
// window's nine lines, the shot limit, and the environment map drawn once from the background.
TEST_F(DemoStageTest, LayoutAndStageRowsReachTheNumbersCursorMapAndEnvironmentMap) {
    auto world = MakeWorld();
    world->hostRecord.backgroundScene = core_->CreateScene("OutObject");
    Camera* environment = core_->GetCamera("EnvironmentMap");
    if (environment == nullptr) environment = core_->CreateCamera("EnvironmentMap", 1);
    ASSERT_NE(environment, nullptr);
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;

    // Archive members load through the base library's archive procedure, as in the game.
    ASSERT_NE(InstallIPFProc(), 0);
    auto expectPicture = [](const std::string& path, const std::string& member) {
        SCOPED_TRACE(path);
        ASSERT_GE(path.size(), member.size());
        EXPECT_EQ(path.substr(path.size() - member.size()), member);
        CMem image;
        ASSERT_EQ(LoadToCMem(path.c_str(), &image), 0u);
        ASSERT_GE(image.GetSize(), 4u);
    };
    for (size_t k = 0; k < 10; ++k) {
        expectPicture(world->glyphPaths[k], "+fn_" + std::to_string(k) + ".tpc");
        expectPicture(world->cursorImagePaths[k], "+cur_" + std::to_string(k) + ".tpc");
    }
    UnInstallIPFProc();
    EXPECT_EQ(world->cursorShape, 0u);
    EXPECT_EQ(world->cursorLoads, 1u);

    const auto& texts = world->stage.mapTexts;
    EXPECT_STREQ(texts[0].data(), "Stage: Rock Field");
    EXPECT_STREQ(texts[3].data(), "Win: sink the ship");
    EXPECT_STREQ(texts[8].data(), "Goal: field centre");
    EXPECT_EQ(world->shotLimit, kShotLimit);

    EXPECT_EQ(world->environmentMapRenders, 1u);
    EXPECT_FLOAT_EQ(environment->GetNearClip(), world->nearClip);
    EXPECT_FLOAT_EQ(environment->GetFarClip(), world->farClip);
    EXPECT_GT(world->farClip, world->nearClip);
    // The background camera takes the planes of the scene's row 961 (10 and 200000).
    EXPECT_FLOAT_EQ(world->secondFar, 200000.0f);
}

// The heap running out while the world's tables or its chain sentinels are made ends the load
// with a code (the battle task then ends the battle) instead of a world that the next frame
// would walk through null; what the load had built goes back to the heap, and the next load
// starts over and succeeds.
TEST_F(DemoStageTest, AHeapFailureWhileLoadingEndsTheLoadAndLeavesNothingBehind) {
    for (const int32_t failingStep : {int32_t(kStepTables), int32_t(kStepChain)}) {
        SCOPED_TRACE(failingStep);
        auto world = MakeWorld();
        const auto heapBefore = HeapInUse();
        SetBattleAllocFault([failingStep](size_t) {
            const StageLoader* loader = StageLoader::Current();
            return loader != nullptr && loader->step == failingStep;
        });
        uint32_t code = 0;
        LoadAll(*world, &code);
        SetBattleAllocFault({});
        EXPECT_EQ(code, kStageAborted) << std::hex << code;
        EXPECT_EQ(world->ProgressPhase(), kProgressFailed);
        EXPECT_EQ(world->IsStageActive(), 0u);
        EXPECT_EQ(StageLoader::Current(), nullptr);
        EXPECT_EQ(HeapInUse(), heapBefore);

        LoadAll(*world, &code);
        EXPECT_EQ(code, 0u) << std::hex << code;
        EXPECT_EQ(world->IsStageActive(), 1u);
        world->ReleaseStage(0);
    }
}

TEST_F(DemoStageTest, AnAbortInAnyPhaseLeavesTheHeapAsItFoundIt) {
    // Calls into phase 2 (lights), phase 3 (scatter rocks), the stage section and the units.
    for (int callsBefore : {7, 9, 12, 16, 40, 100}) {
        SCOPED_TRACE(callsBefore);
        auto world = MakeWorld();
        const auto heapBefore = HeapInUse();
        for (int i = 0; i < callsBefore; ++i) ASSERT_EQ(world->LoadStageStep(), 0u);
        SetEvent(abort_);
        uint32_t code = 0;
        LoadAll(*world, &code);
        EXPECT_TRUE(code == kStageAborted || code == 0xF510000D) << std::hex << code;
        EXPECT_EQ(world->ProgressPhase(), kProgressFailed);
        EXPECT_EQ(HeapInUse(), heapBefore);
        ResetEvent(abort_);
    }
}

// The simulator's stage of the set: the player flies unit 1, and the battle task's heroine table
// (8 bytes a heroine, the mood first) picks each heroine's portrait and message set: a mood of -2
// is variant 0 (pilot row 30, sections MESSAGE0xx), any other mood and no table the default.
TEST_F(DemoStageTest, SimulatorStageGivesEachHeroineTheLooksAndWordsOfHerMood) {
    struct Pair {
        int32_t mood, count;
    };
    const struct {
        const char* name;
        bool table;
        int32_t moods[2];
        const char* portraits[2];
        bool quiet[2];
    } cases[] = {
        {"no table", false, {0, 0}, {"mi_face_aoi.tpc", "mi_face_ren.tpc"}, {false, false}},
        {"heroine 0 at -2", true, {-2, 0}, {"mi_face_aoi_low.tpc", "mi_face_ren.tpc"},
         {true, false}},
        {"heroine 1 at -2, heroine 0 at 2", true, {2, -2},
         {"mi_face_aoi.tpc", "mi_face_ren_low.tpc"}, {false, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<Pair, 32> heroines{};
        heroines[0].mood = c.moods[0];
        heroines[1].mood = c.moods[1];
        auto world = MakeWorld(kDemoRoot + "dat/slg/stage32/mp12_3_4.tbl");
        world->hostRecord.playerUnitId = 1;
        if (c.table) world->hostRecord.pilotVariants = reinterpret_cast<const uint8_t*>(heroines.data());
        uint32_t code = 0;
        LoadAll(*world, &code);
        ASSERT_EQ(code, 0u) << std::hex << code;
        EXPECT_EQ(world->playerUnitId, 1);
        for (int h = 0; h < 2; ++h) {
            SCOPED_TRACE(h);
            const SlgUnit* unit = world->FindUnitById(uint32_t(h + 1), true);
            ASSERT_NE(unit, nullptr);
            EXPECT_EQ(unit->isPlayerUnit, h == 0 ? 1u : 0u);
            const std::string portrait = unit->sheetPictures[2].s;
            EXPECT_GE(portrait.size(), std::strlen(c.portraits[h]));
            EXPECT_EQ(portrait.substr(portrait.size() - std::strlen(c.portraits[h])),
                      c.portraits[h]);
            const UnitMessage& ready = unit->messages[1];  // event 1: "Ready."
            ASSERT_GE(ready.variantCount, 1u);
            EXPECT_STREQ(ready.variants[0].line1, c.quiet[h] ? "Radio: (quietly) Ready." : "Radio: Ready.");
        }
        world->ReleaseStage(0);
    }
}

}  // namespace
}  // namespace kivo::game
