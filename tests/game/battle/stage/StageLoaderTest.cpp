#include "game/battle/stage/StageLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/battle/actors/FieldGrid.h"
#include "game/battle/hud/MachineInfoWindow.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/stage/StageServices.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/units/Projectile.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/StaticMalloc.h"
#include "platform/win32/Windows.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"
#include "tests/game/battle/stage/StageTables.h"
#include "tests/game/battle/support/StageLoadSupport.h"

namespace kivo::game {

using test::HeapInUse;
using test::LoadAll;
using test::StageFolder;
using test::StageTables;
using test::Quote;
using test::TableText;

namespace {

using stagerec::PilotRecord;
using stagerec::UnitRecord;

struct Spawned {
    uint16_t unitId;
    uint16_t typeCode;
    uint32_t order;
    float x;
    uint16_t pilotCode;
    std::string line1;
};

class StageLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        StaticMallocInit();
        saved = GetStageServices();
        // One step per call: the slice ends after every step.
        SetStageSliceClock([] { return true; });
        GetStageServices().spawnUnit = [this](SlgWorld&, const UnitRecord& u,
                                              const PilotRecord& p) {
            spawned.push_back({u.unitId, u.typeCode, u.order, u.placementPosition->x,
                               p.pilotCode, u.messages[1].variants != nullptr
                                                ? u.messages[1].variants[0].line1
                                                : ""});
            UnitRecord copy = u;
            PilotRecord pilot = p;
            FreeUnitRecordArrays(copy);
            FreePilotRecordArrays(pilot);
            return 1u;
        };
    }
    void TearDown() override {
        SetStageSliceClock({});
        GetStageServices() = saved;
        if (abort != nullptr) CloseHandle(abort);
    }
    std::unique_ptr<SlgWorld> MakeWorld(const StageTables& tables) {
        auto world = std::make_unique<SlgWorld>();
        const std::string stagePath = tables.Write(folder);
        std::strcpy(world->hostRecord.stagePath, stagePath.c_str());
        std::strcpy(world->hostRecord.dataRoot, folder.Root().c_str());
        StageFileNames& f = world->fileNames;
        std::strcpy(f.effectSymbols, "ef_co.tbl");
        std::strcpy(f.soundSymbols, "se_co.tbl");
        std::strcpy(f.hud32, "files32.tbl");
        std::strcpy(f.specialParams, "spaparam.tbl");
        world->requestValues[1] = 32;
        abort = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        world->SetAbortEvent(abort);
        return world;
    }

    StageFolder folder;
    StageServices saved;
    HANDLE abort = nullptr;
    std::vector<Spawned> spawned;
};

TEST_F(StageLoaderTest, LoadsTheStageInAKnownNumberOfCalls) {
    StageTables tables;
    auto world = MakeWorld(tables);
    uint32_t code = 0;
    std::vector<uint32_t> phases;
    // Steps 0 .. 80 and 192 .. 272 once each (12 calls), four effect sub-steps, the unit phase
    // (phases 14, 15 and 0; 27 calls per unit entry: 18 definition, 8 pilot, 1 placement; one
    // call for each empty section; phases 7 .. 13 and 256) and the final step.
    const int expected = 12 + 4 + (3 + 3 * 27 + 3 + 8) + 1;
    EXPECT_EQ(LoadAll(*world, &code, &phases), expected);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(world->IsStageActive(), 1u);
    // No stage model: the scene's phases 2 and 3 are skipped.
    EXPECT_EQ(phases, (std::vector<uint32_t>{1, 4, 0}));
    EXPECT_EQ(world->ProgressStep(), 1u);
    EXPECT_EQ(world->ProgressTotal(), 100u);

    ASSERT_EQ(spawned.size(), 3u);
    EXPECT_EQ(spawned[0].unitId, 0x0101);
    EXPECT_EQ(spawned[1].unitId, 0x0102);
    EXPECT_EQ(spawned[2].unitId, 0x0201);
    for (const Spawned& s : spawned) {
        EXPECT_EQ(s.typeCode, 0x1000);
        EXPECT_EQ(s.order, 0u);
        EXPECT_EQ(s.pilotCode, 0x01);
        // The variant's name number 9 is beyond the four names and falls back to name 1.
        EXPECT_EQ(s.line1, "BravoReady");
    }
    EXPECT_FLOAT_EQ(spawned[0].x, -3000.0f);
    EXPECT_FLOAT_EQ(spawned[2].x, 3000.0f);
    EXPECT_EQ(world->spawnCounter, 3u);
    EXPECT_EQ(world->fieldWidth, 16000u);
    EXPECT_FLOAT_EQ(world->timeLeft, 60.0f);
    EXPECT_STREQ(world->stage.stageId, "mp01");
    // Rows 200 and 220 YES, 221 NO; 0x20 always.
    EXPECT_EQ(world->endConditions, 0x01u | 0x10u | 0x20u | 0x40u);
    EXPECT_EQ(world->flightKeys[0], 38u);
    EXPECT_EQ(StageLoader::Current(), nullptr);

    EXPECT_EQ(world->LoadStageStep(), kStageAlreadyLoaded);
    EXPECT_EQ(world->ProgressPhase(), kProgressLoaded);
}

