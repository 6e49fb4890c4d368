// The model object of kind 2: a particle system shown as a model. It reads a particle
// description (the shared sections and the system's "Emitter" and "Particle"), keeps one sprite
// container whose quads are cut from one texture, plays flip-book animations on its particles
// and draws every live particle with one call.
//
// A loaded model is stopped and draws nothing until SetAnimation(Animation_Play); it hides itself
// once emission has stopped and the last particle has died. All particle models share one
// instance buffer (room for 200 instances at first, grown to the largest live count drawn, freed
// with the last model). Single-threaded.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/graphics3d/objects/ModelDescription.h"
#include "engine/graphics3d/objects/ModelObject.h"
#include "engine/graphics3d/objects/ParticleSystem.h"

namespace Farhollow {

class TESSARINE_API CParticleModel : public CParticleSystem, public CMObj {
  public:
    explicit CParticleModel(CDCMgr& drawContainers);
    ~CParticleModel() override;

    // The system's Clear, the identity world matrix, and the sprite given back. 0.
    long Release() override;
    // E_FAIL when the description cannot be opened, its path is longer than 259 characters, or
    // the sprite cannot be made. The system's own result does not matter.
    long Load(const char* path) override;
    // Hidden or no particle alive: nothing. Else one instance per particle, front to back. 0.
    long Render(int level, const Camera& camera, RenderPriority priority,
                RenderOperationFlag flag) override;
    long CheckDetailParts(int unused) override;
    // Effect_Stop keeps the hidden flag; a finished fade-out ends at alpha 0 without hiding.
    long SetEffect(ModelEffectType type, float duration) override;
    long UpdateEffect(float elapsed) override;
    // Play shows the model and starts emitting for `value` seconds (0: no limit); Pause stops
    // emitting. `animation` is not used. 0.
    long SetAnimation(unsigned long animation, ModelAnimation mode, float value) override;
    // Steps the system with the world matrix, hides the model once it is no longer active, and
    // takes the particles' box as bounds (the sphere grown by the largest sprite size).
    void UpdateMotion(float elapsed) override;
    int CheckLevel(float lodMetric, float distance, int level) override;
    void ComputeBoundary() override {}
    long GetFinalColor(XMath::Color& out) override;
    bool IsVisible() override;

    // The copy of CopyMObj into a new model: emitters and types (no particles), a sprite clone,
    // the animations. 0.
    long Copy(const CParticleModel& source);
    // The quad a particle shows.
    uint32_t QuadOf(const CParticle& particle) const;
    // Room of the shared instance buffer (0 while no particle model exists).
    static uint32_t SharedInstanceRoom();

    Handle<tagDrawContainer> spriteContainer;
    float maxSpriteSize = 0;
    std::vector<BillboardAnimation> animations;
};

}  // namespace Farhollow
