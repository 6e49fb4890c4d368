// The fixed library of glare styles, chosen by the render option "Glare Type", with the star
// shapes they draw and the aberration colours that tint star samples. Built during the library's
// static initialisation and never changed afterwards.
#pragma once

#include <string>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

// One direction of a star.
struct StarRay {
    int passCount = 0;         // expansion passes drawn along the ray
    float sampleSpacing = 0;   // texels between the samples of the first pass
    float falloff = 0;         // per-sample falloff base
    float angle = 0;           // radians
};

struct StarShape {
    int rayCount = 0;  // 0: no star
    std::vector<StarRay> rays;
    float angle = 0;  // rotation of the whole star, radians
    bool followsRotation = false;  // also turned by the star rotation of SetGlareParameters
};

struct GlareStyle {
    float glareStrength = 0;  // 0 or less turns bloom and star off
    float bloomStrength = 0;
    float starStrength = 0;
    float starAngle = 0;         // radians
    float aberrationAmount = 0;  // 0 white, 1 fully the aberration colours, beyond 1 past them
    StarShape starShape;
};

enum StarShapeId : int {
    StarShape_NoStar,
    StarShape_FourRaysShort,
    StarShape_FourRaysLong,
    StarShape_SixRays,
    StarShape_TwoRays,
    StarShape_EightRays,
    StarShape_Count
};

TESSARINE_API const StarShape& GetStarShape(StarShapeId id);

// The style of a glare type name, spelled exactly as the option's values; any other name,
// the empty one included, gives the "Disable" style.
TESSARINE_API const GlareStyle& FindGlareStyle(const std::string& glareType);

// The glare type names in library order.
TESSARINE_API const std::vector<std::string>& GlareTypeNames();

// The tint of sample 0..7 of a star pass, as r, g, b, a.
TESSARINE_API const float* AberrationColor(int sample);

}  // namespace Farhollow
