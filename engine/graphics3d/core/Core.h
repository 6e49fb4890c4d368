// The engine core: the one object through which the game reaches the 3D engine. It owns the
// render device, the texture manager, the model-object manager and the draw-container manager,
// and keeps the scenes, cameras and lights the game creates by name (ordered byte-wise, case-sensitive). Render targets it creates
// are owned by the caller, who returns them with DestroyRenderTarget before the core goes.
//
// Exactly one core exists at a time; the rest of the library finds it through the singleton and
// asks it for cameras and lights by name. Used from the game's window thread only; no locks.
// Allocation failures raise std::bad_alloc.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Iterators.h"
#include "engine/graphics3d/core/Light.h"
#include "platform/d3d9/d3d9.h"

class Camera;

namespace Farhollow {

class CMTexMgr;
class CDCMgr;
class CMObjMgr;
class CMScene;
class RenderDevice;
class RenderTarget;
struct CoreRecord;

template <class T>
class Singleton {
  public:
    // No check: calling these without a live core is the caller's error.
    static T& getSingleton() { return *ms_Singleton; }
    static T* getSingletonPtr() { return ms_Singleton; }

  protected:
    Singleton() { ms_Singleton = static_cast<T*>(this); }
    ~Singleton() { ms_Singleton = nullptr; }
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static T* ms_Singleton;
};

class Core;
template <>
TESSARINE_API Core* Singleton<Core>::ms_Singleton;

class TESSARINE_API Core : public Singleton<Core> {
  public:
    using SceneMap = std::map<std::string, CMScene*>;
    using CameraMap = std::map<std::string, Camera*>;
    using LightMap = std::map<std::string, Light*>;

    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Hands the device and the render configuration's name to the render device, which keeps
    // its own failure state. Always 0.
    int Initialize(IDirect3DDevice9* device, const std::string& configurationName);

    RenderDevice& GetRenderDevice() const;
    CMTexMgr& GetTextureManager() const;
    CMObjMgr& GetObjectManager() const;
    CDCMgr& GetDrawContainerManager() const;

    // An existing name returns its scene unchanged.
    CMScene* CreateScene(const std::string& name);
    CMScene* GetScene(const std::string& name) const;
    // The models of the scene stay; an unknown name does nothing.
    void DestroyScene(const std::string& name);
    MapIterator<SceneMap> GetScenes();

    // An existing name returns its camera unchanged (the priority is ignored). A new camera is
    // registered with the render device, which draws cameras in ascending priority.
    Camera* CreateCamera(const std::string& name, unsigned long priority);
    Camera* GetCamera(const std::string& name) const;
    // Unregisters and deletes; an unknown name does nothing. The camera's render target stays.
    void DestroyCamera(const std::string& name);
    // A camera keeps the priority it was created with.
    void SetCameraPriority(const std::string& name, unsigned long priority);
    MapIterator<CameraMap> GetCameras();

    // An existing name returns its light whatever its type; a type outside 0..3 makes nothing
    // and returns null.
    Light* CreateLight(const std::string& name, LightType type);
    Light* GetLight(const std::string& name) const;
    void DestroyLight(const std::string& name);
    MapIterator<LightMap> GetLights();
    // type must be 0..3.
    MapIterator<LightMap> GetLights(LightType type);
    unsigned long GetNumLights(LightType type) const;

    // Owned by the caller; each registers itself with the render device for device loss and
    // holds a reference on every non-null surface or texture.
    RenderTarget* CreateRenderTarget_Surface(IDirect3DSurface9* color, IDirect3DSurface9* depth);
    RenderTarget* CreateRenderTarget_TextureCube(IDirect3DCubeTexture9* cube,
                                                 IDirect3DSurface9* depth);
    // Null is ignored.
    void DestroyRenderTarget(RenderTarget* target);

    // Forwarded to the render device; SetOptionParameter never fixes a value.
    VectorIterator<std::vector<std::string>> GetValidParameters(const std::string& name);
    const std::string& GetCurrentParameter(const std::string& name) const;
    long SetOptionParameter(const std::string& name, const std::string& value);
    long ApplyOptions();

  private:
    CoreRecord* record_;
};

}  // namespace Farhollow
