/*
 * Translates the state and value names of an effect into Direct3D 9 numbers by scanning two
 * constant tables. A lookup takes two steps: FindState gives the state's number and the group of
 * value names it accepts, and that group is then passed to StateValue with the value's name. Both
 * compare through SameName, so case does not matter. When nothing matches they return false and
 * leave the output as it was.
 */
#include "platform/d3d9/D3DXEffectStates.h"

#include <strings.h>

#include <cstring>

namespace kivo::d3d::fx {
namespace {

struct NamedState {
    const char* name;
    StateName state;
};

// The numbers are Direct3D's own for render states and sampler states. The two ranges overlap, so
// the flag is needed to tell them apart: 7 is ZEnable as a render state and MipFilter as a sampler
// state.
constexpr NamedState kStates[] = {
    {"ZEnable", {false, 7, StateName::kBool}},
    {"FillMode", {false, 8, StateName::kFill}},
    {"ShadeMode", {false, 9, StateName::kShade}},
    {"ZWriteEnable", {false, 14, StateName::kBool}},
    {"AlphaTestEnable", {false, 15, StateName::kBool}},
    {"LastPixel", {false, 16, StateName::kBool}},
    {"SrcBlend", {false, 19, StateName::kBlend}},
    {"DestBlend", {false, 20, StateName::kBlend}},
    {"CullMode", {false, 22, StateName::kCull}},
    {"ZFunc", {false, 23, StateName::kCompare}},
    {"AlphaRef", {false, 24, StateName::kNumber}},
    {"AlphaFunc", {false, 25, StateName::kCompare}},
    {"DitherEnable", {false, 26, StateName::kBool}},
    {"AlphaBlendEnable", {false, 27, StateName::kBool}},
    {"FogEnable", {false, 28, StateName::kBool}},
    {"SpecularEnable", {false, 29, StateName::kBool}},
    {"StencilEnable", {false, 52, StateName::kBool}},
    {"TextureFactor", {false, 60, StateName::kNumber}},
    {"Lighting", {false, 137, StateName::kBool}},
    {"Ambient", {false, 139, StateName::kNumber}},
    {"ColorVertex", {false, 141, StateName::kBool}},
    {"NormalizeNormals", {false, 143, StateName::kBool}},
    {"ColorWriteEnable", {false, 168, StateName::kNumber}},
    {"BlendOp", {false, 171, StateName::kBlendOp}},
    {"ScissorTestEnable", {false, 174, StateName::kBool}},
    {"AddressU", {true, 1, StateName::kAddress}},
    {"AddressV", {true, 2, StateName::kAddress}},
    {"AddressW", {true, 3, StateName::kAddress}},
    {"BorderColor", {true, 4, StateName::kNumber}},
    {"MagFilter", {true, 5, StateName::kFilter}},
    {"MinFilter", {true, 6, StateName::kFilter}},
    {"MipFilter", {true, 7, StateName::kFilter}},
    {"MipMapLodBias", {true, 8, StateName::kNumber}},
    {"MaxMipLevel", {true, 9, StateName::kNumber}},
    {"MaxAnisotropy", {true, 10, StateName::kNumber}},
};

struct NamedValue {
    StateName::Values values;
    const char* name;
    uint32_t value;
};

// One name can stand in several groups with different numbers: None is 1 for kCull but 0 for
// kFilter. A name therefore has a meaning only together with its group. kNumber has no rows of its
// own.
constexpr NamedValue kValues[] = {
    {StateName::kBool, "True", 1},        {StateName::kBool, "False", 0},
    {StateName::kBlend, "Zero", 1},       {StateName::kBlend, "One", 2},
    {StateName::kBlend, "SrcColor", 3},   {StateName::kBlend, "InvSrcColor", 4},
    {StateName::kBlend, "SrcAlpha", 5},   {StateName::kBlend, "InvSrcAlpha", 6},
    {StateName::kBlend, "DestAlpha", 7},  {StateName::kBlend, "InvDestAlpha", 8},
    {StateName::kBlend, "DestColor", 9},  {StateName::kBlend, "InvDestColor", 10},
    {StateName::kCompare, "Never", 1},    {StateName::kCompare, "Less", 2},
    {StateName::kCompare, "Equal", 3},    {StateName::kCompare, "LessEqual", 4},
    {StateName::kCompare, "Greater", 5},  {StateName::kCompare, "NotEqual", 6},
    {StateName::kCompare, "GreaterEqual", 7}, {StateName::kCompare, "Always", 8},
    {StateName::kCull, "None", 1},        {StateName::kCull, "CW", 2},
    {StateName::kCull, "CCW", 3},         {StateName::kFill, "Point", 1},
    {StateName::kFill, "Wireframe", 2},   {StateName::kFill, "Solid", 3},
    {StateName::kShade, "Flat", 1},       {StateName::kShade, "Gouraud", 2},
    {StateName::kBlendOp, "Add", 1},      {StateName::kBlendOp, "Subtract", 2},
    {StateName::kBlendOp, "RevSubtract", 3}, {StateName::kBlendOp, "Min", 4},
    {StateName::kBlendOp, "Max", 5},      {StateName::kFilter, "None", 0},
    {StateName::kFilter, "Point", 1},     {StateName::kFilter, "Linear", 2},
    {StateName::kFilter, "Anisotropic", 3}, {StateName::kAddress, "Wrap", 1},
    {StateName::kAddress, "Mirror", 2},   {StateName::kAddress, "Clamp", 3},
    {StateName::kAddress, "Border", 4},   {StateName::kAddress, "MirrorOnce", 5},
};

}  // namespace

bool SameName(const std::string& a, const std::string& b) {
    // The lengths are compared first because strncasecmp stops after a.size() characters; without
    // that, "Src" would match "SrcBlend".
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool FindState(const std::string& name, StateName* state) {
    for (const NamedState& s : kStates)
        if (SameName(name, s.name)) {
            *state = s.state;
            return true;
        }
    return false;
}

// For kBlend, "srcalpha" gives 5. For kNumber, "true" gives 1 but "One" is unknown, as it belongs
// to kBlend. Digits are not parsed here: "128" returns false for every group, so literal numbers
// are for the caller to handle.
bool StateValue(StateName::Values values, const std::string& name, uint32_t* value) {
    // Plain numbers take the boolean names too.
    for (const NamedValue& v : kValues)
        if ((v.values == values || (v.values == StateName::kBool && values == StateName::kNumber)) &&
            SameName(name, v.name)) {
            *value = v.value;
            return true;
        }
    return false;
}

}  // namespace kivo::d3d::fx
