/*
 * Turns raw numbers and table texts into the values the battle screen starts with: stage request,
 * tuning, cursor, render options and loading picture. The functions keep no state and can be
 * called in any order, except that ReadCursorTuning opens and closes a section of the table it is
 * given. Missing input mostly leads to a default, so the caller seldom has to handle an error.
 */
#include "game/screens/SlgTaskSetup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/base/table/IdxRead.h"
#include "game/core/GameState.h"
#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

constexpr int kTuningCount = 21;
// Laid out like the configuration line: a switch, three distances, four groups of direction and
// weight, and the check number. The first twenty add up to 106, so the last must be 6; changing
// one means adjusting it.
constexpr int kDefaultTuning[kTuningCount] = {0,  12, 12, 12, 0,  -10, 5,  20, 10, -5, -10,
                                              10, -10, 0, 0,  30, 0,   10, -5, 25, 6};

// The key's whole text as an integer; nothing when absent or not a number.
std::optional<long> KeyInteger(const CIdxRead* table, const char* key) {
    if (!table) return std::nullopt;
    const char* text = table->GetStrFromKey(key);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // Only text without a leading number is refused: "12px" still gives 12.
    if (end == text) return std::nullopt;
    return v;
}

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// Leaves value untouched when the key gives no number, so the caller's default survives. With
// scale 0.001, 500 becomes 0.5 and 1500 is limited to 1.
void Scaled(const CIdxRead* table, const char* key, float scale, float& value) {
    if (const auto v = KeyInteger(table, key)) value = Clamp01(float(*v) * scale);
}

}  // namespace

// For example, 0x80051234 gives the digits 1, 2, 3, 4 and simulator number 5, and StageTableName
// makes "mp12_3_4.tbl" of it. Without the top bit, the number field is ignored.
StageRequest DecodeStageParam(uint32_t param) {
    StageRequest s;
    s.a = int(param >> 12 & 15);
    s.b = int(param >> 8 & 15);
    s.c = int(param >> 4 & 15);
    s.d = int(param & 15);
    s.simulatorRun = (param & 0x80000000u) != 0;
    s.simulatorNumber = s.simulatorRun ? int32_t(param >> 16 & 0xFFF) : -1;
    return s;
}

std::string StageTableName(const StageRequest& stage) {
    // A fixed format: FormatTableName cannot refuse it.
    return FormatTableName("mp%1d%1d_%1d_%1d.tbl", {stage.a, stage.b, stage.c, stage.d})
        .value_or(std::string());
}

// No text means the built-in values, while a damaged line returns an untouched BattleTuning.
// Callers can tell the two apart by accepted.
BattleTuning ParseTuning(const char* text) {
    int v[kTuningCount];
    BattleTuning t;
    if (text) {
        // Every one of the 21 integers must be there: a short line counts as damaged.
        const int read = std::sscanf(
            text, "%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", &v[0], &v[1],
            &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9], &v[10], &v[11], &v[12], &v[13],
            &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20]);
        if (read != kTuningCount) return t;
    } else {
        std::copy(std::begin(kDefaultTuning), std::end(kDefaultTuning), v);
    }
    long long sum = 0;
    for (int i = 0; i < 20; ++i) sum += v[i];
    // The remainder takes the sign of the sum in C++, so a sum of -106 needs -6 as its check
    // number.
    if (sum % 100 != v[20]) return t;
    t.accepted = true;
    t.enabled = v[0] == 1 ? 1 : 0;
    for (int i = 0; i < 3; ++i) t.distances[i] = v[1 + i] * 100;
    for (int i = 0; i < 4; ++i) {
        // Each group spans four values from index 4. The first built-in group is (0, -10, 5) with
        // weight 20: the direction is scaled to length 1 and the weight becomes 0.2.
        const D3DXVECTOR3 raw{float(v[4 + 4 * i]), float(v[5 + 4 * i]), float(v[6 + 4 * i])};
        D3DXVec3Normalize(&t.directions[i], &raw);
        t.weights[i] = float(v[7 + 4 * i]) * 0.01f;
    }
    return t;
}

