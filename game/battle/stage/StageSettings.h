// What a stage's "SCENE" and "STAGE" sections set beyond the world's own run-time fields, and
// the one table that maps the stage settings no row names onto data the stage does have. Kept in
// the world as `stage`; filled by the stage loader and read by the battle objects.
#pragma once

#include <array>
#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "platform/d3d9/d3dx9.h"

namespace Farhollow {
class Light;
}

namespace kivo::game {

struct FogSetting {
    float a = 0.0f;
    float start = 0.0f;
    float end = 0.0f;
    uint32_t present = 0;
};

struct StageSettings {
    // "SCENE"
    uint32_t glareType = 0;
    Farhollow::Handle<Farhollow::tagModel> stageModel;
    uint32_t frameLightAPresent = 0, frameLightAFrame = 0;
    uint32_t frameLightBPresent = 0, frameLightBFrame = 0;
    // Engine lights (the core owns them; the stage switches them off at release).
    Farhollow::Light* frameLightA = nullptr;
    Farhollow::Light* frameLightB = nullptr;
    uint32_t backgroundModelCount = 0;
    Farhollow::Handle<Farhollow::tagModel>* backgroundModels = nullptr;  // battle heap
    uint32_t scatterGroupCount = 0;
    uint32_t* scatterCounts = nullptr;                                   // battle heap
    Farhollow::Handle<Farhollow::tagModel>** scatterModels = nullptr;    // battle heap
    float mainFov = 0.0f, mainNear = 0.0f, mainFar = 0.0f;
    float backgroundFov = 0.0f, backgroundNear = 0.0f, backgroundFar = 0.0f;
    uint32_t deepBuffer = 0;
    D3DXMATRIX farProjection{};
    D3DXMATRIX backgroundProjection{};
    std::array<FogSetting, 3> fog{};

    // "STAGE"
    char stageId[9] = {};
    uint32_t cellSize = 1000;
    uint32_t cellsX = 0, cellsZ = 0;
    std::array<uint32_t, 5> unitCounts{};
    uint16_t escortUnitId = 0xFFFF;
    float escortYaw = 0.0f, escortPitch = 0.0f, escortDistance = 1000.0f;
    float escortValue = 0.0f;
    int32_t detailValue = 0;  // row 21
    uint32_t detailSpare = 0;
    uint32_t infoFlagA = 0;   // row 25
    uint32_t infoFlagB = 1;   // row 26
    int32_t infoValue = 0;    // row 27
    uint32_t musicFlag = 0;   // row 29
    std::array<std::array<char, 32>, 9> mapTexts{};
    char unitDefinitionPath[261] = {};  // row 60: "AW_UNIT"
    char weaponPath[261] = {};          // row 70
    char demoPathA[261] = {};           // row 84
    char demoPathB[261] = {};           // row 85 + lowColour
    char fighterPathA[264] = {};        // battle parameter row 200
    char fighterPathB[264] = {};        // battle parameter row 376
    float stageValue92 = 0.0f;
    char stageBgmName[261] = {};
    int32_t soundA = -1, soundB = -1;   // rows 94, 95
    float value100 = 0.0f, value109 = 0.0f;
    char effectDefinition[261] = {};
    char debrisDefinition[261] = {};
    Farhollow::Handle<Farhollow::tagModel> f1003ModelA, f1003ModelB;
};

// The stage settings the battle code asks for that no table row names, and where each comes
// from. Applied once the stage's sections are read.
struct StageDefaults {
    uint32_t specialWeaponId = 0xFFFFFFFF;  // no charged weapon
    float lowHealthThreshold = 0.0f;        // no low-health behaviour
    float beamRadius = 0.0f;
    float pushStrength = 0.0f;
};
inline constexpr StageDefaults kStageDefaults{};

class SlgWorld;
// detail level = row 21; gravity = row 100 and sink rate = row 109; nearDistance = the main near
// plane; the fog switches from fog settings 1 and 2; grid spacing = the cell size; the field's
// map mesh = the footprint, its outlines = the walls, the second outline set = the goal area.
void ApplyStageSettings(SlgWorld& world);

}  // namespace kivo::game
