// The sections that billboard and particle description files share (index tables): the blend
// mode of "Description", the fog distances of "LOD", the texture and quads of "Mesh", and the
// flip-book animations of "Animation" and "Anim_<n>". A missing section or key reads as the
// table reader answers (0, or an empty text); nothing here fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/objects/ModelObject.h"

class CIdxRead;

namespace Farhollow {

struct BillboardKey {
    uint32_t quad;
    float endTime;  // running total of the keys' durations: key k shows up to its end time
};

struct BillboardAnimation {
    bool loop = false;
    std::vector<BillboardKey> keys;
};

// The description's texture and quads: six floats a quad (u0, v0, u1, v1, width, height).
struct DescriptionMesh {
    std::string texture;  // the "Tex" value; empty when absent or longer than 259 characters
    std::vector<float> quads;
    uint32_t count = 0;
    float maxSize = 0;  // the largest width or height of any quad (0 without quads)
};

// A decimal string as the C run-time's atof reads it in the "C" locale whatever the process
// locale is; a null text reads as 0.
TESSARINE_API double ParseDecimal(const char* text);

// The length of the folder or archive prefix of a path: up to and including its last '\' or '+',
// 0 when there is none. `skipFirst`: the first character is never taken as the separator (scene files
// and particle descriptions). `shiftJis`: the trail byte of a double-byte character is never
// taken as one.
TESSARINE_API std::size_t PathPrefixLength(const char* path, bool skipFirst, bool shiftJis);

// Counts read from a description (quads, animations, keys, rows, particles a burst) above this
// read as this: an index table holds no more, and a corrupt count must not run away.
constexpr int kMaxDescriptionCount = 65536;
TESSARINE_API int ClampCount(int count);

// Opens a description by name: false when it cannot be read, also for the earlier binary table
// forms the reader refuses by an exception (no exception leaves the engine).
bool OpenDescription(CIdxRead& table, const char* path);

// The readers below stay inside the library: what they return is allocated by it.

// The "Mode" of "Description" (0 when absent).
int32_t ReadBlendMode(const CIdxRead& table);
// "FogNear", "FogFarBegin", "FogFarEnd" of "LOD", each only where present.
void ReadFog(const CIdxRead& table, FogParam& fog);
DescriptionMesh ReadDescriptionMesh(const CIdxRead& table);
// "Animation"'s "Num" animations from "Anim_0" on; none without the section.
std::vector<BillboardAnimation> ReadAnimations(const CIdxRead& table);

// The quad that animation `index` shows at `time`: quad 0 for an index out of range, an
// animation without keys, or a looping one whose durations add up to 0 or less.
TESSARINE_API uint32_t CurrentQuad(const std::vector<BillboardAnimation>& animations,
                                   int64_t index, float time);

}  // namespace Farhollow
