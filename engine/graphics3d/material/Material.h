// The surface description of one part of a draw container: blending and culling, six texture
// maps (name, handle, two address modes), a surface colour, scalar surface parameters, excluded
// light kinds, vertex colours, and the effect technique that draws it (explicit, or built from
// what the material uses).
//
// Readers fill a new material with the setters, then call CreateTexture once to load the maps
// through the engine's texture manager (EngineServices). Each non-null map handle holds one
// texture reference, given back by the destructor. The automatic technique name is rebuilt
// lazily: setters marked below make it stale, the next GetTechniqueName rebuilds it.
#pragma once

#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/core/Light.h"
#include "engine/graphics3d/models/Handle.h"
#include "platform/d3d9/d3d9.h"

namespace Farhollow {

enum BlendMode : int32_t {
    Blend_Opacity = 0,
    Blend_Transparency = 1,
    Blend_AdditiveTransparency = 2,
};

// Direct3D 9 cull modes, set as the cull-mode render state.
enum CullMode : int32_t {
    Cull_None = 1,
    Cull_Clockwise = 2,
    Cull_CounterClockwise = 3,
};

// Direct3D 9 texture address modes (1 wrap, 2 mirror, 3 clamp, 4 border, 5 mirror once).
enum TextureAddress : int32_t {
    TextureAddress_Wrap = 1,
    TextureAddress_Mirror = 2,
    TextureAddress_Clamp = 3,
    TextureAddress_Border = 4,
    TextureAddress_MirrorOnce = 5,
};

struct MaterialRecord;

class TESSARINE_API Material {
  public:
    Material();
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;

    // Marks stale: no.
    BlendMode GetBlendMode() const;
    void SetBlendMode(BlendMode mode);
    CullMode GetCullMode() const;
    void SetCullMode(CullMode mode);
    // Marks stale: yes.
    const XMath::Color& GetSurfaceColor() const;
    void SetSurfaceColor(const XMath::Color& color);
    float GetLuminosity() const;
    void SetLuminosity(float value);
    // No.
    float GetLuminanceScale() const;
    void SetLuminanceScale(float value);
    float GetLuminanceBrightnessScale() const;
    void SetLuminanceBrightnessScale(float value);
    // Yes.
    float GetSpecularIntensity() const;
    void SetSpecularIntensity(float value);
    // No.
    float GetSpecularPower() const;
    void SetSpecularPower(float value);
    float GetGlossiness() const;
    void SetGlossiness(float value);
    // Yes (all the rest).
    float GetReflectionLevel() const;
    void SetReflectionLevel(float value);
    float GetTransparency() const;
    void SetTransparency(float value);
    float GetHeightAmplitude() const;
    void SetHeightAmplitude(float value);
    bool IsVertexColorEnable() const;
    void VertexColorEnable(bool enable);
    // Only point (2) and hemisphere (3) lights can be excluded; other kinds read false and are
    // ignored by the setter, which marks the name stale in every case.
    bool IsExcludeLight(LightType type) const;
    void ExcludeLight(LightType type, bool exclude);

    // Map setters store the name and both address modes and load nothing. Handles are null
    // until CreateTexture.
    Handle<tagModelTexture> GetColorTexture() const;
    void SetColorTexture(const std::string& name, TextureAddress u, TextureAddress v);
    const std::string& GetColorMapName() const;
    Handle<tagModelTexture> GetLuminosityTexture() const;
    void SetLuminosityTexture(const std::string& name, TextureAddress u, TextureAddress v);
    const std::string& GetLuminosityMapName() const;
    Handle<tagModelTexture> GetSpecularTexture() const;
    void SetSpecularTexture(const std::string& name, TextureAddress u, TextureAddress v);
    const std::string& GetSpecularMapName() const;
    Handle<tagModelTexture> GetReflectionTexture() const;
    void SetReflectionTexture(const std::string& name, TextureAddress u, TextureAddress v);
    const std::string& GetReflectionMapName() const;
    Handle<tagModelTexture> GetTransparencyTexture() const;
    void SetTransparencyTexture(const std::string& name, TextureAddress u, TextureAddress v);
    const std::string& GetTransparencyMapName() const;
    Handle<tagModelTexture> GetNormalMap() const;
    void SetNormalMap(const std::string& name, TextureAddress u, TextureAddress v);
    const std::string& GetNormalMapName() const;

    // Copies every field of the source and adds one reference to each of its non-null textures;
    // references held before are not given back (clone into a new material).
    void Clone(const Material& source);
    // Exact equality of the fields that decide how a draw looks (NaN equals nothing); the stored
    // technique name is compared without rebuilding a stale automatic one.
    bool Equals(const Material& other) const;

    const std::string& GetTechniqueName() const;
    // "auto" (exactly) turns automatic naming on; any other name is stored as given.
    void SetTechniqueName(const std::string& name);
    bool IsAutoTechniqueName() const;
    bool IsTechniqueDirty() const;
    // Mesh rendering rebuilds a stale automatic name itself and then clears the flag.
    void BuildAutoTechniqueName() const;
    void ClearTechniqueDirty() const;
    void MarkTechniqueDirty();

    // Keys "ColorMap", "LuminosityMap", "SpecularMap", "ReflectionMap", "TransparencyMap",
    // "NormalMap": writes the modes and returns true; any other key: false, nothing written.
    bool GetAddressUV(const std::string& mapKey, TextureAddress& u, TextureAddress& v) const;

    // Loads the named maps (see the source for the order and formats); always 0.
    long CreateTexture();

  private:
    IDirect3DTexture9* ComplexTexture(const std::string& colorName,
                                      const std::string& luminosityName, bool compress);

    MaterialRecord* record_;
};

// The base name of a map file: after the last '+' when there is one, else after the last '\' or '/',
// without the extension (from the last '.').
TESSARINE_API std::string MapBaseName(const std::string& name);

}  // namespace Farhollow
