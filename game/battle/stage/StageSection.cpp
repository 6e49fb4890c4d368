// Stage loading, steps 192 .. 273: the "STAGE" section (identity, field, time, unit counts,
// escort, the files of the unit phase, music and scoring values) and the effect and debris set-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/objects/Debris.h"
#include "engine/graphics3d/objects/Effect.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/stage/StageLoader.h"
#include "game/battle/stage/StageLoaderLocal.h"
#include "game/battle/stage/StageText.h"
#include "game/battle/stage/TableFile.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {

namespace {

// An absent row answers the caller's default; a present one is parsed as a yes flag.
uint32_t RowFlag(const CIdxRead& t, int row, uint32_t missing) {
    char text[32];
    if (!stagetext::ReadText(t, row, text, 8)) return missing;
    return stagetext::ParseYesFlag(text);
}

// A name row turned into a path under a "Paths" subdirectory; false without the row.
bool RowPath(const SlgWorld& w, const CIdxRead& t, int row, int pathsRow, char* out) {
    char text[260];
    if (!stagetext::ReadText(t, row, text, sizeof text)) return false;
    (void)w.BuildDataPath(out, PathsRow(w, pathsRow), text);
    // Only an absent row fails. A row that names no file still counts as read, with "NULL" left in
    // out by BuildDataPath.
    return true;
}

// An absent row leaves *out alone and answers false, while text that is not a number gives 0.0 and
// true.
bool RowFloat(const CIdxRead& t, int row, float* out) {
    char text[255];
    if (!stagetext::ReadText(t, row, text, sizeof text)) return false;
    *out = 0.0f;
    std::sscanf(text, "%f", out);
    return true;
}

}  // namespace

// Opens "STAGE", whose rows the later steps read by index without opening it again, so this step
// has to come before them.
uint32_t StageLoader::ReadStageFirstRows() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    if (t.OpenSection("STAGE") == 0) return kStageNoSection;
    char text[32];
    if (!stagetext::ReadText(t, 1, text, 8)) return 0xF5100004;
    stagetext::CopyText(s.stageId, sizeof s.stageId, text);
    const auto size = [&t](int row) {
        // Zero stands for the default of 100. A row of 40 gives 40000, which the division by the
        // cell size below turns back into 40 cells.
        const int32_t v = t.GetIntFromIdx(row);
        return uint32_t(v == 0 ? 100 : v) * 1000u;
    };
    w.fieldWidth = size(2);
    w.fieldDepth = size(3);
    s.cellSize = 1000;
    s.cellsX = w.fieldWidth / 1000;
    s.cellsZ = w.fieldDepth / 1000;
    for (int i = 0; i < 5; ++i) s.unitCounts[i] = uint32_t(t.GetIntFromIdx(5 + i));
    char symbol[16];
    // The escort is optional. Without row 10 none of the escort fields nor areaIsGoal is written
    // here.
    if (stagetext::ReadText(t, 10, symbol, 16)) {
        // The symbol's first six characters, the first two of them dropped, as hexadecimal.
        s.escortUnitId = stagetext::ParseHexCode(symbol);
        int yaw = 0, pitch = 0, distance = 0;
        // These defaults hold only if row 11 is absent. A short row such as "90" gives yaw 90
        // degrees with pitch and distance 0, not 1000.
        s.escortYaw = 0.0f;
        s.escortPitch = 0.0f;
        s.escortDistance = 1000.0f;
        if (stagetext::ReadText(t, 11, text, 32)) {
            std::sscanf(text, "%d,%d,%d", &yaw, &pitch, &distance);
            s.escortYaw = float(yaw) * kDegToRad;
            s.escortPitch = float(pitch) * kDegToRad;
            s.escortDistance = float(distance);
        }
        s.escortValue = 0.0f;
        if (stagetext::ReadText(t, 12, text, 32)) std::sscanf(text, "%f", &s.escortValue);
        // Without row 13 the area counts as the goal.
        w.areaIsGoal = stagetext::ReadText(t, 13, text, 32) ? stagetext::ParseYesFlag(text) : 1;
    }
    return 0;
}