// The sound manager the loader makes, on a recording output.
class StageSoundTest : public StageLoaderTest {
  protected:
    void SetUp() override {
        StageLoaderTest::SetUp();
        GetStageServices().createSoundManager = [this](SlgWorld& w, const char* table,
                                                       const char* root) {
            delete w.soundManager;
            w.soundManager = new BattleSoundManager(&out, 0);
            return static_cast<int32_t>(w.soundManager->LoadSoundElements(root, table));
        };
    }
    void TearDown() override {
        battleVolumeDirty = 0;
        StageLoaderTest::TearDown();
    }
    test::RecordingSoundOutput out;
};

// The request's volume and mute pairs (values 4 .. 9: music, voices, effects) reach the
// manager at load; a mute flag silences its channel whatever its volume says. The world keeps
// the same words, so an orbit that follows a unit view sets them back rather than full volume.
TEST_F(StageSoundTest, TheRequestsVolumesAndMutesReachTheSoundManager) {
    struct Case {
        std::array<uint32_t, 6> request;  // music, mute, voice, mute, effect, mute
        int32_t music, voice, effect;
    };
    const Case cases[] = {
        {{500, 0, 300, 0, 200, 0}, 500, 300, 200},
        {{500, 1, 300, 0, 200, 0}, 10000, 300, 200},
        {{500, 0, 300, 1, 200, 1}, 500, 10000, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.music * 100000 + c.voice);
        StageTables tables;
        auto world = MakeWorld(tables);
        for (size_t i = 0; i < 6; ++i) world->requestValues[3 + i] = c.request[i];
        uint32_t code = 0;
        LoadAll(*world, &code);
        ASSERT_EQ(code, 0u) << std::hex << code;
        BattleSoundManager* sound = world->soundManager;
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->MusicVolume(), c.music);
        EXPECT_EQ(sound->VoiceVolume(), c.voice);
        EXPECT_EQ(sound->EffectVolume(), c.effect);

        // A unit view raised the volumes; the orbit's next frame takes the world's words back.
        sound->BattleSoundSetMusicVolume(0);
        sound->BattleSoundSetVoiceVolume(0);
        sound->BattleSoundSetEffectVolume(0);
        battleVolumeDirty = 1;
        ASSERT_NE(world->activeCamera, nullptr);
        (void)world->activeCamera->Update(1.0f / 60.0f);
        EXPECT_EQ(sound->MusicVolume(), c.music);
        EXPECT_EQ(sound->VoiceVolume(), c.voice);
        EXPECT_EQ(sound->EffectVolume(), c.effect);
        world->ReleaseStage(0);
    }
}

