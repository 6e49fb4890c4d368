// The model object of kind 0: a hierarchical model read from a scene file (".scn"): a tree of
// named frames, keyframed animation sets that pose them, one list of mesh placements per detail
// level with the ranges that choose a level, and detail meshes used only for hit tests and
// plane distances.
//
// Results: 0 success, E_FAIL (0x80004005) failure; frame and animation lookups answer an index
// or 0xFFFFFFFF. A frame index is valid when it names a non-null entry of `frames`; an animation
// index when it is below the number of sets. Invalid indices change nothing: frame operations
// fall back to the model's world matrix (world) or the identity (local); animation operations
// answer E_FAIL. Null container handles in any list are skipped.
//
// Ownership: the model owns its frames and animation sets; every placement with a valid handle
// holds one reference to its draw container. Release gives the references back and frees the
// frames below the root and the sets; the destructor frees the rest (also after a failed load,
// which keeps what was read until the manager destroys the model).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics3d/objects/ModelObject.h"

class Frame;
class AnimationSet;

namespace Farhollow {

struct MeshPlacement {
    uint32_t frameIndex;  // into `frames`; 0xFFFFFFFF: the model's own world matrix
    Handle<tagDrawContainer> mesh;
};

// Level k is chosen while lower <= lodMetric <= upper.
struct LevelRange {
    float upper;
    float lower;
};

class TESSARINE_API CSceneModel : public CMObj {
  public:
    explicit CSceneModel(CDCMgr& drawContainers);
    ~CSceneModel() override;

    long Release() override;
    // E_FAIL when the last ".scn" of the path is its first character; else LoadSceneFile's
    // result (the file's magic decides).
    long Load(const char* path) override;
    // Hidden: 0, nothing drawn. A level outside the lists: E_FAIL.
    long Render(int level, const Camera& camera, RenderPriority priority,
                RenderOperationFlag flag) override;
    long CheckDetailParts(int unused) override;
    unsigned long GetFrameIndex(const char* name) override;
    unsigned long GetParentFrameIndex(unsigned long frame) override;
    unsigned long GetFrameWorldMatrix(unsigned long frame, XMath::Matrix& out) override;
    unsigned long GetFrameLocalMatrix(unsigned long frame, XMath::Matrix& out) override;
    unsigned long SetFrameLocalMatrix(unsigned long frame, const XMath::Matrix& matrix) override;
    void ResetFrameLocalMatrix() override;
    // Effect_Stop and Effect_Show clear hidden; a finished fade-out hides the model.
    long SetEffect(ModelEffectType type, float duration) override;
    long UpdateEffect(float elapsed) override;
    // Poses every track of the set at `time`, playing or not.
    long SetAnimationTime(unsigned long animation, float time) override;
    long UpdateAnimation(unsigned long animation, float elapsed) override;
    long SetTimeScale(unsigned long animation, float scale) override;
    // Play and Pause set the state; any other mode rewinds to 0 and keeps the state.
    long SetAnimation(unsigned long animation, ModelAnimation mode, float value) override;
    unsigned long GetAnimationIndex(const char* name) override;
    // Every set advances (paused sets do not move); frames' world matrices change in Update.
    void UpdateMotion(float elapsed) override;
    void Update() override;
    // -1 beyond fog.farEnd; 0 without levels or for a negative metric; -1 for a current level
    // past the ranges; the current level while its range holds the metric; else the first
    // range that does; else the last level.
    int CheckLevel(float lodMetric, float distance, int level) override;
    int GetMaxLevel() override;
    bool HasDetailParts() override;
    // The line is given to the containers as it is (no matrix applied).
    bool IntersectDetail(int level, const XMath::Line& line, unsigned long* face, float* u,
                         float* v, float* t) override;
    // Over the detail meshes; `t` (when not null) receives the closest hit's distance.
    bool IntersectCollision(const XMath::Line& line, float* t) override;
    long PlaneDistance(const XMath::PlaneNormal& plane, float* distance) override;
    long PlaneDistance2(const XMath::PlaneNormal& plane, float limit, const XMath::Matrix& view,
                        const XMath::Matrix& projection, float* distance) override;
    // From the detail meshes, else level 0, in the model's rotated and scaled (not moved) space.
    // The maximum starts at 1.17549435e-38 on every axis, so it never falls below that value.
    void ComputeBoundary() override;
    long GetFinalColor(XMath::Color& out) override;
    bool IsVisible() override;

    // The copy of CopyMObj into a new model: frames at the source's loaded pose, fresh sets
    // (paused, time 0) bound to the copied frames, placements sharing the containers. 0.
    long Copy(const CSceneModel& source);

    Frame* root = nullptr;
    std::vector<AnimationSet*> animationSets;
    std::vector<Frame*> frames;
    std::vector<std::vector<MeshPlacement>> levels;
    std::vector<LevelRange> levelRanges;
    std::vector<MeshPlacement> detailMeshes;

  private:
    Frame* ValidFrame(unsigned long frame) const;
    AnimationSet* ValidSet(unsigned long animation) const;
    void GiveBackContainers();
};

}  // namespace Farhollow
