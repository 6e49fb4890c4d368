// The engine core's record: the managers it owns and the named cameras and lights, and the
// lookup through which the render device and materials find them.
#include "engine/graphics3d/core/Core.h"

#include <iterator>

#include "engine/graphics3d/core/Camera.h"
#include "engine/graphics3d/core/EngineServices.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/objects/ObjectManager.h"
#include "engine/graphics3d/objects/Scene.h"
#include "engine/graphics3d/render/RenderDevice.h"
#include "engine/graphics3d/render/RenderTarget.h"
#include "engine/graphics3d/render/TextureManager.h"

namespace Farhollow {

// The Singleton base sets this before the Core constructor makes its record, so code run while the
// record is built already finds the core, but with record_ not yet set.
template <>
Core* Singleton<Core>::ms_Singleton = nullptr;

namespace {

// Deletes the light as the concrete class its type names, the mirror of the switch in CreateLight.
// A new light type needs a case in both, or its lights are never freed.
void DeleteLight(Light* light) {
    switch (light->GetType()) {
        case LightType_Ambient: delete static_cast<AmbientLight*>(light); break;
        case LightType_Directional: delete static_cast<DirectionalLight*>(light); break;
        case LightType_Point: delete static_cast<PointLight*>(light); break;
        case LightType_Hemisphere: delete static_cast<HemisphereLight*>(light); break;
    }
}

}  // namespace

// Holds all the core's state and serves as the SceneLookup handed to the rest of the library.
// Member order matters: the texture manager keeps the device's address, so the device is built
// before it and destroyed after it.
struct CoreRecord final : SceneLookup {
    RenderDevice renderDevice;
    CMTexMgr textureManager{&renderDevice};
    // Models draw through the draw containers, which are made next; nothing is drawn before.
    CMObjMgr objectManager{drawContainerManager};
    // Declared after objectManager, so it is destroyed before it; the order in which models and
    // containers let go is therefore set by hand in the Core destructor.
    CDCMgr drawContainerManager;
    Core::SceneMap scenes;
    Core::CameraMap cameras;
    Core::LightMap lights;
    // Second index over the same lights, one map for each type; the pointers are shared with the
    // map above, which is the one used for deleting. Each light must be entered in and removed
    // from both.
    Core::LightMap lightsByType[4];