// A loaded stage refreshes its placed sounds every 0.1 s of battle time, not at the manager's
// own 0.05 s: the refresh pass (it ends in one commit of the deferred 3D settings) waits for
// the whole tenth of a second.
TEST_F(StageSoundTest, TheStageRefreshesItsSoundsEveryTenthOfASecond) {
    StageTables tables;
    auto world = MakeWorld(tables);
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    BattleSoundManager* sound = world->soundManager;
    ASSERT_NE(sound, nullptr);
    // Whatever the loading itself passed to the manager is done with first.
    (void)sound->BattleSoundUpdate(1.0f);
    out.journal.clear();
    (void)sound->BattleSoundUpdate(0.07f);
    EXPECT_TRUE(out.Lines("Commit").empty());
    (void)sound->BattleSoundUpdate(0.04f);
    EXPECT_EQ(out.Lines("Commit").size(), 1u);
    world->ReleaseStage(0);
}

// A stage whose music waits for the first shot (row 29) starts the stream the opening scene
// opened when the first projectile is made, and only then; the end sequence stops it at once.
// Without the flag the first shot leaves the music alone.
TEST_F(StageSoundTest, MusicWaitingForTheFirstShotStartsThenAndStopsAtTheEnd) {
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits);
        StageTables tables;
        tables.stage.Set("STAGE", "#29", waits ? "YES" : "NO");
        tables.stage.Set("STAGE", "#93", Quote("tune.ogg"));
        auto world = MakeWorld(tables);
        uint32_t code = 0;
        LoadAll(*world, &code);
        ASSERT_EQ(code, 0u) << std::hex << code;
        EXPECT_EQ(world->stage.musicFlag, waits ? 1u : 0u);
        EXPECT_EQ(std::string(world->stage.stageBgmName), folder.Root() + "tune.ogg");
        BattleSoundManager* sound = world->soundManager;
        ASSERT_NE(sound, nullptr);
        // What the end of the opening scene does for such a stage: open, not play.
        sound->BattleSoundOpenStream(&world->bgmHandle, world->stage.stageBgmName);
        ASSERT_NE(world->bgmHandle, 0u);
        out.journal.clear();

        const Vec3 at(0, 0, 0);
        const D3DXMATRIX identity = IdentityMatrix();
        for (int shot = 0; shot < 2; ++shot) {
            ProjectileSpawnRecord r;
            r.actor.position = &at;
            r.actor.orientation = &identity;
            r.actor.lifetime = 1.0f;
            r.launchSpeed = 100.0f;
            ASSERT_NE(Projectile::Create(world.get(), 0x90, &r, 1), nullptr);
        }
        EXPECT_EQ(out.Lines("Play").size(), waits ? 1u : 0u);
        EXPECT_EQ(world->stage.musicFlag, 0u);
        EXPECT_EQ(sound->BattleSoundIsPlaying(world->bgmHandle) == 0, waits);

        // The battle is decided: the end sequence's first frame stops the music at once.
        world->battleResult = 1;
        world->demoRunning = 0;
        world->CheckEndConditions(0.01f);
        EXPECT_EQ(world->ending, 1u);
        EXPECT_NE(sound->BattleSoundIsPlaying(world->bgmHandle), 0);
        world->ReleaseStage(0);
    }
}

