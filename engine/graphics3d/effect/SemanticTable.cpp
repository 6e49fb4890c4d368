/*
 * Turns the semantic names found in effects into numbers, and those numbers into the groups that
 * parameter bindings are sorted by. The annotation reader passes the result of FindSemantic
 * straight to GetSemanticCategory, so an unknown name becomes 0, then -1, and is not bound. The
 * table is constant and there is no other state. The two functions must agree, because the
 * category is decided by number ranges and not stored in the table.
 */
#include "engine/graphics3d/effect/SemanticTable.h"

#include <strings.h>

namespace Farhollow {
namespace {

// The kind is the number FindSemantic returns; two spellings of one semantic share it.
struct Semantic {
    const char* name;
    int kind;
};

// Searched in this order; of two names of one kind the one with underscores comes first.
constexpr Semantic kSemantics[] = {
    {"WORLD", 1},
    {"WORLDI", 2},
    {"WORLDIT", 3},
    {"VIEW", 4},
    {"VIEWI", 5},
    {"VIEWIT", 6},
    {"PROJECTION", 7},
    {"PROJECTIONI", 8},
    {"PROJECTIONIT", 9},
    {"WORLDVIEW", 10},
    {"WORLDVIEWI", 11},
    {"WORLDVIEWIT", 12},
    {"WORLDVIEWPROJ", 13},
    {"WORLDVIEWPROJI", 14},
    {"WORLDVIEWPROJIT", 15},
    {"WORLD_CAMERA_POSITION", 16},
    {"WORLDCAMERAPOSITION", 16},
    {"LOCAL_CAMERA_POSITION", 17},
    {"LOCALCAMERAPOSITION", 17},
    {"COLORMAP", 18},
    {"LUMINOSITYMAP", 19},
    {"DIFFUSEMAP", 20},
    {"SPECULARITYMAP", 21},
    {"GLOSSINESSMAP", 22},
    {"REFLECTIONMAP", 23},
    {"TRANSPARENCYMAP", 24},
    {"REFRACTIONINDEXMAP", 25},
    {"TRANSLUCENCYMAP", 26},
    {"NORMALMAP", 27},
    {"ENVIRONMENTMAP", 28},
    {"IRRADIANCEMAP", 29},
    {"COLORSAMPLER", 30},
    {"LUMINOSITYSAMPLER", 31},
    {"DIFFUSESAMPLER", 32},
    {"SPECULARITYSAMPLER", 33},
    {"GLOSSINESSSAMPLER", 34},
    {"REFLECTIONSAMPLER", 35},
    {"TRANSPARENCYSAMPLER", 36},
    {"REFRACTIONINDEXSAMPLER", 37},
    {"TRANSLUCENCYSAMPLER", 38},
    {"NORMALSAMPLER", 39},
    {"ENVIRONMENTSAMPLER", 40},
    {"IRRADIANCESAMPLER", 41},
    {"COLOR", 42},
    {"LUMINOSITY", 43},
    {"LUMINOSITYSCALER", 44},
    {"LUMINOSITYBRIGHTNESSSCALER", 45},
    {"DIFFUSE", 46},
    {"SPECULARITY", 47},
    {"SPECULARPOWER", 48},
    {"GLOSSINESS", 49},
    {"REFLECTION", 50},
    {"REFRACTIONINDEX", 52},
    {"TRANSLUCENCY", 53},
    {"BUMP", 54},
    {"BLENDFACTOR", 55},
    {"LIGHTPOSITION", 56},
    {"LIGHTDIRECTION", 57},
    {"LIGHTAMBIENTCOLOR", 58},
    {"LIGHTDIFFUSECOLOR", 59},
    {"LIGHTSPECULARCOLOR", 60},
    {"LIGHTGROUNDCOLOR", 61},
    {"LIGHTRANGE", 62},
    {"LIGHTATTENUATION", 63},
    {"LIGHTRANGEPARAMS", 64},
    {"LOCAL_BBOX_MIN", 65},
    {"LOCALBBOXMIN", 65},
    {"LOCAL_BBOX_MAX", 66},
    {"LOCALBBOXMAX", 66},
    {"LOCAL_BBOX_SIZE", 67},
    {"LOCALBBOXSIZE", 67},
    {"RECIP_LOCAL_BBOX_SIZE", 68},
    {"RECIPLOCALBBOXSIZE", 68},
    {"TEXCOORD", 69},
    {"BKRGCOLOR", 70},
    {"TIME", 71},
    {"BITMAPOVERRIDE", 72},
    {"COLOROVERRIDE", 73},
};
// Kinds 1 to 73 without 51 make 72, and six of them have a second spelling: 78 rows. A new row
// needs this count raised, and a kind above 73 also needs the limits in GetSemanticCategory
// changed.
static_assert(sizeof kSemantics / sizeof kSemantics[0] == 78);

}  // namespace

// Compares whole names without regard to case: "world" gives 1, but "COLOR0" gives 0 because a
// trailing index is not stripped.
int FindSemantic(const char* name) {
    if (!name) return 0;
    for (const Semantic& s : kSemantics)
        if (strcasecmp(name, s.name) == 0) return s.kind;
    return 0;
}

int GetSemanticCategory(int semanticId) {
    // No name in the table has kind 51, so it is refused like a number out of range.
    if (semanticId < 1 || semanticId > 73 || semanticId == 51) return -1;
    // Each test relies on the ones before it, so they must stay in ascending order: 17 is still
    // Transform, 18 Material, 56 Light and 65 Object.
    if (semanticId <= 17) return SemanticCategory_Transform;
    if (semanticId <= 55) return SemanticCategory_Material;
    if (semanticId <= 64) return SemanticCategory_Light;
    return SemanticCategory_Object;
}

}  // namespace Farhollow
