// BeamLink: a link model stretched from a frame of one actor's model to a second actor's
// position, for a fixed time, fading in over a quarter second and out over the last half second.
// It owns a copy of the link model (built along +z, 1000 units long) and keeps it in the battle
// scene; it finishes when its time is up or when either actor is gone.
#pragma once

#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgObject.h"
#include "game/battle/world/Vec3.h"

namespace kivo::game {

constexpr uint8_t kBeamLinkKind = 194;

class BeamLink : public SlgObject {
  public:
    // A registered link, or null when the heap or the object table is full or the model copy
    // fails (the half-made link is gone then).
    static BeamLink* Create(SlgWorld* world, Farhollow::Handle<Farhollow::tagModel> sourceModel,
                            const SlgHandle& from, uint32_t fromFrame, const SlgHandle& to,
                            float lifetime);
    ~BeamLink() override;

    void Update(float dt) override;
    // Recomputes `matrix` from the two actors; finishes the link when either is gone.
    void Place();

    // The link's alpha at age t of a life of `life` seconds.
    [[nodiscard]] static uint32_t Alpha(float t, float life);
    // The model's world matrix from `start` to `end`: +z turned onto the link, scaled along it.
    [[nodiscard]] static D3DXMATRIX LinkMatrix(const Vec3& start, const Vec3& end);

    Farhollow::Handle<Farhollow::tagModel> model;
    float lifetime = 0.0f;
    D3DXMATRIX matrix = IdentityMatrix();
    SlgHandle from;
    SlgHandle to;
    uint32_t fromFrame = 0;

  private:
    BeamLink(SlgWorld* world, Farhollow::Handle<Farhollow::tagModel> sourceModel,
             const SlgHandle& fromHandle, uint32_t frame, const SlgHandle& toHandle, float life);
};

}  // namespace kivo::game