uint32_t StageLoader::ReadStageRules() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    // The row is in minutes, so 5 becomes 300 seconds; the result record receives the same time as
    // a whole number.
    w.timeLeft = float(t.GetIntFromIdx(20)) * 60.0f;
    w.result.stageValue = uint32_t(w.timeLeft);
    s.detailValue = t.GetIntFromIdx(21);
    s.detailSpare = 0;
    s.infoFlagA = RowFlag(t, 25, 0);
    // This flag defaults to set when its row is missing, unlike the flags of rows 25 and 29.
    s.infoFlagB = RowFlag(t, 26, 1);
    s.infoValue = t.GetIntFromIdx(27);
    s.musicFlag = RowFlag(t, 29, 0);
    for (int i = 0; i < 9; ++i) {
        char text[32];
        // A missing text becomes a single blank rather than an empty string.
        if (!stagetext::ReadText(t, 30 + i, text, 25)) std::strcpy(text, " ");
        stagetext::CopyText(s.mapTexts[i].data(), s.mapTexts[i].size(), text);
    }
    struct PathRow {
        int row;
        int pathsRow;
        char* out;
        uint32_t code;
    };
    // Each entry pairs a table row with the layout's subdirectory row, the destination and the
    // failure code. The first missing row ends the step, leaving later destinations unwritten.
    // Some codes are shared, 0xF5100009 by rows 53 and 54 for instance, so a code does not always
    // identify one row.
    const PathRow rows[] = {
        {50, 21, stagePaths[2].data(), 0xF5100006},  {51, 21, stagePaths[5].data(), 0xF5100007},
        {52, 21, stagePaths[6].data(), 0xF5100008},  {53, 21, stagePaths[8].data(), 0xF5100009},
        {54, 21, stagePaths[10].data(), 0xF5100009}, {60, 20, s.unitDefinitionPath, 0xF510000A},
        {61, 20, stagePaths[3].data(), 0xF510000B},  {62, 20, stagePaths[4].data(), 0xF510000C},
        {63, 20, stagePaths[7].data(), 0xF510000D},  {64, 20, stagePaths[9].data(), 0xF510000D},
        {70, 23, s.weaponPath, 0xF510000E},
    };
    for (const PathRow& r : rows) {
        if (!RowPath(w, t, r.row, r.pathsRow, r.out)) return r.code;
    }
    if (w.specialParams != nullptr) {
        stagetext::CopyText(s.fighterPathA, sizeof s.fighterPathA, w.specialParams->text200);
        stagetext::CopyText(s.fighterPathB, sizeof s.fighterPathB, w.specialParams->text376);
    }
    return 0;
}

uint32_t StageLoader::ReadStageMeshPaths() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    struct PathRow {
        int row;
        char* out;
        uint32_t code;
    };
    // The demoPathB row is 85 or 86 depending on lowColour, which must be 0 or 1 because row 87 is
    // a different file.
    const PathRow rows[] = {
        {81, stagePaths[11].data(), 0xF510000F}, {80, stagePaths[13].data(), 0xF5100010},
        {84, s.demoPathA, 0xF5100011},           {85 + int(lowColour), s.demoPathB, 0xF5100011},
        {82, stagePaths[12].data(), 0xF5100011}, {87, stagePaths[1].data(), 0xF5100011},
    };
    for (const PathRow& r : rows) {
        if (!RowPath(w, t, r.row, 22, r.out)) return r.code;
    }
    return 0;
}

uint32_t StageLoader::ReadStageModelPaths() {
    SlgWorld& w = *world;
    const TableFile& t = *w.stageTable;
    // Rows 77 and 78 are required. Row 79 is optional, and its absence leaves stagePaths[16] as it
    // was.
    if (!RowPath(w, t, 77, 25, stagePaths[14].data())) return 0xF5100012;
    (void)RowPath(w, t, 79, 25, stagePaths[16].data());
    if (!RowPath(w, t, 78, 25, stagePaths[15].data())) return 0xF5100013;
    return 0;
}

