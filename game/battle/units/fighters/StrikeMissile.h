// The overdrive fighter's follow-up strike: a missile that flies straight for a fuse time and
// then bursts over its area, sending a salvo of strike carriers onto the hostile units near the
// burst point (the fighter's own target excepted), with an effect, glowing streaks and a sound.
//
// Values that the fighter does not pass come from the world's attack parameter block; without them
// the missile only flies. Both actors are registered chain objects of kind 145 that the world
// deletes once they finish; their lifetimes are unlimited.
#pragma once

#include <cstdint>
#include <vector>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kStrikeKind = 145;

class StrikeMissile : public SlgActor {
  public:
    // A registered, moving missile placed by `record` (its speed, orientation and model), or
    // null when the heap or the object table is full.
    static StrikeMissile* Create(SlgWorld* world, ActorSpawnRecord* record,
                                 const SlgHandle& launcher, const SlgHandle& avoidTarget,
                                 float fuseTime, uint32_t level, uint16_t side, uint32_t power);

    // The fuse clock (`spare`) runs; at fuseTime the burst and then the end.
    void Update(float dt) override;
    void Render() override {}
    // The own model follows the actor and is advanced by dt.
    void UpdateModel(float dt) override;

    SlgHandle avoidTarget;  // the fighter's own target, which the carriers leave alone
    SlgHandle launcher;
    float fuseTime = 0.0f;
    uint32_t level = 0;  // index into the carrier counts (clamped)
    uint16_t side = 0;
    uint32_t power = 0;  // damage of each carrier
    std::vector<SlgHandle> targets;
    uint32_t targetCursor = 0;
    friend class SlgActor;

  protected:
    StrikeMissile(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
                  const SlgHandle& avoid, float fuse, uint32_t levelIndex, uint16_t sideWord,
                  uint32_t carrierPower);

  private:
    // Hostile, living objects of chain group 5 within the strike radius, in chain order.
    void GatherTargets();
    void LaunchCarriers();
    void ThrowStreaks();
};

// Places an actor's own model at its world matrix and advances it by dt (both strike actors).
void PlaceActorModel(SlgActor& actor, float dt);

}  // namespace kivo::game
