// Reading the shared sections of billboard and particle descriptions.
#include "engine/graphics3d/objects/ModelDescription.h"

#include <locale.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "engine/base/table/IdxRead.h"
#include "engine/graphics3d/objects/ObjectsLocal.h"

namespace Farhollow {
namespace {

// The "C" locale, made once; strtod_l reads with it whatever the process locale is.
locale_t CLocale() {
    // Built on the first call and kept for the life of the process, so the handle stays valid for
    // later calls.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// The lead byte ranges of Shift-JIS. The gap from 0xA0 to 0xDF holds the single-byte half-width
// katakana, which must not swallow the byte after them.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

}  // namespace

// Limits only the top: a negative count passes through, and the callers here treat it like 0.
int ClampCount(int count) { return count > kMaxDescriptionCount ? kMaxDescriptionCount : count; }

double ParseDecimal(const char* text) {
    if (!text) return 0.0;
    // No end pointer is asked for, so text after the number is ignored: "1.5x" reads as 1.5, and
    // text without a number as 0.
    return strtod_l(text, nullptr, CLocale());
}

std::size_t PathPrefixLength(const char* path, bool skipFirst, bool shiftJis) {
    if (!path) return 0;
    const std::size_t length = std::strlen(path);
    // npos marks "none found", since 0 is a valid separator position that gives a prefix length of
    // 1.
    std::size_t cut = std::string::npos;
    if (shiftJis) {
        // Walk forward so that lead and trail bytes pair up; remember the last separator.
        for (std::size_t i = 0; i < length; ++i) {
            const auto c = static_cast<unsigned char>(path[i]);
            // A trail byte may have the value 0x5C, the same as a backslash, so the pair is
            // stepped over whole. A lead byte at the very end has no partner and is examined as a
            // plain character.
            if (IsLeadByte(c) && i + 1 < length) {
                ++i;
                continue;
            }
            if ((c == '\\' || c == '+') && !(skipFirst && i == 0)) cut = i;
        }
    } else {
        // The index is compared before it is decremented, so the body sees length - 1 down to 0,
        // or down to 1 with skipFirst. An empty path never enters the loop.
        for (std::size_t i = length; i-- > (skipFirst ? 1u : 0u);) {
            if (path[i] == '\\' || path[i] == '+') {
                cut = i;
                break;
            }
        }
    }
    return cut == std::string::npos ? 0 : cut + 1;
}

bool OpenDescription(CIdxRead& table, const char* path) {
    try {
        return table.Open(path) != 0;
    } catch (const std::exception&) {
        return false;
    }
}

int32_t ReadBlendMode(const CIdxRead& table) {
    // OpenSection selects the section that the following reads use, so it has to come first in
    // each reader.
    if (!table.OpenSection("Description")) return 0;
    return table.GetIntFromKey("Mode");
}

void ReadFog(const CIdxRead& table, FogParam& fog) {
    if (!table.OpenSection("LOD")) return;
    // A null answer leaves the value the caller already had in fog.
    if (const char* v = table.GetStrFromKey("FogNear")) fog.near = static_cast<float>(ParseDecimal(v));
    if (const char* v = table.GetStrFromKey("FogFarBegin"))
        fog.farBegin = static_cast<float>(ParseDecimal(v));
    if (const char* v = table.GetStrFromKey("FogFarEnd"))
        fog.farEnd = static_cast<float>(ParseDecimal(v));
}

DescriptionMesh ReadDescriptionMesh(const CIdxRead& table) {
    DescriptionMesh mesh;
    if (!table.OpenSection("Mesh")) return mesh;
    const char* texture = table.GetStrFromKey("Tex");
    // An overlong name is dropped rather than cut short; the quads are still read.
    if (texture && std::strlen(texture) <= kMaxPathLength) mesh.texture = texture;
    const int count = ClampCount(table.GetIntFromKey("Num"));
    if (count <= 0) return mesh;
    mesh.count = static_cast<uint32_t>(count);
    mesh.quads.resize(std::size_t(mesh.count) * 6);
    for (uint32_t i = 0; i < mesh.count; ++i) {
        // Each quad's values start at a multiple of 10 in the table but are packed by six in
        // memory: quad 2 reads indices 20 to 25 into quads[12] to quads[17].
        for (int k = 0; k < 6; ++k)
            mesh.quads[i * 6 + k] =
                static_cast<float>(ParseDecimal(table.GetStrFromIdx(static_cast<int>(10 * i) + k)));
        mesh.maxSize = std::fmax(mesh.maxSize, std::fmax(mesh.quads[i * 6 + 4], mesh.quads[i * 6 + 5]));
    }
    return mesh;
}

std::vector<BillboardAnimation> ReadAnimations(const CIdxRead& table) {
    std::vector<BillboardAnimation> animations;
    if (!table.OpenSection("Animation")) return animations;
    const int count = ClampCount(table.GetIntFromKey("Num"));
    for (int a = 0; a < count; ++a) {
        BillboardAnimation animation;
        char section[32];
        std::snprintf(section, sizeof section, "Anim_%d", a);
        // An animation whose section is missing is still added, without keys, so that later ones
        // keep their index.
        if (table.OpenSection(section)) {
            const int keys = ClampCount(table.GetIntFromKey("Num"));
            animation.loop = table.GetIntFromKey("Loop") != 0;
            float end = 0;
            for (int k = 0; k < keys; ++k) {
                // Durations of 0.5 and 0.25 are stored as end times 0.5 and 0.75, the form
                // CurrentQuad searches.
                end += static_cast<float>(ParseDecimal(table.GetStrFromIdx(100 + k)));
                animation.keys.push_back({static_cast<uint32_t>(table.GetIntFromIdx(k)), end});
            }
        }
        animations.push_back(std::move(animation));
    }
    return animations;
}

uint32_t CurrentQuad(const std::vector<BillboardAnimation>& animations, int64_t index, float time) {
    if (index < 0 || static_cast<uint64_t>(index) >= animations.size()) return 0;
    const BillboardAnimation& animation = animations[static_cast<std::size_t>(index)];
    if (animation.keys.empty()) return 0;
    const BillboardKey& last = animation.keys.back();
    float t = time;
    if (animation.loop) {
        // Written as a negated test so that a NaN total is refused too; fmod by 0 would give NaN.
        if (!(last.endTime > 0.0f)) return 0;
        // With a total of 0.75, time 1.0 wraps to 0.25 and shows the first key again.
        t = std::fmod(time, last.endTime);
    } else if (time >= last.endTime) {
        return last.quad;
    }
    // The end time is inclusive: at exactly 0.5, a key ending at 0.5 still shows.
    for (const BillboardKey& key : animation.keys)
        if (key.endTime >= t) return key.quad;
    return last.quad;
}

}  // namespace Farhollow
