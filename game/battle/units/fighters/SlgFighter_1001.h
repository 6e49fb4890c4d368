// The charged-shot fighter (type 0x1001): its own attack charges one reserved weapon (the mount
// at f1001WeaponIndex) and lets it fire once; that weapon never fires otherwise. The charge and
// fire effects follow the weapon's mount frame and stop when the attack ends or is called off,
// so no effect outlives the shot.
#pragma once

#include "game/battle/units/fighters/SpecialFrame.h"

namespace kivo::game {

class SlgFighter_1001 : public fighters::SpecialFighter<SlgFighter_1001> {
  public:
    // A registered unit, or null when the heap or the object table is full.
    static SlgFighter_1001* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter_1001() override;
    float GetSpecialMaxRange() override;
    float GetSpecialMinRange() override;

    // States: idle, charging (AI: with the target test; manual: without), firing.
    void StateIdle(float dt);
    void StateChargeAuto(float dt);
    void StateChargeManual(float dt);
    void StateFire(float dt);
    // AI start: target alive and energy enough for one shot, then band and cone.
    void StartSpecialAuto();
    // The player's start: once the controls have set specialActive.
    void StartSpecialManual();

    Farhollow::Handle<Farhollow::tagEffect> chargeEffect;
    Farhollow::Handle<Farhollow::tagEffect> fireEffect;

  protected:
    SlgFighter_1001(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    // The reserved charged weapon, or null when the index names no mount.
    [[nodiscard]] WeaponMount* SpecialWeapon() const;
    // Charges the reserved weapon, pays the gauge and shows the charge effect.
    void BeginCharge(State charge);
    // The charge effect follows the frame; a finished shot (or too little energy) moves on.
    void RunCharge();
    // The charged attack is over: effects stopped, weapons re-armed.
    void EndSpecial();
};

}  // namespace kivo::game
