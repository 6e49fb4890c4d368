// Material fields, the automatic technique name and comparison.
#include "engine/graphics3d/material/Material.h"

#include <new>

#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/core/MemoryPool.h"
#include "engine/graphics3d/material/MaterialLocal.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/TextureManager.h"

namespace Farhollow {

// Holds a material's fields in one separately allocated record and derives a technique name from
// them. Setters write the record and, for many fields, mark the name stale; GetTechniqueName
// rebuilds it on demand from map names, scalar values and two render options. Texture handles sit
// in the same record and stand for references: the destructor gives them back and Clone adds new
// ones. Without a render device the options read as off, so the name then leaves out reflection
// and normal maps.
bool OptionIsOn(const char* option) {
    const RenderDevice* device = GetEngineServices().renderDevice;
    return device && device->GetCurrentParameter(option) == "On";
}

Material::Material() {
    // The record is built in place in a block from the engine's allocator, so the destructor has
    // to run ~MaterialRecord by hand and return the block with EngineRelease; a plain delete would
    // not match.
    void* block = EngineAllocate(sizeof(MaterialRecord));
    record_ = new (block) MaterialRecord();
}

Material::~Material() {
    // The handles live in the record, so they are given back before it is destroyed.
    CMTexMgr* textures = GetEngineServices().textureManager;
    if (textures) {
        // Null handles included: the manager refuses them without effect.
        for (MaterialMap* map : record_->Maps()) textures->DeleteTexture(map->texture);
    }
    record_->~MaterialRecord();
    EngineRelease(record_);
}

// The stale argument is a constant at each use: true makes the setter mark the technique name for
// rebuilding, even when the value stays the same.
#define VR_FIELD(Type, Getter, Setter, field, stale)    \
    Type Material::Getter() const { return record_->field; } \
    void Material::Setter(Type value) {                 \
        record_->field = value;                         \
        if (stale) record_->techniqueDirty = true;      \
    }
// False suits fields that BuildAutoTechniqueName does not read. A field that affects the name must
// pass true, or GetTechniqueName goes on returning the old name.
VR_FIELD(BlendMode, GetBlendMode, SetBlendMode, blendMode, false)
VR_FIELD(CullMode, GetCullMode, SetCullMode, cullMode, false)
VR_FIELD(float, GetLuminosity, SetLuminosity, luminosity, true)
VR_FIELD(float, GetLuminanceScale, SetLuminanceScale, luminanceScale, false)
VR_FIELD(float, GetLuminanceBrightnessScale, SetLuminanceBrightnessScale,
         luminanceBrightnessScale, false)
VR_FIELD(float, GetSpecularIntensity, SetSpecularIntensity, specularIntensity, true)
VR_FIELD(float, GetSpecularPower, SetSpecularPower, specularPower, false)
VR_FIELD(float, GetGlossiness, SetGlossiness, glossiness, false)
VR_FIELD(float, GetReflectionLevel, SetReflectionLevel, reflectionLevel, true)
VR_FIELD(float, GetTransparency, SetTransparency, transparency, true)
VR_FIELD(float, GetHeightAmplitude, SetHeightAmplitude, heightAmplitude, true)
#undef VR_FIELD

const XMath::Color& Material::GetSurfaceColor() const { return record_->surfaceColor; }
void Material::SetSurfaceColor(const XMath::Color& color) {
    record_->surfaceColor = color;
    record_->techniqueDirty = true;
}
bool Material::IsVertexColorEnable() const { return record_->vertexColor; }
void Material::VertexColorEnable(bool enable) {
    record_->vertexColor = enable;
    record_->techniqueDirty = true;
}

bool Material::IsExcludeLight(LightType type) const {
    if (type == LightType_Point) return record_->excludePointLight;
    if (type == LightType_Hemisphere) return record_->excludeHemisphereLight;
    return false;
}

void Material::ExcludeLight(LightType type, bool exclude) {
    if (type == LightType_Point) record_->excludePointLight = exclude;
    if (type == LightType_Hemisphere) record_->excludeHemisphereLight = exclude;
    record_->techniqueDirty = true;
}

// The setter leaves the handle alone, so name and texture can differ until CreateTexture runs.
#define VR_MAP(HandleGetter, Setter, NameGetter, map)                                         \
    Handle<tagModelTexture> Material::HandleGetter() const { return record_->map.texture; }   \
    const std::string& Material::NameGetter() const { return record_->map.name; }            \
    void Material::Setter(const std::string& name, TextureAddress u, TextureAddress v) {     \
        record_->map.name = name;                                                             \
        record_->map.addressU = u;                                                            \
        record_->map.addressV = v;                                                            \
        record_->techniqueDirty = true;                                                       \
    }
VR_MAP(GetColorTexture, SetColorTexture, GetColorMapName, colorMap)
VR_MAP(GetLuminosityTexture, SetLuminosityTexture, GetLuminosityMapName, luminosityMap)
VR_MAP(GetSpecularTexture, SetSpecularTexture, GetSpecularMapName, specularMap)
VR_MAP(GetReflectionTexture, SetReflectionTexture, GetReflectionMapName, reflectionMap)
VR_MAP(GetTransparencyTexture, SetTransparencyTexture, GetTransparencyMapName, transparencyMap)
VR_MAP(GetNormalMap, SetNormalMap, GetNormalMapName, normalMap)
#undef VR_MAP

void Material::Clone(const Material& source) {
    *record_ = *source.record_;
    // The assignment above copied the handles without counting them. Each copy needs its own
    // reference, because both destructors will give one back.
    CMTexMgr* textures = GetEngineServices().textureManager;
    if (!textures) return;
    for (MaterialMap* map : record_->Maps()) {
        if (map->texture.IsNull()) continue;
        if (CMTex* texture = textures->GetTexturePtr(map->texture)) texture->AddReference();
    }
}

bool Material::Equals(const Material& other) const {
    // The maps compared here are matched by handle, not by name or address mode, so two that are
    // not loaded yet count as equal.
    const MaterialRecord& a = *record_;
    const MaterialRecord& b = *other.record_;
    return a.blendMode == b.blendMode && a.cullMode == b.cullMode &&
           a.surfaceColor.r == b.surfaceColor.r && a.surfaceColor.g == b.surfaceColor.g &&
           a.surfaceColor.b == b.surfaceColor.b && a.surfaceColor.a == b.surfaceColor.a &&
           a.luminosity == b.luminosity && a.luminanceScale == b.luminanceScale &&
           a.luminanceBrightnessScale == b.luminanceBrightnessScale &&
           a.specularIntensity == b.specularIntensity && a.glossiness == b.glossiness &&
           a.reflectionLevel == b.reflectionLevel && a.autoTechnique == b.autoTechnique &&
           a.excludeHemisphereLight == b.excludeHemisphereLight &&
           a.excludePointLight == b.excludePointLight && a.vertexColor == b.vertexColor &&
           a.colorMap.texture == b.colorMap.texture &&
           a.luminosityMap.texture == b.luminosityMap.texture &&
           a.reflectionMap.texture == b.reflectionMap.texture &&
           a.normalMap.texture == b.normalMap.texture && a.techniqueName == b.techniqueName;
}

// Does not look at autoTechnique, so a direct call replaces an explicit name, and it leaves the
// stale flag to the caller.
void Material::BuildAutoTechniqueName() const {
    MaterialRecord& r = *record_;
    // In each slot a map name outranks the scalar value. With a colour and a normal map only,
    // luminosity 0.5, reflection level 0.3, no vertex colours and both options "On", the result is
    // "ColorMap_Luminosity_Reflection_BumpMap".
    std::string name = r.colorMap.name.empty() ? "SurfaceColor" : "ColorMap";
    if (!r.luminosityMap.name.empty())
        name += "_LuminosityMap";
    else if (r.luminosity != 0.0f)
        name += "_Luminosity";
    // Reflection and specular share one slot, reflection first. With the option off, a reflection
    // map is passed over and the specular fields decide. A finished name keeps the option values
    // of its last build, so an option change shows only after the name is marked stale.
    const bool environment = OptionIsOn("Environment Map");
    if (environment && !r.reflectionMap.name.empty())
        name += "_ReflectionMap";
    else if (environment && r.reflectionLevel != 0.0f)
        name += "_Reflection";
    else if (!r.specularMap.name.empty())
        name += "_SpecularMap";
    else if (r.specularIntensity != 0.0f)
        name += "_Specularity";
    if (OptionIsOn("Normal Map") && !r.normalMap.name.empty()) name += "_BumpMap";
    if (r.vertexColor) name += "_VertexColor";
    r.techniqueName = name;
}

void Material::ClearTechniqueDirty() const { record_->techniqueDirty = false; }
void Material::MarkTechniqueDirty() { record_->techniqueDirty = true; }
bool Material::IsTechniqueDirty() const { return record_->techniqueDirty; }

const std::string& Material::GetTechniqueName() const {
    // The record is reached through a pointer, so this const method can still store the rebuilt
    // name.
    if (record_->autoTechnique && record_->techniqueDirty) {
        BuildAutoTechniqueName();
        record_->techniqueDirty = false;
    }
    return record_->techniqueName;
}

void Material::SetTechniqueName(const std::string& name) {
    if (name == "auto") {
        record_->autoTechnique = true;
        record_->techniqueDirty = true;
        return;
    }
    // The stale flag may stay set beside an explicit name; GetTechniqueName heeds it only in
    // automatic mode.
    record_->autoTechnique = false;
    record_->techniqueName = name;
}

bool Material::IsAutoTechniqueName() const { return record_->autoTechnique; }

bool Material::GetAddressUV(const std::string& mapKey, TextureAddress& u,
                            TextureAddress& v) const {
    // The keys must stay in the order of MaterialRecord::Maps(), because the index found here
    // picks the map there.
    static const char* const kKeys[6] = {"ColorMap",     "LuminosityMap",   "SpecularMap",
                                         "ReflectionMap", "TransparencyMap", "NormalMap"};
    const auto maps = record_->Maps();
    for (int i = 0; i < 6; ++i) {
        if (mapKey == kKeys[i]) {
            u = maps[i]->addressU;
            v = maps[i]->addressV;
            return true;
        }
    }
    return false;
}

std::string MapBaseName(const std::string& name) {
    // A '+' wins over path separators, even later ones: "pack+dir/wall.dds" gives "dir/wall".
    std::size_t start = name.rfind('+');
    // Data names use '\'; loose files of this system may use '/' as well.
    if (start == std::string::npos) start = name.find_last_of("\\/");
    std::string base = start == std::string::npos ? name : name.substr(start + 1);
    // The dot is searched after the folder is cut off, so "v1.2/wall" gives "wall", and
    // "wall.old.dds" gives "wall.old".
    const std::size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base;
}

}  // namespace Farhollow