    Camera* FindCamera(const std::string& name) override {
        auto found = cameras.find(name);
        return found == cameras.end() ? nullptr : found->second;
    }
    // The range test comes before the array access, so an unknown type counts as having no lights.
    uint32_t GetLightCount(LightType type) override {
        return type >= 0 && type < 4 ? static_cast<uint32_t>(lightsByType[type].size()) : 0;
    }
    // The count check covers a bad type as well as a bad index. With point lights "a" and "b",
    // index 1 gives "b" and index 2 gives null. The map is walked from its start, so the cost
    // grows with the index.
    Light* GetLight(LightType type, uint32_t index) override {
        if (GetLightCount(type) <= index) return nullptr;
        return std::next(lightsByType[type].begin(), index)->second;
    }
};

Core::Core() : record_(new CoreRecord) {
    // Needs the finished record, since it publishes addresses inside it; these hold until the
    // destructor withdraws them.
    SetEngineServices({&record_->renderDevice, &record_->textureManager, record_});
}

Core::~Core() {
    CoreRecord& r = *record_;
    // The environment map's camera owns no target; the render device made it and it goes here.
    if (Camera* environment = r.FindCamera("EnvironmentMap")) {
        // Read before the camera is destroyed, because the pointer lives in the camera's record.
        // DestroyCamera also takes the camera out of the map, so the loop below does not delete it
        // again.
        RenderTarget* target = environment->GetRenderTarget();
        DestroyCamera("EnvironmentMap");
        delete target;
    }
    for (auto& [name, scene] : r.scenes) delete scene;
    // The render device's tear-down below drops every camera's queues at once.
    for (auto& [name, camera] : r.cameras) delete camera;
    // Goes through the name map alone; deleting through lightsByType too would free each light
    // twice.
    for (auto& [name, light] : r.lights) DeleteLight(light);
    // The maps still hold deleted pointers at this point. Emptying them before the managers are
    // released means a lookup made during the release finds nothing instead of a dead object.
    r.scenes.clear();
    r.cameras.clear();
    r.lights.clear();
    for (auto& byType : r.lightsByType) byType.clear();
    // Models hold draw containers: they go first.
    r.objectManager.Release();
    r.drawContainerManager.Release();
    r.textureManager.Release();
    // Clears the services only if they are still this core's, so a set installed by someone else
    // in the meantime survives.
    if (GetEngineServices().scene == record_) SetEngineServices({});
    // The render device's tear-down must not find this half-destroyed core.
    ms_Singleton = nullptr;
    delete record_;
}

int Core::Initialize(IDirect3DDevice9* device, const std::string& configurationName) {
    record_->renderDevice.Initialize(device, configurationName);
    return 0;
}

RenderDevice& Core::GetRenderDevice() const { return record_->renderDevice; }
CMTexMgr& Core::GetTextureManager() const { return record_->textureManager; }
CMObjMgr& Core::GetObjectManager() const { return record_->objectManager; }
CDCMgr& Core::GetDrawContainerManager() const { return record_->drawContainerManager; }

// The map owns the scene from here on; it is freed by DestroyScene or with the core.
CMScene* Core::CreateScene(const std::string& name) {
    auto found = record_->scenes.find(name);
    if (found != record_->scenes.end()) return found->second;
    CMScene* scene = new CMScene(name);
    record_->scenes[name] = scene;
    return scene;
}

CMScene* Core::GetScene(const std::string& name) const {
    auto found = record_->scenes.find(name);
    return found == record_->scenes.end() ? nullptr : found->second;
}

// The entry is removed before the scene is deleted, so a lookup by name from the scene's
// destructor would no longer find it.
void Core::DestroyScene(const std::string& name) {
    auto found = record_->scenes.find(name);
    if (found == record_->scenes.end()) return;
    CMScene* scene = found->second;
    record_->scenes.erase(found);
    delete scene;
}

// Covers the live map, not a copy. Erasing from a std::map invalidates only the iterators to the
// erased entry, so a caller must not destroy the scene its iterator stands on.
MapIterator<Core::SceneMap> Core::GetScenes() {
    return {record_->scenes.begin(), record_->scenes.end()};
}

// The camera enters the map before the render device is told of it, so a lookup by name during
// AddCamera already succeeds.
Camera* Core::CreateCamera(const std::string& name, unsigned long priority) {
    auto found = record_->cameras.find(name);
    if (found != record_->cameras.end()) return found->second;
    Camera* camera = new Camera(name);
    record_->cameras[name] = camera;
    record_->renderDevice.AddCamera(*camera, priority);
    return camera;
}

Camera* Core::GetCamera(const std::string& name) const { return record_->FindCamera(name); }

void Core::DestroyCamera(const std::string& name) {
    auto found = record_->cameras.find(name);
    if (found == record_->cameras.end()) return;
    Camera* camera = found->second;
    // The device must drop the camera while it is still alive; only then do the map entry and the
    // object go.
    record_->renderDevice.DeleteCamera(*camera);
    record_->cameras.erase(found);
    delete camera;
}

void Core::SetCameraPriority(const std::string&, unsigned long) {}

MapIterator<Core::CameraMap> Core::GetCameras() {
    return {record_->cameras.begin(), record_->cameras.end()};
}

// The name is looked up before the type is considered, so the result can be of another type than
// asked for; check GetType before casting it.
Light* Core::CreateLight(const std::string& name, LightType type) {
    auto found = record_->lights.find(name);
    if (found != record_->lights.end()) return found->second;
    Light* light = nullptr;
    switch (type) {
        case LightType_Ambient: light = new AmbientLight; break;
        case LightType_Directional: light = new DirectionalLight; break;
        case LightType_Point: light = new PointLight; break;
        case LightType_Hemisphere: light = new HemisphereLight; break;
        // Returning here leaves both maps untouched and keeps a bad type from indexing
        // lightsByType below.
        default: return nullptr;
    }
    record_->lightsByType[type][name] = light;
    record_->lights[name] = light;
    return light;
}

Light* Core::GetLight(const std::string& name) const {
    auto found = record_->lights.find(name);
    return found == record_->lights.end() ? nullptr : found->second;
}

void Core::DestroyLight(const std::string& name) {
    auto found = record_->lights.find(name);
    if (found == record_->lights.end()) return;
    Light* light = found->second;
    // The type has to be read while the light exists, and this entry must go too, or GetLight by
    // type would hand the renderer a deleted light.
    record_->lightsByType[light->GetType()].erase(name);
    record_->lights.erase(found);
    DeleteLight(light);
}

MapIterator<Core::LightMap> Core::GetLights() {
    return {record_->lights.begin(), record_->lights.end()};
}

MapIterator<Core::LightMap> Core::GetLights(LightType type) {
    return {record_->lightsByType[type].begin(), record_->lightsByType[type].end()};
}

unsigned long Core::GetNumLights(LightType type) const {
    return static_cast<unsigned long>(record_->lightsByType[type].size());
}

RenderTarget* Core::CreateRenderTarget_Surface(IDirect3DSurface9* color, IDirect3DSurface9* depth) {
    auto* target = new SurfaceRenderTarget(&record_->renderDevice);
    target->SetSurfaces(color, depth);
    return target;
}

RenderTarget* Core::CreateRenderTarget_TextureCube(IDirect3DCubeTexture9* cube,
                                                   IDirect3DSurface9* depth) {
    auto* target = new CubeTextureRenderTarget(&record_->renderDevice);
    target->SetCubeTexture(cube, depth);
    return target;
}

void Core::DestroyRenderTarget(RenderTarget* target) { delete target; }

VectorIterator<std::vector<std::string>> Core::GetValidParameters(const std::string& name) {
    return record_->renderDevice.GetValidParameters(name);
}

const std::string& Core::GetCurrentParameter(const std::string& name) const {
    return record_->renderDevice.GetCurrentParameter(name);
}

long Core::SetOptionParameter(const std::string& name, const std::string& value) {
    return record_->renderDevice.SetOptionParameter(name, value, false);
}

long Core::ApplyOptions() { return record_->renderDevice.ApplyOptions(); }

}  // namespace Farhollow
