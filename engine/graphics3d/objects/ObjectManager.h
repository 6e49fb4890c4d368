// The model object manager: the one door to every model object. It decides from a file which
// kind of model it describes, creates, loads, copies and closes models, and forwards the game's
// per-model operations, answering a fixed value for a bad handle (null, stale, out of range).
//
// The manager owns every model it created until CloseMObj or Release. Failures to open or copy
// give the null handle and leave nothing behind. Only the engine core creates the manager.
// Single-threaded (the game's window thread).
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/Handle.h"
#include "engine/graphics3d/objects/ModelObject.h"
#include "engine/graphics3d/render/RenderQueue.h"

class Camera;

namespace Farhollow {

class CMScene;
class ModelCollider;
struct CoreRecord;
struct ObjectManagerRecord;

// The kind a path describes: 0 scene file or mesh model description, 1 billboard description,
// 2 particle description, 4 a ".x" file (refused unopened), 5 anything else. Never throws.
TESSARINE_API int ProbeModelKind(const char* path);

class TESSARINE_API CMObjMgr {
  public:
    // A new model loaded from path; null handle on any failure.
    Handle<tagModel> OpenMObj(const char* path);
    // A new empty mesh model.
    Handle<tagModel> CreateMObj();
    // A new model copied from a loaded one; null handle for a bad handle or a failed copy.
    Handle<tagModel> CopyMObj(Handle<tagModel> h);
    // 0; -1 for a bad handle.
    int CloseMObj(Handle<tagModel> h);
    // Destroys every model; every handle issued before is bad afterwards. 0.
    int Release();

    // Forwarding: -1 (or the value named) for a bad handle, else 0 or the model's result.
    int Render(Handle<tagModel> h, int level, const Camera& camera, RenderPriority priority,
               RenderOperationFlag flag);
    bool IsShow(Handle<tagModel> h);
    int GetBoundaryBox(Handle<tagModel> h, XMath::Box& out);
    int GetBoundarySphere(Handle<tagModel> h, XMath::Sphere& out);
    int ComputeBoundary(Handle<tagModel> h);
    int SetWorldMatrix(Handle<tagModel> h, const XMath::Matrix& matrix);
    int SetWorldTransform(Handle<tagModel> h, const XMath::Vector3& position,
                          const XMath::Vector3& rotation, const XMath::Vector3& scale);
    int GetWorldMatrix(Handle<tagModel> h, XMath::Matrix& out);
    // 0xFFFFFFFF for a bad handle.
    unsigned long GetFrameIndex(Handle<tagModel> h, const char* name);
    unsigned long GetParentFrameIndex(Handle<tagModel> h, unsigned long frame);
    unsigned long GetFrameWorldMatrix(Handle<tagModel> h, unsigned long frame, XMath::Matrix& out);
    unsigned long GetFrameLocalMatrix(Handle<tagModel> h, unsigned long frame, XMath::Matrix& out);
    unsigned long SetFrameLocalMatrix(Handle<tagModel> h, unsigned long frame,
                                      const XMath::Matrix& matrix);
    void ResetFrameLocalMatrix(Handle<tagModel> h);
    int SetEffect(Handle<tagModel> h, ModelEffectType type, float duration);
    int SetColor(Handle<tagModel> h, XMath::Color& color);
    int GetColor(Handle<tagModel> h, XMath::Color& color);
    int SetTimeScale(Handle<tagModel> h, unsigned long animation, float scale);
    int SetAnimation(Handle<tagModel> h, unsigned long animation, ModelAnimation mode, float value);
    unsigned long GetAnimationIndex(Handle<tagModel> h, const char* name);
    int CheckLevel(Handle<tagModel> h, float lodMetric, float distance, int level);
    int GetMaxLevel(Handle<tagModel> h);
    int UpdateMotion(Handle<tagModel> h, float elapsed);
    int UpdateEffect(Handle<tagModel> h, float elapsed);
    int Update(Handle<tagModel> h);
    // false for a bad handle.
    bool IntersectBox(Handle<tagModel> h, const XMath::Line& line);
    bool IntersectSphere(Handle<tagModel> h, const XMath::Line& line);
    bool IntersectDetail(Handle<tagModel> h, int level, const XMath::Line& line,
                         unsigned long* face, float* u, float* v, float* t);
    bool IntersectCollision(Handle<tagModel> h, const XMath::Line& line, float* t);
    int PlaneDistance(Handle<tagModel> h, const XMath::PlaneNormal& plane, float* distance);
    int GetFogParam(Handle<tagModel> h, FogParam& out);
    int SetFogParam(Handle<tagModel> h, const FogParam& fog);

  protected:
    friend class Core;
    friend struct CoreRecord;
    friend class CMScene;
    friend class ModelCollider;
    explicit CMObjMgr(CDCMgr& drawContainers);
    ~CMObjMgr();
    CMObjMgr(const CMObjMgr&) = delete;
    CMObjMgr& operator=(const CMObjMgr&) = delete;

    // *out = the model, 0; or *out = null, -1 for a bad handle.
    int GetMObjPtr(Handle<tagModel> h, CMObj** out);

  private:
    CMObj* Resolve(Handle<tagModel> h);
    Handle<tagModel> Adopt(CMObj* model);

    ObjectManagerRecord* record_;
};

}  // namespace Farhollow
