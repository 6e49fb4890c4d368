// StageLoader: the step machine that loads a battle stage a 16 ms slice per call of
// SlgWorld::LoadStageStep, so the battle task keeps drawing its loading screen. One loader exists
// at a time (a process-wide pointer); it is created by the first call, holds the open table
// files, a model cache and a table-file cache, and is destroyed when loading ends, fails or is
// aborted. A failed or aborted load also releases what the stage had built, so the battle heap
// is left as it was found and the next load starts from step 0.
//
// Progress: the world's progressStep / progressPhase / progressTotal, written with atomic
// exchanges. Result codes are those of SlgWorld::LoadStageStep (kStage*) and the row codes of
// the stage tables (0xF5100004 and up).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "engine/base/MMTimer.h"
#include "engine/graphics3d/models/Handle.h"
#include "game/battle/stage/StageServices.h"

namespace kivo::game {

class SlgWorld;
class TableFile;
struct ScatterCursor;
struct UnitTableCursor;
struct UnitEntryCursor;
struct UnitPhaseState;
namespace stagerec {
struct UnitRecord;
struct PilotRecord;
}  // namespace stagerec

// Step codes.
enum StageStep : int32_t {
    kStepHost = 0,
    kStepSymbols = 16,
    kStepSound = 32,
    kStepTables = 48,
    kStepChain = 64,
    kStepScene = 80,
    kStepLightA = 96,
    kStepLightB = 112,
    kStepLayout = 128,
    kStepBackground = 144,
    kStepBackgroundOrder = 160,
    kStepScatter = 176,
    kStepStageFirst = 192,
    kStepStageRules = 208,
    kStepStageMeshes = 224,
    kStepStagePaths = 240,
    kStepViewVolumes = 256,
    kStepProjection = 272,
    kStepEffects = 273,
    kStepUnits = 288,
    kStepFinal = 0x7FFFFFFF,
};

// Frees what the loader put into the world beside its object chain (the HUD layout, the battle
// parameter block, the scene's model lists, the effect, debris and flare objects, the tables); the
// world's stage release calls it, and so does a failed load.
void ReleaseStageData(SlgWorld& world);

// Live shots of the weapons that count theirs (row 13 above 0.5) at one time in a stage.
constexpr uint32_t kShotLimit = 128;

constexpr uint32_t kUnitSubDone = 0x80004005u;  // a sub-reader finished
constexpr uint32_t kUnitSubFailed = 0xFFFFFFFFu;

class StageLoader {
  public:
    explicit StageLoader(SlgWorld* world);
    ~StageLoader();
    StageLoader(const StageLoader&) = delete;
    StageLoader& operator=(const StageLoader&) = delete;

    // The current loader, or null between loads.
    static StageLoader* Current();
    // One call of SlgWorld::LoadStageStep on `world`.
    static uint32_t Step(SlgWorld& world);

    using Model = Farhollow::Handle<Farhollow::tagModel>;
    // Through the model cache: the first opening of a file name is cached, and every caller
    // gets a copy of its own (the cached models close when loading ends); from the 256th
    // distinct name on, models open uncached.
    Model OpenModel(const char* path);
    // Through the table-file cache (32 files); a 33rd distinct file opens uncached and is
    // released with the loader. Either way a file opens once per loader: a later call with the
    // same path answers the same table. Null for a null path or a table that does not open.
    TableFile* OpenTableFile(const char* path);
    void DropCachedTables();
    void ClearModelCache();
    // Row text -> BuildDataPath under subdirectory; 0 without the row.
    uint32_t ReadTablePath(const TableFile& table, int row, char* out, const char* subdirectory);

    // Unit definition tables (one sub-step per call): 0 more, kUnitSubDone, kUnitSubFailed.
    uint32_t ReadUnitDefinition(const char* definitionPath, const char* section,
                                const char* weaponPath, stagerec::UnitRecord* unit);
    uint32_t ReadPilotDefinition(const char* pilotPath, const char* section,
                                 stagerec::PilotRecord* pilot,
                                 const uint8_t* pilotVariants);

    int32_t step = 0;
    SlgWorld* world = nullptr;
    std::array<std::array<char, 261>, 17> stagePaths{};  // [1..16] as the stage section numbers them
    uint32_t modelClass = 0;
    uint32_t lowColour = 0;
    uint32_t unitTotal = 0;
    Model layoutModel;
    ScatterCursor* scatterCursor = nullptr;
    UnitTableCursor* unitTables = nullptr;
    UnitTableCursor* unitTablesAlt = nullptr;
    UnitEntryCursor* unitCursor = nullptr;
    UnitPhaseState* unitState = nullptr;
    uint32_t effectPhase = 0;
    uint32_t savedFrameCounter = 0;

  private:
    uint32_t RunStep(bool* counted);
    uint32_t BindHost();
    uint32_t OpenSymbolTables(bool effects);
    uint32_t SetUpSound();
    uint32_t MakeWorldTables();
    // The number glyphs ("Font" rows 2 .. 11) and cursor pictures ("Cursor" rows 10 .. 19) of
    // the HUD layout, and the first cursor picture loaded.
    static void BindLayoutPaths(SlgWorld& world);
    uint32_t Finish();
    bool SliceOver();
    // Stage scene (steps 80 .. 176).
    uint32_t ReadSceneSection();
    uint32_t ReadLightA();
    uint32_t ReadLightB();
    uint32_t ReadLayoutAndFlare();
    uint32_t PlaceBackgroundModels();
    void SortBackgroundModels();
    uint32_t PlaceScatterModel(bool* counted);
    // Stage section (steps 192 .. 273).
    uint32_t ReadStageFirstRows();
    uint32_t ReadStageRules();
    uint32_t ReadStageMeshPaths();
    uint32_t ReadStageModelPaths();
    void BuildStageViewVolumes();
    uint32_t ReadProjectionAndSound();
    uint32_t StepEffects();
    // Unit phase (step 288).
    uint32_t StepUnitPhase();
    uint32_t ReadUnitSection(const char* section, uint32_t count, const char* definitionPath,
                             const char* pilotPath, uint32_t next);
    uint32_t ReadUnitEntry(uint32_t count, const char* definitionPath, const char* pilotPath);
    uint32_t PlaceAndSpawn();
    uint32_t ReadEndConditions();
    uint32_t ReadMeshes();
    void MakeCameras();
    void ResetRunValues();
    void MakeStageFonts();
    void MakeCountersAndBrackets();

    std::array<uint32_t, 256> modelIds_{};
    std::array<Model, 256> modelHandles_{};
    uint32_t modelCount_ = 0;
    std::array<uint32_t, 32> tableIds_{};
    std::array<TableFile*, 32> tables_{};
    uint32_t tableCount_ = 0;
    std::array<uint32_t, 64> uncachedIds_{};
    std::array<TableFile*, 64> uncachedTables_{};
    uint32_t uncachedCount_ = 0;
    CMMTimer timer_;
    void* timerEventId_ = nullptr;
    void* timerEvent_ = nullptr;
    StageSliceClock clock_;
};

}  // namespace kivo::game
