// Drone: one of the two attack drones of a drone fighter (type 0x1002). It sits on its mount
// frame until the fighter's command word for it says launch (1), flies a curved path onto the
// fighter's target spinning about its axis, strikes it, chains on to the farthest other hostile
// in range at 80 % power when the strike destroyed the target, coasts when nothing is left, and
// flies back onto its mount. It reports through the fighter's status word: 0 docked,
// 1 attacking, 2 coasting, 3 returning. A drone whose fighter is gone ends with the lost effect.
//
// The hit effect always sits at the drone's own matrix.
#pragma once

#include <cstdint>
#include <vector>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SlgFighter_1002;
class SlgUnit;

constexpr uint8_t kDroneKind = 145;

class Drone : public SlgActor {
  public:
    // A registered drone of `launcher` on `mountFrame`, or null when the heap or the object
    // table is full. It sets its status word in the fighter to 0.
    static Drone* Create(SlgWorld* world, ActorSpawnRecord* record, const SlgHandle& launcher,
                         uint32_t droneIndex, uint32_t mountFrame);
    ~Drone() override;

    void Update(float dt) override;
    void UpdateModel(float dt) override;
    void Render() override {}

    void StateDocked(float dt);
    void StateAttack(float dt);
    void StateCoast(float dt);
    void StateReturn(float dt);

    SlgHandle launcher;
    uint32_t droneIndex = 0;
    uint32_t mountFrame = 0;
    Vec3 dockForward{0, 0, 1};
    Vec3 returnStart{0, 0, 0};
    SlgHandle target;
    Farhollow::Handle<Farhollow::tagEffect> bayEffect;
    Farhollow::Handle<Farhollow::tagEffect> glowEffect;
    Farhollow::Handle<Farhollow::tagModel> weaponModel;
    uint32_t weaponShown = 0;
    Vec3 pathOffset{0, 0, 0};
    Vec3 pathStart{0, 0, 0};
    Vec3 pathControl{0, 0, 0};
    float flightTime = 0.0f;
    float power = 0.0f;
    std::vector<SlgHandle> struck;  // the targets of this sortie
    void (Drone::*state)(float) = &Drone::StateDocked;

  protected:
    Drone(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
          uint32_t index, uint32_t frame);
    friend class SlgActor;

  private:
    [[nodiscard]] SlgFighter_1002* Launcher() const;
    [[nodiscard]] SlgUnit* Target() const;
    void SetStatus(uint32_t status) const;
    // The mount frame's world matrix; the drone's own when it cannot be read.
    [[nodiscard]] D3DXMATRIX MountMatrix() const;
    // -1 for drone 0, +1 for drone 1: the drones spin in opposite senses.
    [[nodiscard]] float SpinSign() const { return droneIndex == 1 ? 1.0f : -1.0f; }
    void Spin(float radiansPerSecond, float dt);
    void ShowWeapon();
    void HideWeapon();
    // Weapon hidden, trail faded, status 3 and the flight home from here.
    void BeginReturn();
    void Strike(SlgUnit& victim, float t, float dt);
    // The farthest live unit of chain group 5 within range that this sortie has not struck.
    [[nodiscard]] SlgUnit* NextChainTarget() const;
};

}  // namespace kivo::game
