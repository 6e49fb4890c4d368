// What the engine core offers to the parts of the library that are not handed it explicitly:
// the render device, the texture manager, and a narrow lookup of cameras by name and of lights by
// kind. The core installs it when it starts and clears it when it ends; tests install their own.
#pragma once

#include <cstdint>
#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Light.h"

class Camera;

namespace Farhollow {

class RenderDevice;
class CMTexMgr;

// The core's cameras and lights as rendering sees them.
class TESSARINE_API SceneLookup {
  public:
    // Null when no camera has that name.
    virtual Camera* FindCamera(const std::string& name) = 0;
    // The lights of one kind in name order; index below GetLightCount.
    virtual uint32_t GetLightCount(LightType type) = 0;
    virtual Light* GetLight(LightType type, uint32_t index) = 0;

  protected:
    ~SceneLookup() = default;
};

struct EngineServices {
    RenderDevice* renderDevice = nullptr;
    CMTexMgr* textureManager = nullptr;
    SceneLookup* scene = nullptr;
};

// Not owned; a copy is kept. Materials load through these, and the render device asks the scene.
TESSARINE_API void SetEngineServices(const EngineServices& services);
TESSARINE_API const EngineServices& GetEngineServices();

}  // namespace Farhollow
