// The overdrive fighter (type 0x1004): after a spin-up every weapon mount gets the overdrive's
// ranges, reload, turn value and shot settings for a set time; when the fighter's target is
// destroyed during the overdrive and another hostile unit is near it, one strike missile flies
// there. At the end (time up or target gone) every mount gets its own settings back, then a
// cool-down passes before the fighter is idle again.
#pragma once

#include <vector>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/units/fighters/SpecialFrame.h"

namespace kivo::game {

class SlgFighter_1004 : public fighters::SpecialFighter<SlgFighter_1004> {
  public:
    // A registered unit, or null when the heap or the object table is full.
    static SlgFighter_1004* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter_1004() override;

    float GetSpecialMaxRange() override;
    float GetSpecialMinRange() override;

    void StartSpecialAuto();
    void StartSpecialManual();
    void StateSpinUpAuto(float dt);
    void StateSpinUpManual(float dt);
    void StateOverdrive(float dt);
    void StateCoolDown(float dt);

    // One entry per mount while the overdrive runs, empty otherwise.
    std::vector<float> savedReload, savedTurnValue, savedMaxRange, savedMinRange,
        savedLaunchSpeed, savedShotLife, savedSeed;
    float savedAttackRange = 0.0f;
    uint32_t strikeDone = 0;
    Farhollow::Handle<Farhollow::tagModel> overdriveModel;  // the strike's model is a copy

  protected:
    SlgFighter_1004(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    void Begin(State spinUp);
    void BeginOverdrive();
    void EndOverdrive();
    // The follow-up strike onto the destroyed `target` when a hostile unit is near it.
    void TryStrike(const SlgUnit& target);
    void SwitchAnimation(int32_t stop, int32_t start);
};

}  // namespace kivo::game