// On the loaded stage's own units: selecting another unit plays battle sound element 2 (not
// while the battle is held, not for the unit already selected), and Page Down / Page Up turn the
// open machine sheet to the next and the previous unit instead of cycling the selection.
TEST_F(StageSoundTest, SelectionSoundAndPageKeysOfTheMachineSheet) {
    GetStageServices().spawnUnit = nullptr;
    StageTables tables;
    tables.unit.Set("0x1000", "#100", "300");  // the sheet steps over units without hit points
    TableText elements;
    TableText::Rows rows = {{"Num", "3"}, {"Path", Quote("se/")}};
    for (int i = 0; i < 3; ++i) {
        char key[3][8];
        char file[16];
        std::snprintf(key[0], sizeof key[0], "#%d", 10 * i);
        std::snprintf(key[1], sizeof key[1], "#%d", 10 * i + 1);
        std::snprintf(key[2], sizeof key[2], "#%d", 10 * i + 6);
        std::snprintf(file, sizeof file, "\"se%d.wav\"", i);
        rows.emplace_back(key[0], file);
        rows.emplace_back(key[1], "2");
        rows.emplace_back(key[2], "20000");
    }
    elements.Section("SoundElements", rows);
    folder.Write("se.tbl", elements.Render());
    auto world = MakeWorld(tables);
    std::strcpy(world->fileNames.soundTable, "se.tbl");
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    BattleSoundManager* sound = world->soundManager;
    ASSERT_NE(sound, nullptr);
    SlgUnit* a = world->FindUnitById(0x0101, true);
    SlgUnit* b = world->FindUnitById(0x0102, true);
    SlgUnit* c = world->FindUnitById(0x0201, true);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);

    auto selectionSounds = [&] {
        (void)sound->BattleSoundUpdate(0.1f);
        size_t n = 0;
        for (const std::string& line : out.Lines("Open ")) {
            n += line.find("se2.wav") != std::string::npos ? 1 : 0;
        }
        return n;
    };
    out.journal.clear();
    world->battleHeld = 1;
    world->SelectUnit(a->handle.index, a->handle.serial, 0, 0);
    EXPECT_EQ(selectionSounds(), 0u);
    world->battleHeld = 0;
    world->SelectUnit(b->handle.index, b->handle.serial, 0, 0);
    EXPECT_EQ(selectionSounds(), 1u);
    world->SelectUnit(b->handle.index, b->handle.serial, 0, 0);
    EXPECT_EQ(selectionSounds(), 1u);

    MachineInfoWindow* sheet = MachineInfoWindow::Create(world.get());
    ASSERT_NE(sheet, nullptr);
    world->machineInfoWindow = sheet->handle;
    ASSERT_EQ(sheet->Show(b->handle, 0), 1u);
    ASSERT_EQ(world->machineInfoOpen, 1u);
    const SlgHandle selected = world->selectedUnit;
    struct Step {
        bool farther;
        const SlgUnit* shown;
    };
    // By id: 0x0101, 0x0102, 0x0201, wrapping.
    for (const Step step : {Step{true, c}, Step{true, a}, Step{false, c}}) {
        SCOPED_TRACE(step.farther);
        if (step.farther) {
            world->CycleTargetFarther();
        } else {
            world->CycleTargetNearer();
        }
        const uint32_t asked = step.farther ? sheet->nextRequest : sheet->prevRequest;
        sheet->Update(1.0f / 60.0f);
        EXPECT_EQ(asked, 1u);
        const auto* now = dynamic_cast<const SlgUnit*>(world->GetObject(sheet->unitHandle));
        EXPECT_EQ(now != nullptr ? now->unitId : 0, step.shown->unitId) << sheet->open;
        EXPECT_TRUE(SameObject(world->selectedUnit, selected));
    }
    world->ReleaseStage(0);
}

// On the loaded stage's cameras and units: the overview camera fades the field grid in over
// 0.65 s and out again when the follow camera comes back; a double click lets the camera face
// the selected unit one frame later and then lets the unit go.
TEST_F(StageLoaderTest, OverviewFadesTheFieldGridAndADoubleClickFacesTheUnit) {
    GetStageServices().spawnUnit = nullptr;
    StageTables tables;
    auto world = MakeWorld(tables);
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    ActorSpawnRecord gridRecord;
    FieldGrid* grid = FieldGrid::Create(world.get(), &gridRecord);
    ASSERT_NE(grid, nullptr);
    world->fieldGrid = grid->handle;
    world->demoRunning = 0;
    world->battleHeld = 0;
    constexpr float kFrame = 1.0f / 60.0f;
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) world->Update(kFrame);
    };
    run(5);
    EXPECT_FLOAT_EQ(world->gridLevel, 0.0f);
    world->ToggleOverviewCamera(0);
    ASSERT_EQ(world->overviewActive, 1u);
    run(20);
    EXPECT_GT(world->gridLevel, 0.2f);
    EXPECT_LT(world->gridLevel, 0.8f);
    run(40);
    EXPECT_FLOAT_EQ(world->gridLevel, 1.0f);
    world->ToggleOverviewCamera(0);
    ASSERT_EQ(world->overviewActive, 0u);
    run(60);
    EXPECT_FLOAT_EQ(world->gridLevel, 0.0f);

    SlgUnit* unit = world->FindUnitById(0x0201, true);
    ASSERT_NE(unit, nullptr);
    world->SelectUnit(unit->handle.index, unit->handle.serial, 0, 0);
    run(30);
    SlgCamera* camera = world->activeCamera;
    ASSERT_NE(camera, nullptr);
    camera->yaw = 2.0f;
    world->doubleClickEdge = 1;
    world->Update(kFrame);
    EXPECT_TRUE(SameObject(world->selectedUnit, unit->handle));
    const Vec3 f = Normalize(camera->Target() - camera->Eye());
    world->Update(kFrame);
    EXPECT_TRUE(world->selectedUnit.IsEmpty());
    EXPECT_NEAR(camera->yaw, std::atan2(f.x, f.z), 0.05f);
    world->ReleaseStage(0);
}

