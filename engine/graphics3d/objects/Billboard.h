// The model object of kind 1: one camera-facing textured quad placed by the world matrix, whose
// picture is a flip-book over the quads of one texture and whose alpha follows the fades.
// Read from a billboard description (an index table with a "Billboard" section); draws through
// one sprite container, which it owns one reference of.
//
// A missing texture, section or key does not fail Load: the billboard then has a null sprite
// (and draws nothing), no animations, or zero values. An animation without keys, or a looping
// one whose durations add up to 0, shows quad 0, as does an animation index out of range.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/ModelObject.h"

namespace Farhollow {

class TESSARINE_API CMBillboard : public CMObj {
  public:
    explicit CMBillboard(CDCMgr& drawContainers);
    ~CMBillboard() override;

    // Gives back the sprite; the animations stay until destruction. 0.
    long Release() override;
    // E_FAIL when the description cannot be opened, or its path is longer than 259 characters.
    long Load(const char* path) override;
    // Hidden: nothing. Else one instance (current quad, worldMatrix, GetFinalColor). 0.
    long Render(int level, const Camera& camera, RenderPriority priority,
                RenderOperationFlag flag) override;
    // Effect_Stop keeps the hidden flag; a finished fade-out ends at alpha 0 without hiding.
    long SetEffect(ModelEffectType type, float duration) override;
    long UpdateEffect(float elapsed) override;
    // Play shows the billboard and starts animation `animation` from 0; Rewind restarts the
    // current one; other modes do nothing. 0.
    long SetAnimation(unsigned long animation, ModelAnimation mode, float value) override;
    void UpdateMotion(float elapsed) override;
    // -1 beyond fog.farEnd, else 0.
    int CheckLevel(float lodMetric, float distance, int level) override;
    // The sprite's box in the quad's own space; the sphere round its middle.
    void ComputeBoundary() override;
    long GetFinalColor(XMath::Color& out) override;
    bool IsVisible() override;

    // The copy of CopyMObj into a new billboard: its own sprite clone, the animations, time 0.
    long Copy(const CMBillboard& source);
    uint32_t CurrentQuad() const;

    Handle<tagDrawContainer> sprite;
    std::vector<BillboardAnimation> animations;
    uint32_t currentAnimation = 0;
    float animationTime = 0;
};

}  // namespace Farhollow
