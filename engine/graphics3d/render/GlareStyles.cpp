// The star shapes, the aberration colours and the glare styles, in that order of construction.
#include "engine/graphics3d/render/GlareStyles.h"

#include <cmath>

#include "engine/graphics3d/core/GeometryLocal.h"

namespace Farhollow {
namespace {

// Builds the fixed tables behind the glare post-process and answers lookups in them. MakeStar
// turns a few numbers into a full star shape, the rows name a shape by its id, and the library
// constructor joins the two into finished styles. Each style takes its own copy of its shape, so
// the shapes must be constructed before the library, which their order here ensures. The lookups
// return references or pointers into these static tables and replace a bad id or name by a
// harmless entry. Angles are written in degrees and stored in radians.
constexpr float Radians(float d) { return d * XMath::kPi / 180.0f; }

// Rays evenly spaced round the circle; falloffs per ray in turn (one value: all rays alike).
StarShape MakeStar(int rays, int passes, float spacing, std::vector<float> falloffs,
                   float angleDeg, bool follows) {
    StarShape s;
    s.rayCount = rays;
    s.angle = Radians(angleDeg);
    s.followsRotation = follows;
    // The falloffs must not be empty when there are rays, since the list's size is the divisor of
    // the modulo. With 8 rays and {0.95, 0.88}, rays 0, 2, 4 and 6 get 0.95 and the odd ones,
    // turned by 45 degrees and its odd multiples, get 0.88.
    for (int i = 0; i < rays; ++i) {
        StarRay r;
        r.passCount = passes;
        r.sampleSpacing = spacing;
        r.falloff = falloffs[static_cast<std::size_t>(i) % falloffs.size()];
        r.angle = 2.0f * XMath::kPi * static_cast<float>(i) / static_cast<float>(rays);
        s.rays.push_back(r);
    }
    return s;
}

// Indexed by StarShapeId, so the entries must keep the order of that enumeration.
const std::vector<StarShape> kStars = {
    MakeStar(0, 0, 0, {0}, 0, false),
    MakeStar(4, 3, 1.0f, {0.85f}, 0, true),
    MakeStar(4, 3, 1.0f, {0.95f}, 0, true),
    MakeStar(6, 3, 1.0f, {0.96f}, 20, true),
    MakeStar(2, 3, 1.0f, {0.96f}, 0, false),
    MakeStar(8, 3, 1.0f, {0.95f, 0.88f}, 0, true),
};

const float kAberration[8][4] = {{0.5f, 0.5f, 0.5f, 0}, {0.8f, 0.3f, 0.3f, 0},
                                 {1.0f, 0.2f, 0.2f, 0}, {0.5f, 0.2f, 0.6f, 0},
                                 {0.2f, 0.2f, 1.0f, 0}, {0.2f, 0.3f, 0.7f, 0},
                                 {0.2f, 0.6f, 0.2f, 0}, {0.3f, 0.5f, 0.3f, 0}};

struct StyleRow {
    const char* name;
    float glare, bloom, star;
    StarShapeId shape;
    float starAngleDeg, aberration;
};

// "Disable" must stay the first row, because FindGlareStyle falls back to index 0.
const StyleRow kStyleRows[] = {
    {"Disable", 0, 0, 0, StarShape_NoStar, 0, 0.5f},
    {"Natural Bloom", 1.5f, 1.2f, 0, StarShape_NoStar, 0, 0},
    {"Cheap Lens Camera", 1.25f, 2.0f, 2.0f, StarShape_FourRaysShort, 0, 0.5f},
    {"Cross Screen Filter", 1.0f, 0.5f, 1.5f, StarShape_FourRaysLong, 25, 0.5f},
    // The option's value is spelled so; the name must match it.
    {"Spctral Cross Filter", 1.0f, 2.0f, 1.8f, StarShape_FourRaysLong, 70, 1.5f},
    {"Snow Cross Filter", 1.0f, 1.0f, 1.8f, StarShape_SixRays, 10, 0.5f},
    {"Spectral Snow Cross", 1.0f, 2.0f, 1.8f, StarShape_SixRays, 40, 1.5f},
    {"Sunny Cross Filter", 1.0f, 2.0f, 1.5f, StarShape_EightRays, 0, 0.5f},
    {"Spectral Sunny Cross", 1.0f, 2.0f, 1.8f, StarShape_EightRays, 45, 1.5f},
    {"Cine Camera Vertical Slits", 1.0f, 2.0f, 1.0f, StarShape_TwoRays, 90, 0.5f},
    {"Cine Camera Horizontal Slits", 1.0f, 2.0f, 1.0f, StarShape_TwoRays, 0, 0.5f},
};

// The two vectors run in parallel: a name and its style share an index.
struct GlareLibrary {
    std::vector<std::string> names;
    std::vector<GlareStyle> styles;
    GlareLibrary() {
        for (const StyleRow& row : kStyleRows) {
            GlareStyle s;
            s.glareStrength = row.glare;
            s.bloomStrength = row.bloom;
            s.starStrength = row.star;
            s.starAngle = Radians(row.starAngleDeg);
            s.aberrationAmount = row.aberration;
            s.starShape = kStars[row.shape];
            names.push_back(row.name);
            styles.push_back(std::move(s));
        }
    }
};

const GlareLibrary kGlares;

}  // namespace

const StarShape& GetStarShape(StarShapeId id) {
    return kStars[id >= 0 && id < StarShape_Count ? id : StarShape_NoStar];
}

const GlareStyle& FindGlareStyle(const std::string& glareType) {
    for (std::size_t i = 0; i < kGlares.names.size(); ++i)
        if (kGlares.names[i] == glareType) return kGlares.styles[i];
    return kGlares.styles[0];
}

const std::vector<std::string>& GlareTypeNames() { return kGlares.names; }

// The mask keeps the index within the eight rows by wrapping: sample 9 gives row 1.
const float* AberrationColor(int sample) { return kAberration[sample & 7]; }

}  // namespace Farhollow
