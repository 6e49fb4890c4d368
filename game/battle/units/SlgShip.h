// SlgShip: the flying unit. Its update runs the unit's clocks and destruction, steps the orders,
// flies the actor flight model toward the current order's goal (routing around walls, keeping to
// the field, leaving live blast zones) and runs the weapon pass. The fighter and every other
// spawned unit class derive from it.
#pragma once

#include <cstdint>
#include <memory>

#include "game/battle/units/PlayerDevices.h"
#include "game/battle/units/SlgUnit.h"

namespace kivo::game {

class SlgShip : public SlgUnit {
  public:
    // Retires the key assignment panel with the ship.
    ~SlgShip() override;
    void Update(float dt) override;
    void UpdateModel(float dt) override;

    // Turns and accelerates toward `goal` for one frame; stops within the arrival distance.
    void SteerToward(const Vec3& goal, float dt);
    // The unit's weapon mounts for one frame; a 0x1003 unit leaves its carried mounts alone.
    void RunWeaponPass(float dt);
    // The player-flown unit's frame by the key slots; false when the unit is not player-flown.
    bool RunPlayerControls(float dt);

    // Distance within which a goal counts as reached.
    [[nodiscard]] float ArrivalDistance() const;

    uint32_t routed = 0;      // the waypoint route to routeGoal is the one FindPath gave
    Vec3 routeGoal{0, 0, 0};
    uint32_t autopilot = 1;   // the player-flown unit: 1 while its orders fly it
    uint32_t keysHeld = 0;    // the key slots down last frame
    SlgHandle lockTarget;     // the player's locked target
    // The key assignment panel (made by the first SetKeyAssignOpen(1)); IsKeyAssignOpen reads 0
    // once it is gone; PushKey hands a pressed key to it while it is open.
    SlgHandle keyAssignPanel;
    void SetKeyAssignOpen(uint32_t open);
    [[nodiscard]] uint32_t IsKeyAssignOpen() const;
    void PushKey(uint32_t code);
    // The player ship's panel for one frame: made once, flipped by its key, fed the keys pressed
    // in this frame while open (an exit key closes it unless a row waits). True while it is open.
    bool RunKeyAssign(std::vector<uint32_t>& codes);
    // The keyboard and mouse of the unit the player flies (null for every other unit, and when
    // the world has no input object); they go with the unit.
    std::unique_ptr<PlayerDevices> devices;

  protected:
    SlgShip(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record,
            const UnitSpawnArgs& args)
        : SlgUnit(owner, kindCode, record, args) {
        MakePlayerDevices();
    }
    friend class SlgActor;

    // The player's unit makes its two devices when it is built.
    void MakePlayerDevices();

    // Orders for one frame: a commanded order waits, the override runs before the primary.
    void StepOrders(float dt);
    void AvoidBlastZones(float dt);
};

}  // namespace kivo::game
