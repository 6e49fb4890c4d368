// The base of every model object: scene-file mesh models (kind 0), billboards (kind 1) and
// particle models (kind 2). The base carries what the kinds share (world matrix, bounds,
// colour, fades, fog distances, visibility) and answers every operation a kind does not
// support with its failure value: E_NOTIMPL (0x80004001), 0xFFFFFFFF, -1, false or nothing.
//
// Ownership: the model object manager creates a model with the draw container manager it draws
// through (not owned; it outlives the model), sets `kind` and `owner`, calls Load, and at the
// end calls Release and destroys it. Load returns a negative code when the file cannot be read;
// the manager then destroys the object. The game never holds a model pointer, only a handle.
// Single-threaded: the game's thread drives every model.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"
#include "engine/graphics3d/core/Geometry.h"
#include "engine/graphics3d/models/DrawContainer.h"
#include "engine/graphics3d/render/RenderQueue.h"

class Camera;

namespace Farhollow {

class CMObjMgr;

// Distance fading and culling of one model: the scene fades it out between farBegin and farEnd
// and in from the near plane over `near`; the kinds' CheckLevel culls beyond farEnd.
struct FogParam {
    float near;
    float farBegin;
    float farEnd;
    bool enable;
};

enum ModelEffectType : int32_t {
    Effect_None = 0,
    Effect_Stop = 1,
    Effect_FadeIn = 2,
    Effect_FadeOut = 3,
    Effect_Show = 4,
    Effect_Hide = 5,
};

enum ModelAnimation : int32_t {
    Animation_Play = 0,
    Animation_Pause = 1,
    Animation_Rewind = 2,
};

enum ModelKind : int32_t { ModelKind_Scene = 0, ModelKind_Billboard = 1, ModelKind_Particle = 2 };

constexpr long kModelNotImplemented = static_cast<long>(static_cast<int32_t>(0x80004001u));
constexpr long kModelFail = static_cast<long>(static_cast<int32_t>(0x80004005u));
constexpr unsigned long kNoIndex = 0xFFFFFFFFu;
// flags: bit 16 hides the model; bit 17 is set at construction and by copies and means nothing.
constexpr uint32_t kModelHidden = 0x10000u;
constexpr uint32_t kModelCreated = 0x20000u;

class TESSARINE_API CMObj : public RenderObject {
  public:
    virtual ~CMObj();
    virtual long Release() = 0;
    // Negative on failure.
    virtual long Load(const char* path) = 0;
    // Queues the model's draws for `level` (as CheckLevel chose it).
    virtual long Render(int level, const Camera& camera, RenderPriority priority,
                        RenderOperationFlag flag) = 0;
    virtual long CheckDetailParts(int unused);
    virtual void SetWorldMatrix(const XMath::Matrix& matrix);
    // worldMatrix = yaw-pitch-roll rotation (yaw = rotation.y, pitch = .x, roll = .z, radians)
    // x scaling, then its translation row becomes `position`.
    virtual void SetWorldTransform(const XMath::Vector3& position, const XMath::Vector3& rotation,
                                   const XMath::Vector3& scale);
    virtual unsigned long GetFrameIndex(const char* name);
    virtual unsigned long GetParentFrameIndex(unsigned long frame);
    virtual unsigned long GetFrameWorldMatrix(unsigned long frame, XMath::Matrix& out);
    virtual unsigned long GetFrameLocalMatrix(unsigned long frame, XMath::Matrix& out);
    virtual unsigned long SetFrameLocalMatrix(unsigned long frame, const XMath::Matrix& matrix);
    virtual void ResetFrameLocalMatrix();
    virtual long SetEffect(ModelEffectType type, float duration);
    // Never called; keeps the order of the operations that follow.
    virtual long Unused14(uint32_t);
    virtual long UpdateEffect(float elapsed);
    virtual long SetAnimationTime(unsigned long animation, float time);
    virtual long UpdateAnimation(unsigned long animation, float elapsed);
    virtual long SetTimeScale(unsigned long animation, float scale);
    virtual long SetAnimation(unsigned long animation, ModelAnimation mode, float value);
    virtual unsigned long GetAnimationIndex(const char* name);
    virtual void UpdateMotion(float elapsed);
    virtual void Update();
    // The level to draw, -1 for none. Base: 0.
    virtual int CheckLevel(float lodMetric, float distance, int level);
    virtual int GetMaxLevel();
    virtual bool HasDetailParts();
    // Whether the ray from the line's origin along its direction hits the bounds (in the space
    // ComputeBoundary used).
    virtual bool IntersectBox(const XMath::Line& line);
    virtual bool IntersectSphere(const XMath::Line& line);
    virtual bool IntersectDetail(int level, const XMath::Line& line, unsigned long* face, float* u,
                                 float* v, float* t);
    virtual bool IntersectCollision(const XMath::Line& line, float* t);
    virtual long PlaneDistance(const XMath::PlaneNormal& plane, float* distance);
    virtual long PlaneDistance2(const XMath::PlaneNormal& plane, float limit,
                                const XMath::Matrix& view, const XMath::Matrix& projection,
                                float* distance);
    virtual void ComputeBoundary() = 0;
    virtual long GetColor(XMath::Color& out);
    virtual long SetColor(const XMath::Color& color);
    virtual float GetDistanceAlpha();
    virtual long SetDistanceAlpha(float alpha);
    // Base: `color`. Kinds: colour with alpha x effectAlpha x distanceAlpha (FinalColorRule).
    virtual long GetFinalColor(XMath::Color& out);
    // hidden = not (alpha of GetFinalColor > 0).
    virtual void UpdateVisibility();
    // Base: false. Kinds: not hidden.
    virtual bool IsVisible();

    // What drawing asks of the object (RenderObject).
    XMath::Color GetFinalColor() const override;
    float GetBoundingRadius() const override { return boundingSphere.radius; }

    bool IsHidden() const { return (flags & kModelHidden) != 0; }
    void SetHidden(bool hidden) { flags = hidden ? (flags | kModelHidden) : (flags & ~kModelHidden); }
    CDCMgr& DrawContainers() const { return *drawContainers_; }

    int32_t kind = 0;
    CMObjMgr* owner = nullptr;
    uint32_t flags = kModelCreated;
    XMath::Matrix worldMatrix;
    XMath::Box boundingBox;
    XMath::Sphere boundingSphere;
    float effectTime = 0;
    float effectDuration = 0;
    ModelEffectType effectType = Effect_None;
    XMath::Color color = {1, 1, 1, 1};
    float effectAlpha = 1;
    float distanceAlpha = 1;
    FogParam fog;

  protected:
    explicit CMObj(CDCMgr& drawContainers);
    CMObj(const CMObj&) = delete;
    CMObj& operator=(const CMObj&) = delete;
    // The base part of a copy: kind, bounds and fog from `source`, flags 0x20000; the rest keeps
    // this object's defaults (a copy of a hidden model starts visible).
    void CopyBase(const CMObj& source);
    // The colour with alpha x effectAlpha x distanceAlpha: the rule every kind shares.
    XMath::Color FinalColorRule() const;
    // The fade effects. The scene-model variant (`sceneVariant`) clears hidden on Effect_Stop
    // and hides at the end of a fade-out; billboards and particle models keep the hidden flag on
    // Effect_Stop and end a fade-out at alpha 0 without hiding (UpdateVisibility hides them).
    // Both return 0.
    long ApplyEffect(ModelEffectType type, float duration, bool sceneVariant);
    long AdvanceEffect(float elapsed, bool sceneVariant);

  private:
    CDCMgr* drawContainers_;
};

}  // namespace Farhollow
