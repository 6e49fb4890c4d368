// The loader's private records and helpers, shared by its step files.
#pragma once

#include <cstdint>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/core/Geometry.h"
#include "game/battle/stage/HudLayout.h"
#include "game/battle/stage/UnitRecord.h"
#include "game/battle/world/MatrixConvert.h"
#include "game/battle/world/SlgWorld.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::game {

class SlgWorld;

struct ScatterCursor {
    uint32_t group = 0;
    uint32_t item = 0;
    char baseFrame[256] = {};
    char modelPath[261] = {};
    char animation[259] = {};
    float scaleMin = 0, scaleMax = 0, speedMin = 0, speedMax = 0;
};

struct UnitTableCursor {
    uint32_t phase = 1;
    CIdxRead definition;  // copies sharing the cached files' tables
    CIdxRead weapons;
    uint32_t weaponIndex = 0;
    uint32_t itemIndex = 0;
    uint32_t mountIndex = 0;
    uint32_t lowColourFlag = 0;
    int32_t messageSet = -1;
    uint32_t variant = 0;
};

struct UnitEntryCursor {
    int32_t row = 100;
    uint32_t entryStep = 1;
    stagerec::UnitRecord unit;
    stagerec::PilotRecord pilot;
};

struct UnitPhaseState {
    uint32_t phase = 14;
    Farhollow::Handle<Farhollow::tagModel> unitLayoutModel;
    CIdxRead reader;
};

// Loading result codes of the stage tables' rows.
constexpr uint32_t kStageRowMissing = 0xF5100005;  // scene rows
constexpr uint32_t kStageUnitFailed = 0xF510000D;

// The left-handed perspective projection of the scene rows.
D3DXMATRIX PerspectiveMatrix(float fov, float aspect, float nearPlane, float farPlane);

// Row `row` of the HUD layout's path section, or "" before the layout is read.
inline const char* PathsRow(const SlgWorld& w, int row) {
    return w.hudLayout != nullptr ? w.hudLayout->Path(HudSection::Paths, row) : "";
}

}  // namespace kivo::game