// Needs the field of view and clip planes that ReadSceneSection stored.
void StageLoader::BuildStageViewVolumes() {
    SlgWorld& w = *world;
    const StageSettings& s = w.stage;
    w.nearClip = s.mainNear;
    w.farClip = s.mainFar;
    const float aspect = (scaleX * screenBaseWidth) / (scaleY * screenBaseHeight);
    w.BuildViewVolumes(s.mainFov, aspect > 0.0f ? aspect : 4.0f / 3.0f);
}

uint32_t StageLoader::ReadProjectionAndSound() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    float aspect = (scaleX * screenBaseWidth) / (scaleY * screenBaseHeight);
    // Written as a negated test so that a NaN from 0 / 0 also falls back to 4:3.
    if (!(aspect > 0.0f)) aspect = 4.0f / 3.0f;
    if (w.mainCamera != nullptr) w.mainCamera->SetProjection(s.mainFov, aspect, s.mainNear, s.mainFar);
    if (w.backgroundCamera != nullptr) {
        w.backgroundCamera->SetProjection(s.mainFov, aspect, s.mainNear, s.mainFar);
    }
    s.stageValue92 = float(t.GetIntFromIdx(92)) * 0.001f;
    // During a battle the placed sounds are refreshed ten times a second.
    if (w.soundManager != nullptr) w.soundManager->BattleSoundSetUpdateInterval(0.1f);
    char text[260];
    // Uses the same "NULL" text that BuildDataPath writes, so an absent row and a row naming no
    // file look alike afterwards.
    if (!RowPath(w, t, 93, 24, s.stageBgmName)) std::strcpy(s.stageBgmName, "NULL");
    // A missing row and an unknown symbol both end as -1.
    s.soundA = stagetext::ReadText(t, 94, text, 260) ? w.SoundSymbolToNumber(text) : -1;
    s.soundB = stagetext::ReadText(t, 95, text, 260) ? w.SoundSymbolToNumber(text) : -1;
    // The low digits of these codes are the row number: 0x64 is 100, 0x6D is 109 and 0x6E is 110.
    if (!RowFloat(t, 100, &s.value100)) return 0xF5100064;
    if (!RowFloat(t, 109, &s.value109)) return 0xF510006D;
    if (!RowFloat(t, 110, &w.scoreScale)) return 0xF510006E;
    return 0;
}

// Does one phase per call, keeping its place in effectPhase, and is finished at 4, where further
// calls do nothing. It answers 0 in every phase, so progress has to be judged by effectPhase, not
// by the result.
uint32_t StageLoader::StepEffects() {
    SlgWorld& w = *world;
    StageSettings& s = w.stage;
    const TableFile& t = *w.stageTable;
    const int c = int(w.requestValues[2]);
    switch (effectPhase) {
        case 0: {
            // Effect rows start at 120 and debris rows at 123, so c must stay within 0 to 2 to
            // keep the two ranges apart.
            if (!RowPath(w, t, 120 + c, 13, s.effectDefinition)) {
                std::strcpy(s.effectDefinition, "NULL");
            }
            if (w.effect != nullptr) (void)w.effect->Init(s.effectDefinition);
            effectPhase = 1;
            break;
        }
        case 1:
            // The effect system loads one definition per call until it reports completion.
            effectPhase = w.effect == nullptr || w.effect->InitPump() ? 2 : 1;
            break;
        case 2:
            if (!RowPath(w, t, 123 + c, 22, s.debrisDefinition)) {
                std::strcpy(s.debrisDefinition, "NULL");
            }
            if (w.debris != nullptr) (void)w.debris->Initialize(s.debrisDefinition);
            effectPhase = 3;
            break;
        case 3:
            if (w.specialParams != nullptr) {
                s.f1003ModelA = w.specialParams->model360;
                s.f1003ModelB = w.specialParams->model363;
            }
            // Reset before summing so the total covers just the five counts that
            // ReadStageFirstRows stored.
            unitTotal = 0;
            for (uint32_t n : s.unitCounts) unitTotal += n;
            effectPhase = 4;
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace kivo::game