// The loaded stage's first frame starts from the active camera's view: the camera's target,
// the fighter it follows, lies straight ahead in that view before any frame has run.
TEST_F(StageLoaderTest, TheFirstFrameStartsFromTheActiveCamerasView) {
    GetStageServices().spawnUnit = nullptr;
    StageTables tables;
    auto world = MakeWorld(tables);
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    SlgCamera* camera = world->activeCamera;
    ASSERT_NE(camera, nullptr);
    const Vec3 ahead = TransformCoord(camera->Target(), world->viewMatrix);
    EXPECT_NEAR(ahead.x, 0.0f, 1.0f);
    EXPECT_NEAR(ahead.y, 0.0f, 1.0f);
    EXPECT_GT(ahead.z, 1.0f);
    EXPECT_FLOAT_EQ(world->viewMatrix.m[3][3], 1.0f);
    world->ReleaseStage(0);
}

TEST_F(StageLoaderTest, WithoutAHookTheUnitFactoryBuildsTheUnits) {
    GetStageServices().spawnUnit = nullptr;
    StageTables tables;
    auto world = MakeWorld(tables);
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u);
    for (uint16_t id : {0x0101, 0x0102, 0x0201}) {
        SCOPED_TRACE(id);
        const SlgUnit* unit = world->FindUnitById(id, true);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->typeCode, 0x1000);
    }
    EXPECT_FLOAT_EQ(world->FindUnitById(0x0201, true)->position.x, 3000.0f);
}

TEST_F(StageLoaderTest, AbortReleasesWhatTheLoadBuiltAndTheNextLoadStartsOver) {
    for (int callsBefore : {1, 5, 20, 60, 100}) {
        SCOPED_TRACE(callsBefore);
        StageTables tables;
        auto world = MakeWorld(tables);
        const auto heapBefore = HeapInUse();
        for (int i = 0; i < callsBefore; ++i) ASSERT_EQ(world->LoadStageStep(), 0u);
        SetEvent(abort);
        // The abort is noticed after the next counted step (during the unit phase, after the
        // next spawned unit, which ends the load as a unit failure).
        uint32_t aborted = 0;
        LoadAll(*world, &aborted);
        EXPECT_TRUE(aborted == kStageAborted || aborted == 0xF510000D) << std::hex << aborted;
        EXPECT_EQ(world->ProgressPhase(), kProgressFailed);
        EXPECT_EQ(StageLoader::Current(), nullptr);
        EXPECT_EQ(world->hudLayout, nullptr);
        EXPECT_EQ(HeapInUse(), heapBefore);

        ResetEvent(abort);
        spawned.clear();
        uint32_t code = 0;
        std::vector<uint32_t> phases;
        LoadAll(*world, &code, &phases);
        EXPECT_EQ(code, 0u);
        EXPECT_EQ(phases.front(), 1u);
        EXPECT_EQ(spawned.size(), 3u);
        abort = nullptr;
        world->SetAbortEvent(nullptr);
    }
}

