// The drone fighter (type 0x1002): it carries two drones on mount frames of its model. Its
// special launches drone A at the target, drone B after f1002SecondLaunchDelay (never once the
// target is gone: then drone A is called back), and ends when both drones report themselves
// docked. The fighter talks to its drones only through the command and status words below.
#pragma once

#include "game/battle/units/fighters/SpecialFrame.h"

namespace kivo::game {

// Commands the fighter writes and statuses the drone writes.
constexpr uint32_t kDroneLaunch = 1;
constexpr uint32_t kDroneAttacking = 1;
constexpr uint32_t kDroneCoasting = 2;
constexpr uint32_t kDroneReturning = 3;
constexpr uint32_t kDroneDocked = 0;

class SlgFighter_1002 : public fighters::SpecialFighter<SlgFighter_1002>,
                        public fighters::AttachedObjects {
  public:
    // A registered unit with its two drones, or null when the heap or the object table is full.
    static SlgFighter_1002* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter_1002() override = default;
    float GetSpecialMaxRange() override;
    float GetSpecialMinRange() override;
    // The drones' models follow the unit's fog.
    void SetFogState(uint32_t on) override;

    void StateDeployed(float dt);
    void StateBothOut(float dt);
    void StartSpecialAuto();
    void StartSpecialManual();

  protected:
    SlgFighter_1002(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    void CreateDrones();
    // Drone A out: flags, speech, gauge and the first launch's energy.
    void Launch();
    // A status of 2, 3 or 0 becomes the drone's command.
    void CopyStatus(uint32_t drone);
};

}  // namespace kivo::game
