// The base answers E_NOTIMPL for every property; each kind overrides the ones it has.
#include "engine/graphics3d/core/Light.h"

namespace Farhollow {
namespace {

// Both helpers take the member first, so the copy runs left to right here and right to left in
// Store. In a getter, calling Store by mistake would still compile and overwrite the light's own
// value.
template <class T>
int32_t CopyOut(const T& stored, T& out) {
    out = stored;
    return 0;
}

// T is deduced from both arguments, so the member and the value must have exactly the same type
// and no conversion can slip in.
template <class T>
int32_t Store(T& stored, const T& value) {
    stored = value;
    return 0;
}

}  // namespace

// The kind is fixed here by the derived constructor; no setter changes it afterwards.
Light::Light(LightType type) : type_(type) {}
Light::~Light() = default;

// These bodies are reached when a kind does not override the accessor: GetRange on a
// DirectionalLight ends here. As an int32_t the result is -2147467263, so a test for a negative
// value detects it as well as a comparison with 0.
int32_t Light::GetPosition(XMath::Vector3&) { return kLightNotImplemented; }
int32_t Light::SetPosition(const XMath::Vector3&) { return kLightNotImplemented; }
int32_t Light::GetDirection(XMath::Vector3&) { return kLightNotImplemented; }
int32_t Light::SetDirection(const XMath::Vector3&) { return kLightNotImplemented; }
int32_t Light::GetRange(float&) { return kLightNotImplemented; }
int32_t Light::SetRange(float) { return kLightNotImplemented; }
int32_t Light::GetDiffuseColor(XMath::Color&) { return kLightNotImplemented; }
int32_t Light::SetDiffuseColor(const XMath::Color&) { return kLightNotImplemented; }
// Of the four kinds below, only HemisphereLight replaces this pair.
int32_t Light::GetGroundColor(XMath::Color&) { return kLightNotImplemented; }
int32_t Light::SetGroundColor(const XMath::Color&) { return kLightNotImplemented; }
int32_t Light::GetSpecularColor(XMath::Color&) { return kLightNotImplemented; }
int32_t Light::SetSpecularColor(const XMath::Color&) { return kLightNotImplemented; }
int32_t Light::GetAttenuation(float&) { return kLightNotImplemented; }
int32_t Light::SetAttenuation(float) { return kLightNotImplemented; }

// The alpha starts at 1 although the colour is black, so a caller that changes only the colour
// should read the value first and store all four components.
AmbientLight::AmbientLight() : Light(LightType_Ambient), diffuseColor_{0, 0, 0, 1} {}
AmbientLight::~AmbientLight() = default;
int32_t AmbientLight::GetDiffuseColor(XMath::Color& c) { return CopyOut(diffuseColor_, c); }
int32_t AmbientLight::SetDiffuseColor(const XMath::Color& c) { return Store(diffuseColor_, c); }

// Vector3 and Color have no default member values, so a field left out of this list would hold an
// indeterminate value.
DirectionalLight::DirectionalLight()
    : Light(LightType_Directional),
      direction_{0, -1, 0},
      diffuseColor_{1, 1, 1, 1},
      specularColor_{0, 0, 0, 0} {}
DirectionalLight::~DirectionalLight() = default;
int32_t DirectionalLight::GetDirection(XMath::Vector3& d) { return CopyOut(direction_, d); }
// A direction of (0, -2, 0) reads back as (0, -2, 0); code that needs unit length must normalise
// it itself.
int32_t DirectionalLight::SetDirection(const XMath::Vector3& d) { return Store(direction_, d); }
int32_t DirectionalLight::GetDiffuseColor(XMath::Color& c) { return CopyOut(diffuseColor_, c); }
int32_t DirectionalLight::SetDiffuseColor(const XMath::Color& c) { return Store(diffuseColor_, c); }
int32_t DirectionalLight::GetSpecularColor(XMath::Color& c) { return CopyOut(specularColor_, c); }
int32_t DirectionalLight::SetSpecularColor(const XMath::Color& c) {
    return Store(specularColor_, c);
}

// The list follows the declaration order in the header, which is the order of initialisation
// whatever is written here.
PointLight::PointLight()
    : Light(LightType_Point),
      position_{0, 0, 0},
      range_(0),
      attenuation_(0),
      diffuseColor_{0, 0, 0, 1},
      specularColor_{0, 0, 0, 1} {}
PointLight::~PointLight() = default;
int32_t PointLight::GetPosition(XMath::Vector3& p) { return CopyOut(position_, p); }
int32_t PointLight::SetPosition(const XMath::Vector3& p) { return Store(position_, p); }
int32_t PointLight::GetRange(float& r) { return CopyOut(range_, r); }
// Range and attenuation are stored independently: setting one neither adjusts the other nor
// activates the light.
int32_t PointLight::SetRange(float r) { return Store(range_, r); }
int32_t PointLight::GetDiffuseColor(XMath::Color& c) { return CopyOut(diffuseColor_, c); }
int32_t PointLight::SetDiffuseColor(const XMath::Color& c) { return Store(diffuseColor_, c); }
int32_t PointLight::GetSpecularColor(XMath::Color& c) { return CopyOut(specularColor_, c); }
int32_t PointLight::SetSpecularColor(const XMath::Color& c) { return Store(specularColor_, c); }
int32_t PointLight::GetAttenuation(float& a) { return CopyOut(attenuation_, a); }
int32_t PointLight::SetAttenuation(float a) { return Store(attenuation_, a); }

// Direction and diffuse start as in DirectionalLight; the ground colour is separate state, and
// changing the diffuse colour leaves it alone.
HemisphereLight::HemisphereLight()
    : Light(LightType_Hemisphere),
      direction_{0, -1, 0},
      diffuseColor_{1, 1, 1, 1},
      groundColor_{0, 0, 0, 1},
      specularColor_{0, 0, 0, 0} {}
HemisphereLight::~HemisphereLight() = default;
int32_t HemisphereLight::GetDirection(XMath::Vector3& d) { return CopyOut(direction_, d); }
int32_t HemisphereLight::SetDirection(const XMath::Vector3& d) { return Store(direction_, d); }
int32_t HemisphereLight::GetDiffuseColor(XMath::Color& c) { return CopyOut(diffuseColor_, c); }
int32_t HemisphereLight::SetDiffuseColor(const XMath::Color& c) { return Store(diffuseColor_, c); }
int32_t HemisphereLight::GetGroundColor(XMath::Color& c) { return CopyOut(groundColor_, c); }
int32_t HemisphereLight::SetGroundColor(const XMath::Color& c) { return Store(groundColor_, c); }
int32_t HemisphereLight::GetSpecularColor(XMath::Color& c) { return CopyOut(specularColor_, c); }
int32_t HemisphereLight::SetSpecularColor(const XMath::Color& c) {
    return Store(specularColor_, c);
}

}  // namespace Farhollow