TEST_F(StageLoaderTest, AbortRightAfterASpawnFreesTheRecordOnce) {
    // The spawned unit took the record's arrays; the abort noticed just after the spawn must
    // not leave them with the loader to free a second time.
    StageTables tables;
    auto world = MakeWorld(tables);
    const auto heapBefore = HeapInUse();
    const auto hook = GetStageServices().spawnUnit;
    // After the spawn frees the record's message block, the same-sized block is taken again
    // (the class hands back its last freed block): a second free of the record would return it.
    void* reused = nullptr;
    void* variants = nullptr;
    GetStageServices().spawnUnit = [&](SlgWorld& w, const UnitRecord& u, const PilotRecord& p) {
        variants = u.messages[1].variants;
        const uint32_t cls = StaticMallocClassOf(variants);
        const uint32_t r = hook(w, u, p);
        if (cls >= 1 && cls <= kStaticMallocClasses) {
            const StaticMallocUsage usage = GetStaticMallocUsage();
            reused = StaticMalloc(cls == 1 ? 1 : usage.classes[cls - 2].blockBytes + 1);
        }
        SetEvent(abort);
        return r;
    };
    uint32_t code = 0;
    LoadAll(*world, &code);
    EXPECT_EQ(code, 0xF510000Du) << std::hex << code;
    EXPECT_EQ(spawned.size(), 1u);
    EXPECT_EQ(world->ProgressPhase(), kProgressFailed);
    EXPECT_EQ(StageLoader::Current(), nullptr);
    ASSERT_NE(variants, nullptr);
    ASSERT_EQ(reused, variants);
    EXPECT_NE(StaticMallocClassOf(reused), 0u);
    StaticFree(reused);
    EXPECT_EQ(HeapInUse(), heapBefore);
    world->SetAbortEvent(nullptr);
}

TEST_F(StageLoaderTest, MissingRowsGiveTheirCodes) {
    struct Case {
        const char* section;
        const char* key;
        uint32_t code;
    };
    const Case cases[] = {
        {"SCENE", "", kStageNoSection},   {"SCENE", "#1", 0xF5100005},
        {"SCENE", "#960", 0xF51003C0},    {"SCENE", "#961", 0xF51003C1},
        {"STAGE", "", kStageNoSection},   {"STAGE", "#1", 0xF5100004},
        {"STAGE", "#50", 0xF5100006},     {"STAGE", "#51", 0xF5100007},
        {"STAGE", "#52", 0xF5100008},     {"STAGE", "#53", 0xF5100009},
        {"STAGE", "#54", 0xF5100009},     {"STAGE", "#60", 0xF510000A},
        {"STAGE", "#61", 0xF510000B},     {"STAGE", "#62", 0xF510000C},
        {"STAGE", "#63", 0xF510000D},     {"STAGE", "#64", 0xF510000D},
        {"STAGE", "#70", 0xF510000E},     {"STAGE", "#81", 0xF510000F},
        {"STAGE", "#80", 0xF5100010},     {"STAGE", "#84", 0xF5100011},
        {"STAGE", "#85", 0xF5100011},     {"STAGE", "#82", 0xF5100011},
        {"STAGE", "#87", 0xF5100011},     {"STAGE", "#77", 0xF5100012},
        {"STAGE", "#78", 0xF5100013},     {"STAGE", "#100", 0xF5100064},
        {"STAGE", "#109", 0xF510006D},    {"STAGE", "#110", 0xF510006E},
        {"MO_UNIT", "", kStageNoSection}, {"AW_UNIT", "#118", 0xF510000D},
        {"AW_UNIT", "#111", 0xF510000D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << " " << c.key);
        StageTables tables;
        tables.stage.Drop(c.section, c.key);
        auto world = MakeWorld(tables);
        const auto heapBefore = HeapInUse();
        uint32_t code = 0;
        LoadAll(*world, &code);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(world->ProgressPhase(), kProgressFailed);
        EXPECT_EQ(world->IsStageActive(), 0u);
        EXPECT_EQ(HeapInUse(), heapBefore);
        CloseHandle(abort);
        abort = nullptr;
    }
}

TEST_F(StageLoaderTest, TablesThatDoNotOpenCountAsNotOpened) {
    struct Case {
        const char* name;
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"malformed effect symbols", "ef_co.tbl", "[EFFECT_Symbol2Number\nA = \"open\n"},
        {"old binary sound symbols", "se_co.tbl", "IDX2\x01\x02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StageTables tables;
        auto world = MakeWorld(tables);
        folder.Write(c.file, c.text);
        uint32_t code = 0;
        LoadAll(*world, &code);
        EXPECT_EQ(code, kStageNoTable);
        CloseHandle(abort);
        abort = nullptr;
    }
}