CursorTuning ReadCursorTuning(const CIdxRead* stageTable) {
    CursorTuning c;
    if (!stageTable || !stageTable->OpenSection("SIM")) return c;
    Scaled(stageTable, "SENSITIVITY0", 0.00001f, c.sensitivity0);
    Scaled(stageTable, "SENSITIVITY1", 0.00001f, c.sensitivity1);
    if (const auto v = KeyInteger(stageTable, "FIX_CURSOR")) c.fixCursor = *v != 0 ? 1 : 0;
    Scaled(stageTable, "COLOR_R", 0.001f, c.colour[0]);
    Scaled(stageTable, "COLOR_G", 0.001f, c.colour[1]);
    Scaled(stageTable, "COLOR_B", 0.001f, c.colour[2]);
    Scaled(stageTable, "COLOR_SR", 0.001f, c.selectedColour[0]);
    Scaled(stageTable, "COLOR_SG", 0.001f, c.selectedColour[1]);
    Scaled(stageTable, "COLOR_SB", 0.001f, c.selectedColour[2]);
    // Closed again because SetUpStage goes on to open another section of the same table.
    stageTable->CloseSection();
    return c;
}

void ApplyRenderOptions(const RenderOptionSettings& s, const OptionSetter& set) {
    // Tries each value in turn until one is taken.
    auto chain = [&set](const char* name, std::initializer_list<const char*> values) {
        // A negative result means the value was refused. If all are refused, the option stays as
        // it was and no error is reported.
        for (const char* v : values)
            if (set(name, v) >= 0) return;
    };
    auto onOff = [&chain](const char* name, uint32_t on) {
        if (on)
            chain(name, {"On", "Off"});
        else
            chain(name, {"Off", "Off"});
    };
    if (s.anisotropicFilter)
        chain("Texture Filter", {"Anisotropic", "Trilinear", "Bilinear", "Point"});
    else
        chain("Texture Filter", {"Trilinear", "Bilinear", "Point"});
    onOff("Texture Compression", s.textureCompression);
    onOff("Environment Map", s.environmentMap);
    onOff("Glare", s.glare);
    onOff("Normal Map", s.normalMap == 1);
    // The two large values are Direct3D's version codes for pixel shader 2.0 and 1.1. Each falls
    // back to lower versions and then to off; an unknown code changes nothing.
    switch (s.pixelShader) {
        case 0xFFFF0200u: chain("Pixel Shader", {"PS2.0", "PS1.1", "Off"}); break;
        case 0xFFFF0101u: chain("Pixel Shader", {"PS1.1", "Off"}); break;
        case 0: set("Pixel Shader", "Off"); break;
        default: break;
    }
    if (s.maxAnisotropy) set("Max Anisotropy", std::to_string(*s.maxAnisotropy));
}

std::string LoadingPicturePath(const std::string& folder, const char* stageName, bool deep) {
    if (!stageName) return folder;
    std::string name(stageName, strnlen(stageName, 260));
    // The 16-bit pictures differ from the 32-bit ones by this first letter: "abc" becomes "hbc".
    if (!deep && !name.empty()) name[0] = 'h';
    return folder + name;
}

// Zero or a negative interval falls back to 5 seconds; 2500 gives 2.5.
float EndCheckSeconds(int ms) { return ms <= 0 ? 5.0f : float(ms) * 0.001f; }

HeroinePair MakeHeroinePair(const HeroineParam& param) {
    // The words are read as signed before clamping, so 0xFFFFFFFD is -3 and becomes -2. The order
    // of the two members matters, because the world reads the pairs as raw bytes.
    return {std::clamp(int32_t(param.words[7]), -2, 2), std::clamp(int32_t(param.words[1]), 0, 20)};
}

}  // namespace kivo::game
