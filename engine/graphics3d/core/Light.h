// Lights: ambient, directional, point and hemisphere, behind one set of virtual accessors.
//
// Every accessor returns 0 when the kind has the property (a Get copies the stored value out, a
// Set stores the value unchanged: no normalisation, no clamping) and E_NOTIMPL (0x80004001)
// otherwise, leaving its argument untouched: that is how callers tell which properties a light
// has. Lights are created and destroyed only by the engine core.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"

namespace Farhollow {

enum LightType : int32_t {
    LightType_Ambient = 0,
    LightType_Directional = 1,
    LightType_Point = 2,
    LightType_Hemisphere = 3,
};

constexpr int32_t kLightNotImplemented = static_cast<int32_t>(0x80004001u);  // E_NOTIMPL

class TESSARINE_API Light {
  public:
    LightType GetType() const { return type_; }
    bool IsActive() const { return active_; }
    void Activate(bool active) { active_ = active; }

    virtual int32_t GetPosition(XMath::Vector3& position);
    virtual int32_t SetPosition(const XMath::Vector3& position);
    virtual int32_t GetDirection(XMath::Vector3& direction);
    virtual int32_t SetDirection(const XMath::Vector3& direction);
    virtual int32_t GetRange(float& range);
    virtual int32_t SetRange(float range);
    virtual int32_t GetDiffuseColor(XMath::Color& color);
    virtual int32_t SetDiffuseColor(const XMath::Color& color);
    virtual int32_t GetGroundColor(XMath::Color& color);
    virtual int32_t SetGroundColor(const XMath::Color& color);
    virtual int32_t GetSpecularColor(XMath::Color& color);
    virtual int32_t SetSpecularColor(const XMath::Color& color);
    virtual int32_t GetAttenuation(float& attenuation);
    virtual int32_t SetAttenuation(float attenuation);

  protected:
    explicit Light(LightType type);
    virtual ~Light();

  private:
    LightType type_;
    bool active_ = false;  // lights are created inactive
};

// The ambient colour is the diffuse colour; default (0, 0, 0, 1).
class TESSARINE_API AmbientLight : public Light {
  public:
    AmbientLight();
    ~AmbientLight() override;
    int32_t GetDiffuseColor(XMath::Color& color) override;
    int32_t SetDiffuseColor(const XMath::Color& color) override;

  private:
    XMath::Color diffuseColor_;
};

// Defaults: direction (0, -1, 0), diffuse (1, 1, 1, 1), specular (0, 0, 0, 0).
class TESSARINE_API DirectionalLight : public Light {
  public:
    DirectionalLight();
    ~DirectionalLight() override;
    int32_t GetDirection(XMath::Vector3& direction) override;
    int32_t SetDirection(const XMath::Vector3& direction) override;
    int32_t GetDiffuseColor(XMath::Color& color) override;
    int32_t SetDiffuseColor(const XMath::Color& color) override;
    int32_t GetSpecularColor(XMath::Color& color) override;
    int32_t SetSpecularColor(const XMath::Color& color) override;

  private:
    XMath::Vector3 direction_;
    XMath::Color diffuseColor_;
    XMath::Color specularColor_;
};

// Defaults: position (0, 0, 0), range 0, attenuation 0, diffuse (0, 0, 0, 1),
// specular (0, 0, 0, 1).
class TESSARINE_API PointLight : public Light {
  public:
    PointLight();
    ~PointLight() override;
    int32_t GetPosition(XMath::Vector3& position) override;
    int32_t SetPosition(const XMath::Vector3& position) override;
    int32_t GetRange(float& range) override;
    int32_t SetRange(float range) override;
    int32_t GetDiffuseColor(XMath::Color& color) override;
    int32_t SetDiffuseColor(const XMath::Color& color) override;
    int32_t GetSpecularColor(XMath::Color& color) override;
    int32_t SetSpecularColor(const XMath::Color& color) override;
    int32_t GetAttenuation(float& attenuation) override;
    int32_t SetAttenuation(float attenuation) override;

  private:
    XMath::Vector3 position_;
    float range_;
    float attenuation_;
    XMath::Color diffuseColor_;
    XMath::Color specularColor_;
};

// Defaults: direction (0, -1, 0), diffuse (1, 1, 1, 1), ground (0, 0, 0, 1),
// specular (0, 0, 0, 0).
class TESSARINE_API HemisphereLight : public Light {
  public:
    HemisphereLight();
    ~HemisphereLight() override;
    int32_t GetDirection(XMath::Vector3& direction) override;
    int32_t SetDirection(const XMath::Vector3& direction) override;
    int32_t GetDiffuseColor(XMath::Color& color) override;
    int32_t SetDiffuseColor(const XMath::Color& color) override;
    int32_t GetGroundColor(XMath::Color& color) override;
    int32_t SetGroundColor(const XMath::Color& color) override;
    int32_t GetSpecularColor(XMath::Color& color) override;
    int32_t SetSpecularColor(const XMath::Color& color) override;

  private:
    XMath::Vector3 direction_;
    XMath::Color diffuseColor_;
    XMath::Color groundColor_;
    XMath::Color specularColor_;
};

}  // namespace Farhollow
