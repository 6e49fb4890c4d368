// One of a strike missile's carriers: a small homing missile that curves along a cubic Bezier
// path onto its target and deals the strike's damage there. The path is planned on the first
// update (a random bend near the launch point, a random approach around the target) and its end
// follows the target while it lives. A carrier whose target is gone before the plan finishes at
// once; one whose target goes later flies to the last known position and ends without damage.
#pragma once

#include <cstdint>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class StrikeCarrier : public SlgActor {
  public:
    // A registered carrier (kind 145, not moving: it places itself), or null when the heap or
    // the object table is full. Its body is a copy of the stage's carrier model in the battle
    // scene, owned by the carrier.
    static StrikeCarrier* Create(SlgWorld* world, ActorSpawnRecord* record,
                                 const SlgHandle& launcher, const SlgHandle& target,
                                 float scatter, float flightTime, uint32_t power);
    ~StrikeCarrier() override;

    void Update(float dt) override;
    void Render() override {}
    void UpdateModel(float dt) override;

    SlgHandle target;
    SlgHandle launcher;
    Vec3 p0{0, 0, 0}, p1{0, 0, 0}, p2{0, 0, 0}, p3{0, 0, 0};
    float flightTime = 0.0f;  // seconds; the flight clock is `spare`
    uint32_t planPending = 1;
    float scatter = 0.0f;  // radius of the random approach point around the target
    uint32_t power = 0;
    Farhollow::Handle<Farhollow::tagModel> bodyModel;
    friend class SlgActor;

  protected:
    StrikeCarrier(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
                  const SlgHandle& targetHandle, float scatterRadius, float flight,
                  uint32_t carrierPower);

  private:
    // The four control points; false (and finished) without a target.
    bool PlanPath(const SlgActor& victim);
    void Impact(SlgActor* victim, float dt);
};

}  // namespace kivo::game
