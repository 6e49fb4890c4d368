// What the battle task works out before the world loads its stage, kept apart from the window
// and the device: the stage named by the request's parameter word, the render options from the
// settings (with their fall-backs), the tuning line "SLG_SV", the cursor block of the stage
// table and the per-heroine values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/d3d9/d3dx9.h"

class CIdxRead;

namespace kivo::game {

struct HeroineParam;

// The battle request's parameter: four stage digits A-D (bits 12-15, 8-11, 4-7, 0-3) and, with
// bit 31 set, a simulator run with its simulator number in bits 16-27.
struct StageRequest {
    int a = 0, b = 0, c = 0, d = 0;
    bool simulatorRun = false;
    int32_t simulatorNumber = -1;
};
StageRequest DecodeStageParam(uint32_t param);
// "mpAB_C_D.tbl" (digits in hexadecimal: a digit above 9 is written as its decimal number).
std::string StageTableName(const StageRequest& stage);

// The tuning line: 21 integers; accepted when the sum of the first 20 modulo 100 (with the sign
// of the sum) equals the last. A rejected line leaves tuning disabled with three zeros, every
// direction (0, 0, 1) and every weight 0.
struct BattleTuning {
    uint32_t enabled = 0;
    int32_t distances[3] = {};  // values 2-4, x 100
    D3DXVECTOR3 directions[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    float weights[4] = {};
    bool accepted = false;
};
// text: the key's value, or null when the key is absent (the built-in line stands, which is
// valid and leaves tuning off). A line with fewer than 21 readable integers is rejected.
BattleTuning ParseTuning(const char* text);

// The cursor block of the stage table's "SIM" section: two sensitivities, the fixed-cursor flag
// and two RGB colours, each value clamped to 0..1; absent keys, section or table give defaults.
struct CursorTuning {
    float sensitivity0 = 0.015f;
    float sensitivity1 = 0.0005f;
    uint32_t fixCursor = 0;
    float colour[3] = {0.56f, 0.48f, 0.8f};
    float selectedColour[3] = {0.0f, 1.0f, 0.8f};
};
// stageTable: an opened table, or null when it could not be opened.
CursorTuning ReadCursorTuning(const CIdxRead* stageTable);

// The graphics settings that become render options.
struct RenderOptionSettings {
    uint32_t anisotropicFilter = 0;
    uint32_t textureCompression = 0;
    uint32_t environmentMap = 0;
    uint32_t glare = 0;
    uint32_t normalMap = 0;
    uint32_t pixelShader = 0;  // 0xFFFF0200 PS2.0, 0xFFFF0101 PS1.1, 0 off, else untouched
    std::optional<int> maxAnisotropy;
};
// Sets each option through set (negative result: refused), falling back as far as needed:
// a refused "Anisotropic" filter tries "Trilinear", "Bilinear", then "Point"; a refused "On"
// tries "Off"; PS2.0 tries PS1.1, then "Off".
using OptionSetter = std::function<long(const std::string& name, const std::string& value)>;
void ApplyRenderOptions(const RenderOptionSettings& settings, const OptionSetter& set);

// The loading picture: the folder (LOAD_32 or LOAD_16) followed by the stage table's picture
// name (null when the table has none), whose first character becomes 'h' in 16-bit colour.
std::string LoadingPicturePath(const std::string& folder, const char* stageName, bool deepColour);

// The end-check interval in seconds from "ENDCHKIV" milliseconds (0 or less: 5 s).
float EndCheckSeconds(int ms);

// A heroine's pair for the world: word 7 clamped to -2..2, word 1 to 0..20.
struct HeroinePair {
    int32_t level = 0;
    int32_t count = 0;
};
HeroinePair MakeHeroinePair(const HeroineParam& param);

}  // namespace kivo::game
