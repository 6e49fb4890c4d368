// The pod fighter (type 0x1003): three weapon pods carry the mount frames of its weapons 0 to 2
// and escort it; its special sends them to the target, where those weapons fire from the pods
// with pod settings, and launches a salvo of homing carriers, carrier k carrying the extra
// weapon k + 4 onto one of the hostiles near the target.
//
// The salvo size is f1003MissileCount, but at most 16 and at most the unit's mounts - 4; a unit
// with fewer than 4 mounts has no pods and no special (a request is dropped).
#pragma once

#include <array>

#include "game/battle/units/fighters/SpecialFrame.h"

namespace kivo::game {

constexpr uint32_t kPodStay = 4;
constexpr uint32_t kPodGather = 5;
constexpr uint32_t kPodAttack = 6;
constexpr uint32_t kMaxExtraWeapons = 16;
constexpr uint32_t kFirstExtraWeapon = 4;
constexpr uint32_t kOverridableWeapons = 20;

class SlgFighter_1003 : public fighters::SpecialFighter<SlgFighter_1003>,
                        public fighters::AttachedObjects {
  public:
    // A registered unit with its pods, or null when the heap or the object table is full.
    static SlgFighter_1003* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter_1003() override = default;
    void Update(float dt) override;
    float GetSpecialMaxRange() override;
    float GetSpecialMinRange() override;
    void SetFogState(uint32_t on) override;

    void StateIdle(float dt);
    void StateApproach(float dt);
    void StateAttack(float dt);
    void StateReturn(float dt);
    void StartSpecialAuto();
    void StartSpecialManual();

    // Weapon i switched to the pod settings (saved first, once); every call disables it.
    void OverrideWeapon(uint32_t i, const SlgHandle& target);
    // Weapon i back to its own settings when overridden; cooldown 1.0 below 4, else disabled.
    void RestoreWeapon(uint32_t i);
    // Weapon i fires at its next pass.
    void FireWeaponNow(uint32_t i);
    // The carriers per salvo (the clamped count).
    [[nodiscard]] uint32_t MissileCount() const { return missileCount; }

    Vec3 podPoint{0, 0, 0};
    std::array<float, kOverridableWeapons> weaponOverridden{};
    struct SavedWeapon {
        float reload = 0, shotLife = 0, maxRange = 0, minRange = 0, seed = 0;
        uint32_t effectA = 0, effectB = 0;
        int32_t soundA = -1, soundB = -1;
        float power = 1.0f;
        uint32_t ammoCost = 0;
        float spread = 0;
        uint32_t colour = 0;
    };
    std::array<SavedWeapon, kOverridableWeapons> saved{};
    uint32_t launchFrame = 0;
    uint32_t needReset = 1;
    std::array<uint32_t, kMaxExtraWeapons> extraWeaponFrame{};
    uint32_t missileCount = 0;

  protected:
    SlgFighter_1003(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    [[nodiscard]] bool HasSpecial() const { return mountCount >= kFirstExtraWeapon; }
    void CreatePods();
    void SaveWeapon(uint32_t i);
    // Order 1, pods home, weapons restored, idle.
    void CallOff();
    void Begin(SlgUnit& target);
    void LaunchSalvo(const SlgUnit& target);
    // Pods home, weapons restored.
    void ResetPods();
    void SendPodsBack(const SlgHandle& target);
    // Frames of weapons 0 .. 2 follow the pods.
    void HangMountsOnPods();
};

}  // namespace kivo::game
