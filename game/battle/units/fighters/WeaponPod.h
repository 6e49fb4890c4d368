// WeaponPod: the flying weapon carriers of the pod fighter (type 0x1003), one class for two
// roles. A pod (index 0 .. 2) escorts the fighter in formation, gathers at the fighter's
// podPoint on command 5 and circles the target on command 6, answering each command in its
// status word; the fighter's weapon of the same index fires from it. A homing carrier (index k)
// waits on the fighter's launch frame until its life clock passes 0, homes in on its own
// target, circles it firing the fighter's extra weapon k + 4 for f1003AttackTime, and flies
// back to the launch frame, where it ends within 8.0 units.
//
// A carrier whose target is gone before the attack gives weapon k + 4 its own settings back and
// stops its flight effect on the way home, as after an attack.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class SlgFighter_1003;
class SlgUnit;
class WeaponMount;

constexpr uint8_t kWeaponPodKind = 48;
constexpr float kDockDistance = 8.0f;

class WeaponPod : public SlgActor {
  public:
    // A registered pod of `launcher`, or null when the heap or the object table is full.
    static WeaponPod* CreatePod(SlgWorld* world, ActorSpawnRecord* record,
                                const SlgHandle& launcher, uint32_t podIndex);
    // A registered homing carrier that waits `-startDelay` seconds; it switches the fighter's
    // weapon carrierIndex + 4 to the pod settings.
    static WeaponPod* CreateCarrier(SlgWorld* world, ActorSpawnRecord* record,
                                    const SlgHandle& launcher, uint32_t launchFrame,
                                    const SlgHandle& target, float startDelay,
                                    uint32_t carrierIndex);
    ~WeaponPod() override = default;

    void Update(float dt) override;
    void Render() override {}
    void UpdateModel(float dt) override;

    void SteerAndMove(const Vec3& direction, float dt, float maxAngle);
    uint32_t SteerToPodPoint(float dt);
    uint32_t OrbitTarget(float dt, const SlgHandle& orbitTarget);
    uint32_t PickWanderOffset(float dt, const SlgHandle& orbitTarget);
    void PlaceCarriedFrame();
    void AimPod(float dt);

    void StateEscort(float dt);
    void StateGather(float dt);
    void StateOrbit(float dt);
    void StateLaunch(float dt);
    void StateHoming(float dt);
    void StateStrike(float dt);
    void StateDock(float dt);

    SlgHandle launcher;
    uint32_t slotIndex = 0;
    Vec3 goal{0, 0, 0};
    Vec3 heading{0, 0, 1};
    Vec3 formationOffset{0, 0, 0};
    float paceFactor = 1.0f;
    float attackClock = 0.0f;
    uint32_t launchFrame = 0;
    SlgHandle target;
    Vec3 leadPoint{0, 0, 0};
    Farhollow::Handle<Farhollow::tagEffect> launchEffect;
    Farhollow::Handle<Farhollow::tagEffect> flightEffect;
    void (WeaponPod::*state)(float) = &WeaponPod::StateEscort;
    uint32_t aimPending = 0;

  protected:
    // A pod.
    WeaponPod(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
              uint32_t podIndex);
    // A homing carrier.
    WeaponPod(SlgWorld* owner, ActorSpawnRecord* record, const SlgHandle& launcherHandle,
              uint32_t frame, const SlgHandle& carrierTarget, float startDelay,
              uint32_t carrierIndex);
    friend class SlgActor;

  private:
    [[nodiscard]] SlgFighter_1003* Launcher() const;
    [[nodiscard]] SlgUnit* UnitOf(const SlgHandle& h) const;
    // Heading, orientation and goal from the fighter.
    void TakeFighterPose();
    [[nodiscard]] uint32_t Command() const;
    void SetStatus(uint32_t status) const;
    // The fighter's mount this actor drives (index for pods, index + 4 for carriers), or null.
    [[nodiscard]] WeaponMount* DrivenMount(uint32_t index) const;
    [[nodiscard]] D3DXMATRIX LaunchMatrix() const;
    // Speed by the angle to `want` and a bounded turn toward it (the gathering and homing rule).
    void SteerNose(const Vec3& want, float dt);
    // Homing is over before the attack: the weapon gets its settings back, then home.
    void AbortToDock();
    void BeginDock();
};

}  // namespace kivo::game
