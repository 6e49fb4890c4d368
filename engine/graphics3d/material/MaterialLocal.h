// The material record, shared by the material's source files.
#pragma once

#include <array>
#include <string>

#include "engine/graphics3d/material/Material.h"

namespace Farhollow {

struct MaterialMap {
    Handle<tagModelTexture> texture;
    // A map whose setter never ran wraps in both directions, the device's own default.
    TextureAddress addressU = TextureAddress_Wrap;
    TextureAddress addressV = TextureAddress_Wrap;
    std::string name;
};

struct MaterialRecord {
    BlendMode blendMode = Blend_Opacity;
    CullMode cullMode = Cull_CounterClockwise;
    XMath::Color surfaceColor{0, 0, 0, 1};
    MaterialMap colorMap;
    float luminosity = 0;
    float luminanceScale = 1.0f;
    float luminanceBrightnessScale = 0.5f;
    MaterialMap luminosityMap;
    float specularIntensity = 0;
    MaterialMap specularMap;
    float specularPower = 0;
    float glossiness = 0;
    float reflectionLevel = 0;
    MaterialMap reflectionMap;
    float transparency = 1.0f;
    MaterialMap transparencyMap;
    float heightAmplitude = 1.0f;
    MaterialMap normalMap;
    std::string techniqueName;
    bool autoTechnique = true;
    bool techniqueDirty = true;
    bool excludeHemisphereLight = false;
    bool excludePointLight = false;
    bool vertexColor = false;

    // In the order of the map keys of GetAddressUV.
    std::array<MaterialMap*, 6> Maps() {
        return {&colorMap, &luminosityMap, &specularMap, &reflectionMap, &transparencyMap,
                &normalMap};
    }
};

// Whether the render option currently reads exactly "On".
bool OptionIsOn(const char* option);

}  // namespace Farhollow