TEST_F(StageLoaderTest, DefinitionsReadPastAFullTableCacheOpenEachFileOnce) {
    // With the 32-file cache already full, the unit, weapon and pilot files open uncached; the
    // definition readers ask for them on every sub-step, and each must still take one slot.
    StageTables tables;
    auto world = MakeWorld(tables);
    ASSERT_EQ(world->LoadStageStep(), 0u);
    StageLoader* loader = StageLoader::Current();
    ASSERT_NE(loader, nullptr);
    for (int i = 0; i < 32; ++i) {
        const std::string path = folder.Write("filler" + std::to_string(i) + ".tbl", "[A]\n#1 = 1\n");
        ASSERT_NE(loader->OpenTableFile(path.c_str()), nullptr) << i;
    }
    const std::string extra = folder.Write("extra.tbl", "[A]\n#1 = 1\n");
    TableFile* first = loader->OpenTableFile(extra.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(loader->OpenTableFile(extra.c_str()), first);

    uint32_t code = 0;
    LoadAll(*world, &code);
    EXPECT_EQ(code, 0u) << std::hex << code;
    EXPECT_EQ(spawned.size(), 3u);
}

// The message sections of a unit are named by the pilot's variant in as many hexadecimal
// digits as it needs: a variant word of 14 gives variant 16 and the sections MESSAGE10nn.
TEST_F(StageLoaderTest, MessageSectionsOfAVariantAboveFifteen) {
    StageTables tables;
    // Message set 0, with the portraits of variant word 14 (rows 20 + 32 and 30 + 32).
    tables.pilot.Set("0x01", "#14", "1");
    tables.pilot.Set("0x01", "#52", Quote("v.tga"));
    tables.pilot.Set("0x01", "#62", Quote("v.tga"));
    tables.message.Section("MESSAGE1001", {{"#1", "1"}, {"#2", "50"}, {"#3", "1"},
                                           {"#10", Quote("1,3,4,1000,1")},
                                           {"#11", Quote("Sixteen")}});
    auto world = MakeWorld(tables);
    uint8_t variants[32 * 8] = {};
    variants[0] = 14;
    world->hostRecord.pilotVariants = variants;
    std::vector<std::string> lines;
    GetStageServices().spawnUnit = [&lines](SlgWorld&, const UnitRecord& u, const PilotRecord& p) {
        const UnitMessage& m = u.messages[1];
        lines.push_back(m.variantCount >= 1 && m.variants != nullptr ? m.variants[0].line1 : "");
        UnitRecord copy = u;
        PilotRecord pilot = p;
        FreeUnitRecordArrays(copy);
        FreePilotRecordArrays(pilot);
        return 1u;
    };
    uint32_t code = 0;
    LoadAll(*world, &code);
    ASSERT_EQ(code, 0u) << std::hex << code;
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) EXPECT_EQ(line, "BravoSixteen");
}

