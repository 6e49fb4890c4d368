// The loader's step machine, its caches and the steps around the tables: host binding, symbol
// tables, sound, world tables, chain sentinels and the final step.
#include "game/battle/stage/StageLoader.h"

#include <cstring>
#include <utility>

#include "engine/base/archive/FileNameHash.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/Debris.h"
#include "engine/graphics3d/objects/Effect.h"
#include "engine/graphics3d/objects/Flare.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/hud/StageHudView.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/stage/StageLoaderLocal.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/BattleHeap.h"
#include "game/battle/world/SlgWorld.h"
#include "game/core/GameFrame.h"
#include "game/core/StaticMalloc.h"
#include "platform/win32/Windows.h"

namespace kivo::game {

namespace {

StageLoader* gLoader = nullptr;
StageSliceClock gClock;

// A number of 890000 or more beside the cursor is not shown.
constexpr std::array<float, 6> kNoCursorNumbers{999999.0f, 999999.0f, 999999.0f,
                                                999999.0f, 999999.0f, 999999.0f};

// A muted channel gets the quietest volume of the sound library's scale (attenuation in
// hundredths of a decibel; 0 is full volume).
constexpr int32_t kMutedVolume = 10000;

int32_t RequestVolume(const SlgWorld& w, int volume, int mute) {
    return w.requestValues[size_t(mute)] != 0 ? kMutedVolume
                                               : static_cast<int32_t>(w.requestValues[size_t(volume)]);
}

void Progress(SlgWorld& world, uint32_t s, uint32_t p, uint32_t t) {
    world.progressStep.exchange(s);
    world.progressPhase.exchange(p);
    world.progressTotal.exchange(t);
}

bool Signalled(HANDLE event) {
    return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

// The cache key: the file name part (after the last '+', '\' or ':'), reversed, as an id.
uint32_t ReversedNameKey(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != 0; ++p) {
        if (*p == '+' || *p == '\\' || *p == ':' || *p == '/') name = p + 1;
    }
    char reversed[261];
    size_t n = std::strlen(name);
    if (n > sizeof reversed - 1) n = sizeof reversed - 1;
    for (size_t i = 0; i < n; ++i) reversed[i] = name[n - 1 - i];
    reversed[n] = 0;
    return MakeFileID(reversed);
}

// Undoes what a stage that never became active had built.
void ReleaseUnfinishedStage(SlgWorld& world) {
    // The world's own release takes the chain, the cameras and the tables; it runs only for an
    // active stage, so the stage counts as one for that call and keeps its other flags.
    const uint32_t ending = world.ending;
    const uint32_t released = world.released;
    world.stageActive = 1;
    world.ReleaseStage(0);
    world.stageActive = 0;
    world.ending = ending;
    world.released = released;
    ReleaseStageData(world);
    BattleFree(world.objectTable);
    BattleFree(world.serialTable);
    BattleFree(world.randomTable);
    world.objectTable = nullptr;
    world.serialTable = nullptr;
    world.randomTable = nullptr;
}

}  // namespace

void ReleaseStageData(SlgWorld& world) {
    StageSettings& s = world.stage;
    Farhollow::CMObjMgr* objects = world.objectManager;
    if (s.scatterModels != nullptr) {
        for (uint32_t g = 0; g < s.scatterGroupCount; ++g) BattleFree(s.scatterModels[g]);
    }
    BattleFree(s.scatterModels);
    BattleFree(s.scatterCounts);
    BattleFree(s.backgroundModels);
    s.scatterModels = nullptr;
    s.scatterCounts = nullptr;
    s.backgroundModels = nullptr;
    if (objects != nullptr && !s.stageModel.IsNull()) objects->CloseMObj(s.stageModel);
    s.stageModel = {};
    delete world.effect;
    delete world.debris;
    delete world.flare;
    world.effect = nullptr;
    world.debris = nullptr;
    world.flare = nullptr;
    world.ReleaseStageTables();
}

void SetStageSliceClock(StageSliceClock clock) { gClock = std::move(clock); }

StageLoader* StageLoader::Current() { return gLoader; }

StageLoader::StageLoader(SlgWorld* owner) : world(owner), clock_(gClock) {
    savedFrameCounter = world->frameCounter;
    timerEventId_ = timer_.SetTimerEvent(16, 0);
    timerEvent_ = timerEventId_ != nullptr ? timer_.GetEventHandle(timerEventId_) : nullptr;
    world->soundSymbols = nullptr;
    world->effectSymbols = nullptr;
    world->stageTable = nullptr;
}

StageLoader::~StageLoader() {
    if (timerEventId_ != nullptr) timer_.DeleteTimerEvent(timerEventId_);
    delete scatterCursor;
    delete unitTables;
    delete unitTablesAlt;
    if (unitCursor != nullptr) {
        stagerec::FreeUnitRecordArrays(unitCursor->unit);
        stagerec::FreePilotRecordArrays(unitCursor->pilot);
        delete unitCursor;
    }
    delete unitState;
    delete world->stageTable;
    delete world->effectSymbols;
    delete world->soundSymbols;
    world->stageTable = nullptr;
    world->effectSymbols = nullptr;
    world->soundSymbols = nullptr;
    DropCachedTables();
    ClearModelCache();
}

uint32_t StageLoader::Step(SlgWorld& world) {
    if (world.stageActive != 0) {
        world.progressPhase.store(kProgressLoaded);
        return kStageAlreadyLoaded;
    }
    if (gLoader == nullptr) gLoader = new StageLoader(&world);
    StageLoader* loader = gLoader;
    auto fail = [&](uint32_t code) {
        world.progressPhase.exchange(kProgressFailed);
        delete loader;
        gLoader = nullptr;
        ReleaseUnfinishedStage(world);
        return code;
    };
    for (;;) {
        bool counted = true;
        const bool final = loader->step == kStepFinal;
        const uint32_t r = loader->RunStep(&counted);
        if (r != 0) return fail(r);
        if (final) {
            delete loader;
            gLoader = nullptr;
            return 0;
        }
        if (counted) {
            world.progressStep.fetch_add(1);
            if (Signalled(world.abortEvent)) return fail(kStageAborted);
        }
        if (loader->SliceOver()) return 0;
    }
}

bool StageLoader::SliceOver() {
    if (clock_) return clock_();
    return Signalled(timerEvent_);
}

uint32_t StageLoader::RunStep(bool* counted) {
    *counted = true;
    uint32_t r = 0;
    switch (step) {
        case kStepHost:
            r = BindHost();
            Progress(*world, 0, 1, 10);
            step = kStepSymbols;
            break;
        case kStepSymbols:
            StaticMallocInit();
            r = OpenSymbolTables(true);
            step = kStepSound;
            break;
        case kStepSound:
            r = OpenSymbolTables(false);
            if (r == 0) r = SetUpSound();
            step = kStepTables;
            break;
        case kStepTables:
            r = MakeWorldTables();
            step = kStepChain;
            break;
        case kStepChain:
            if (!world->CreateChainSentinels()) r = kStageAborted;
            step = kStepScene;
            break;
        case kStepScene:
            r = ReadSceneSection();
            step = world->stage.stageModel.IsNull() ? kStepStageFirst : kStepLightA;
            break;
        case kStepLightA:
            Progress(*world, 0, 2,
                     world->stage.backgroundModelCount + world->stage.scatterGroupCount + 4);
            r = ReadLightA();
            *counted = false;
            step = kStepLightB;
            break;
        case kStepLightB:
            r = ReadLightB();
            step = kStepLayout;
            break;
        case kStepLayout:
            r = ReadLayoutAndFlare();
            step = layoutModel.IsNull() ? kStepBackgroundOrder : kStepBackground;
            break;
        case kStepBackground:
            r = PlaceBackgroundModels();
            step = kStepBackgroundOrder;
            break;
        case kStepBackgroundOrder:
            SortBackgroundModels();
            step = kStepScatter;
            break;
        case kStepScatter:
            r = PlaceScatterModel(counted);
            if (r == 0 && scatterCursor == nullptr) {
                Progress(*world, 0, 3, 10);
                step = kStepStageFirst;
            }
            break;
        case kStepStageFirst:
            r = ReadStageFirstRows();
            step = kStepStageRules;
            break;
        case kStepStageRules:
            r = ReadStageRules();
            step = kStepStageMeshes;
            break;
        case kStepStageMeshes:
            r = ReadStageMeshPaths();
            step = kStepStagePaths;
            break;
        case kStepStagePaths:
            r = ReadStageModelPaths();
            step = kStepViewVolumes;
            break;
        case kStepViewVolumes:
            BuildStageViewVolumes();
            step = kStepProjection;
            break;
        case kStepProjection:
            r = ReadProjectionAndSound();
            *counted = false;
            step = kStepEffects;
            break;
        case kStepEffects:
            r = StepEffects();
            *counted = false;
            if (effectPhase == 4) {
                Progress(*world, 0, 4, unitTotal);
                step = kStepUnits;
            }
            break;
        case kStepUnits:
            r = StepUnitPhase();
            if (unitState != nullptr) {
                *counted = false;
            } else {
                step = kStepFinal;
            }
            break;
        case kStepFinal:
            r = Finish();
            break;
        default:
            break;
    }
    return r;
}

uint32_t StageLoader::BindHost() {
    SlgWorld& w = *world;
    const uint32_t c = w.requestValues[2];
    modelClass = c == 0 ? 0 : (c == 1 ? 1 : 2);
    w.modelClass = modelClass;
    lowColour = w.requestValues[1] != 32 ? 1 : 0;
    const StageHostRecord& host = w.hostRecord;
    w.frame = host.frame;
    w.task = host.task;
    w.device = host.device;
    w.soundSystem = host.soundSystem;
    w.cgman = host.cgman;
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    w.objectManager = core != nullptr ? &core->GetObjectManager() : nullptr;
    w.mainScene = host.mainScene;
    w.backgroundScene = host.backgroundScene;
    w.mainCamera = host.mainCamera;
    w.closeupCamera = host.closeupCamera;
    w.backgroundCamera = host.backgroundCamera;
    w.stage.backgroundModelCount = 0;
    w.stage.backgroundModels = nullptr;
    w.ShowCursor(0);
    if (w.mainScene != nullptr && w.effect == nullptr) w.effect = new Farhollow::CEffect(*w.mainScene);
    if (w.debris == nullptr) w.debris = new Farhollow::CDebris(std::string());
    w.playerUnitId = host.playerUnitId;
    w.tuning = host.tuning;
    w.window = host.window;
    stagetext::CopyText(w.dataRoot, sizeof w.dataRoot, host.dataRoot);
    w.SetCursorShape(0, kNoCursorNumbers.data());
    return 0;
}

uint32_t StageLoader::OpenSymbolTables(bool effects) {
    SlgWorld& w = *world;
    const char* name = effects ? w.fileNames.effectSymbols : w.fileNames.soundSymbols;
    char path[522];
    stagetext::JoinText(path, sizeof path, w.dataRoot, name, nullptr);
    auto* table = new TableFile;
    (effects ? w.effectSymbols : w.soundSymbols) = table;
    return table->OpenFile(path) != 0 ? 0 : kStageNoTable;
}

uint32_t StageLoader::SetUpSound() {
    SlgWorld& w = *world;
    const auto& create = GetStageServices().createSoundManager;
    if (create) {
        char path[522];
        stagetext::JoinText(path, sizeof path, w.dataRoot, w.fileNames.soundTable, nullptr);
        if (create(w, path, w.dataRoot) < 0) return kStageAborted;
    }
    w.soundSlots = 25;
    // The request's volume and mute pairs: music, voices, effects. The camera goes back to the
    // world's volume words when it leaves a unit view, so they hold the same values.
    w.volumes.music = RequestVolume(w, 3, 4);
    w.volumes.voice = RequestVolume(w, 5, 6);
    w.volumes.effect = RequestVolume(w, 7, 8);
    if (BattleSoundManager* sound = w.soundManager; sound != nullptr) {
        sound->BattleSoundSetMusicVolume(w.volumes.music);
        sound->BattleSoundSetVoiceVolume(w.volumes.voice);
        sound->BattleSoundSetEffectVolume(w.volumes.effect);
    }
    return 0;
}

uint32_t StageLoader::MakeWorldTables() {
    SlgWorld& w = *world;
    // Without its tables the world cannot run a frame: the battle ends here.
    if (!w.CreateWorldTables()) return kStageAborted;
    w.liveShots = 0;
    w.shotLimit = kShotLimit;
    char path[522];
    const char* hud = w.requestValues[1] == 32 ? w.fileNames.hud32 : w.fileNames.hud16;
    stagetext::JoinText(path, sizeof path, w.dataRoot, hud, nullptr);
    delete w.hudLayout;
    w.hudLayout = new HudLayout(&w, path);
    stagetext::JoinText(path, sizeof path, w.dataRoot, w.fileNames.specialParams, nullptr);
    delete w.specialParams;
    w.specialParams = new SpecialParams(&w, path);
    AttachStageHudView(w);
    BindLayoutPaths(w);
    if (w.frame != nullptr) (void)w.frame->SetDeviceClearParam(3, 0xFF000000, 1.0f, 0);
    return 0;
}

uint32_t StageLoader::Finish() {
    SlgWorld& w = *world;
    Progress(w, 1, 0, 100);
    ApplyStageSettings(w);
    if (!w.StartStage()) return kStageAborted;
    w.UpdateSkyModels();
    // The environment map is the background scene seen once from the engine's own camera.
    Farhollow::Core* core = Farhollow::Core::getSingletonPtr();
    if (Camera* environment = core != nullptr ? core->GetCamera("EnvironmentMap") : nullptr) {
        environment->SetProjection(0.0f, 0.0f, w.nearClip, w.farClip);
        if (w.backgroundScene != nullptr) w.backgroundScene->Render(*environment);
        w.environmentMapRenders += 1;
    }
    return 0;
}

void StageLoader::BindLayoutPaths(SlgWorld& w) {
    const HudLayout* layout = w.hudLayout;
    for (size_t k = 0; k < w.glyphPaths.size(); ++k) {
        w.glyphPaths[k] = layout != nullptr ? layout->Path(HudSection::Font, int(2 + k)) : "";
    }
    for (size_t s = 0; s < w.cursorImagePaths.size(); ++s) {
        w.cursorImagePaths[s] =
            layout != nullptr ? layout->Path(HudSection::Cursor, int(10 + s)) : "";
    }
    // The world starts at shape 0 with no picture of it loaded: the layout's first cursor is
    // taken now that its path is known. Loading a picture shows the drawn cursor. A battle of
    // orders is played with the pointer and keeps it shown; the unit the player flies is
    // steered by keys, and there the host binding's hide holds (its windows show the cursor
    // while they are open).
    CD3DCursor* cursor = w.frame != nullptr ? w.frame->GetCursor() : nullptr;
    const bool keepHidden = w.playerUnitId != -1 && cursor != nullptr &&
                            (CD3DCursor::State() & CD3DCursor::kShown) == 0;
    w.cursorShape = kNoCursorShape;
    w.SetCursorShape(0, kNoCursorNumbers.data());
    if (keepHidden) w.ShowCursor(0);
}

StageLoader::Model StageLoader::OpenModel(const char* path) {
    Farhollow::CMObjMgr* objects = world->objectManager;
    if (path == nullptr || objects == nullptr) return {};
    if (modelCount_ >= 255) return objects->OpenMObj(path);
    const uint32_t key = ReversedNameKey(path);
    for (uint32_t i = 0; i < modelCount_; ++i) {
        if (modelIds_[i] == key) return objects->CopyMObj(modelHandles_[i]);
    }
    const Model model = objects->OpenMObj(path);
    if (model.IsNull()) return model;
    modelIds_[modelCount_] = key;
    modelHandles_[modelCount_] = model;
    ++modelCount_;
    // The cache keeps the model it opened and closes it when loading ends: a caller that closes
    // its own model (a unit does once it has made its copy) must not take it from later callers.
    return objects->CopyMObj(model);
}

TableFile* StageLoader::OpenTableFile(const char* path) {
    if (path == nullptr) return nullptr;
    const uint32_t key = ReversedNameKey(path);
    for (uint32_t i = 0; i < tableCount_; ++i) {
        if (tableIds_[i] == key) return tables_[i]->IsOpen() ? tables_[i] : nullptr;
    }
    // The definition readers ask again on every sub-step; a file already opened uncached is
    // answered from there rather than using up another slot.
    for (uint32_t i = 0; i < uncachedCount_; ++i) {
        if (uncachedIds_[i] == key) {
            return uncachedTables_[i]->IsOpen() ? uncachedTables_[i] : nullptr;
        }
    }
    auto* table = new TableFile;
    table->OpenFile(path);
    if (tableCount_ < tables_.size()) {
        tableIds_[tableCount_] = key;
        tables_[tableCount_] = table;
        ++tableCount_;
    } else if (uncachedCount_ < uncachedTables_.size()) {
        // Past the cache's 32 files a table is opened for this use and kept until the loader
        // ends, since its reader may still point into it.
        uncachedIds_[uncachedCount_] = key;
        uncachedTables_[uncachedCount_++] = table;
    } else {
        delete table;
        return nullptr;
    }
    return table->IsOpen() ? table : nullptr;
}

void StageLoader::DropCachedTables() {
    for (uint32_t i = 0; i < tableCount_; ++i) delete tables_[i];
    for (uint32_t i = 0; i < uncachedCount_; ++i) delete uncachedTables_[i];
    tableCount_ = 0;
    uncachedCount_ = 0;
}

void StageLoader::ClearModelCache() {
    if (Farhollow::CMObjMgr* objects = world->objectManager; objects != nullptr) {
        for (uint32_t i = 0; i < modelCount_; ++i) objects->CloseMObj(modelHandles_[i]);
    }
    modelIds_.fill(0);
    modelHandles_.fill(Model{});
    modelCount_ = 0;
}

uint32_t StageLoader::ReadTablePath(const TableFile& table, int row, char* out,
                                    const char* subdirectory) {
    const char* name = table.GetStrFromIdx(row);
    if (name == nullptr) return 0;
    (void)world->BuildDataPath(out, subdirectory, name);
    return 1;
}

uint32_t SlgWorld::LoadStageStep() { return StageLoader::Step(*this); }

}  // namespace kivo::game
