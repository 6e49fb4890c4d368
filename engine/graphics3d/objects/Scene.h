// A scene: a named set of models (by handle) rendered together for a camera. For each camera it
// culls the models against the frustum, lets each choose its level of detail (kept per camera
// name), fades them by their fog distances, and has the visible ones queue their draws. A
// backdrop scene is seen from the origin with the camera's rotation only and drawn first.
//
// Models belong to the object manager: a scene holds handles only, and a handle whose model was
// closed stays in the set and is skipped. Only the engine core creates and destroys scenes.
// Single-threaded (the game's window thread).
#pragma once

#include <string>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/models/Handle.h"

class Camera;

namespace Farhollow {

class Core;
struct CoreRecord;
struct SceneRecord;

class TESSARINE_API CMScene {
  public:
    // -1 for a null handle; else the handle joins the set (once) and, when it resolves, the
    // model's fog switch becomes `fog`. 0 also for a handle that does not resolve.
    int AddObj(Handle<tagModel> model, bool fog);
    // 0 whether or not the handle was in the set; its levels stay.
    int RemoveObj(Handle<tagModel> model);
    // Queues the visible models for the camera. Always 0.
    int Render(Camera& camera);
    int FogEnable(bool enable);
    // -1 when the handle is not in the set or does not resolve; null pointers keep a distance.
    int SetFogParam(Handle<tagModel> model, bool enable, const float* near, const float* farBegin,
                    const float* farEnd);
    // Kept; rendering does not consult it.
    void EnableCollisionRender(bool enable);
    void EntitiesLog();
    void SetAsBackdrop(bool backdrop);
    bool IsBackdrop() const;
    const std::string& GetName() const;
    // The model's level in the named level set (an empty name: the first set in name order
    // that has it); -1 when there is none.
    int GetLevel(Handle<tagModel> model, const std::string& levelSet) const;
    void SetLevel(Handle<tagModel> model, int level, const std::string& levelSet);

  protected:
    friend class Core;
    friend struct CoreRecord;
    explicit CMScene(const std::string& name);
    ~CMScene();
    CMScene(const CMScene&) = delete;
    CMScene& operator=(const CMScene&) = delete;

  private:
    SceneRecord* record_;
};

}  // namespace Farhollow