TEST_F(StageLoaderTest, UnitDefinitionReadersFollowTheirRules) {
    StageTables tables;
    // A definition without weapons, extra models and mounts takes 18 calls, one each for those
    // three phases; here they hold one weapon, one extra model and two mounts: one call more.
    tables.unit.Set("0x1000", "#290", "1");
    tables.unit.Set("0x1000", "#300", Quote("gun"));
    tables.unit.Set("0x1000", "#308", Quote("0x0100"));
    tables.unit.Set("0x1000", "#307", Quote("ENABLE_CARTRIDGE"));
    tables.unit.Set("0x1000", "#317", Quote("NULL:shell2.x"));
    tables.unit.Set("0x1000", "#799", "1");
    tables.unit.Set("0x1000", "#800", Quote("extra.x"));
    tables.unit.Set("0x1000", "#803", Quote("frame"));
    tables.unit.Set("0x1000", "#899", "2");
    tables.unit.Set("0x1000", "#188", "YES");
    for (int j = 0; j < 2; ++j) {
        const int b = 900 + 20 * j;
        tables.unit.Set("0x1000", "#" + std::to_string(b + 1), Quote("1,2,3"));
        tables.unit.Set("0x1000", "#" + std::to_string(b + 2), Quote("1,0"));
        tables.unit.Set("0x1000", "#" + std::to_string(b + 9), Quote("4,5"));
        tables.unit.Set("0x1000", "#" + std::to_string(b + 10), Quote("0.5"));
        tables.unit.Set("0x1000", "#" + std::to_string(b + 11), Quote("hp"));
    }
    tables.weapon = test::TableText();
    tables.weapon.Section("0x0100", test::TableText::Rows{{"#1", Quote("0x0100")}, {"#2", Quote("Gun")},
                                     {"#3", Quote("G")}, {"#4", Quote("gun.x")},
                                     {"#13", Quote("1")}, {"#15", Quote("1")},
                                     {"#38", Quote("0.5")}, {"#39", Quote("1")},
                                     {"#50", Quote("EF_HIT")}, {"#52", Quote("EF_HIT")},
                                     {"#51", "NO"}, {"#24", Quote("1,2,3")},
                                     {"#100", Quote("0x11")}, {"#101", Quote("0x13")}});
    // Message set 0 whose variant word is 3: portraits from rows 20 + 2 * 5 and 30 + 2 * 5.
    tables.pilot.Set("0x01", "#14", "1");
    tables.pilot.Set("0x01", "#30", Quote("v.tga"));
    tables.pilot.Set("0x01", "#40", Quote("v.tga"));
    auto world = MakeWorld(tables);
    uint8_t variants[32 * 8] = {};
    variants[0] = 3;
    world->hostRecord.pilotVariants = variants;
    GetStageServices().spawnUnit = [this](SlgWorld&, const UnitRecord& u, const PilotRecord& p) {
        EXPECT_EQ(u.weaponCount, 1u);
        EXPECT_EQ(u.weapons[0]->targetFlags, 0x4u | 0x10u);
        EXPECT_EQ(u.weapons[0]->cartridge, 1u);
        EXPECT_STREQ(u.weapons[0]->s17.s, "");  // alternative 0 is "NULL"
        EXPECT_FLOAT_EQ(u.weapons[0]->w[50], 3.0f);
        EXPECT_EQ(u.unitMountCount, 2u);
        EXPECT_EQ(u.unitMounts[1]->m2a, 1u);
        EXPECT_EQ(u.unitMounts[1]->m9b, 5);
        EXPECT_FLOAT_EQ(u.unitMounts[1]->value[19], 1.0f);  // 0 or less gives 1.0
        EXPECT_EQ(u.extraModelCount, 1u);
        EXPECT_STREQ(u.extraModelNames[0].s, "frame");
        EXPECT_EQ(u.grades[0], 0x10001u);
        EXPECT_EQ(u.grades[1], 0x30000u);  // a missing grade reads as "C "
        EXPECT_FLOAT_EQ(u.value[188], 1.0f);  // the data sheet keeps this machine undisclosed
        EXPECT_FLOAT_EQ(u.value[36], 2.0f);
        EXPECT_FLOAT_EQ(u.value[37], 0.025f);
        EXPECT_EQ(u.u15, 0x80FF8000u);
        EXPECT_EQ(p.messageSet, 0);
        EXPECT_EQ(p.namedValueCount, 2u);
        EXPECT_STREQ(p.namedValueNames[0].data(), "NAME");
        EXPECT_EQ(p.namedValues[0], 12u);
        EXPECT_STREQ(p.namedValueNames[1].data(), "BARE");
        EXPECT_EQ(p.namedValues[1], 255u);
        spawned.push_back({u.unitId, u.typeCode, u.order, 0.0f, p.pilotCode, ""});
        UnitRecord copy = u;
        PilotRecord pilot = p;
        FreeUnitRecordArrays(copy);
        FreePilotRecordArrays(pilot);
        return 1u;
    };
    uint32_t code = 0;
    const int calls = LoadAll(*world, &code);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(spawned.size(), 3u);
    EXPECT_EQ(calls, 12 + 4 + (3 + 3 * (27 + 1) + 3 + 8) + 1);
}

}  // namespace
}  // namespace kivo::game
