// The sniper fighter (type 0x1006). An AI unit stops, gathers its target and the hostile units
// around it into a shot list, turns its whole body onto each target's intercept point and fires
// its reserved weapon shot after shot, with a fading muzzle effect and a recoil after each shot.
// The player's own unit fires the reserved weapon by trigger instead. Shots per attack and the
// aiming time come from per-level rows (levels past the rows take the last).
#pragma once

#include <array>
#include <vector>

#include "engine/graphics3d/models/Handle.h"
#include "game/battle/units/fighters/SpecialFrame.h"

namespace kivo::game {

class SlgFighter_1006 : public fighters::SpecialFighter<SlgFighter_1006> {
  public:
    // A registered unit, or null when the heap or the object table is full.
    static SlgFighter_1006* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter_1006() override;

    // The state, the start on request, the recoil, the fighter's frame, then the muzzle effect
    // follows the reserved weapon's mount frame.
    void Update(float dt) override;
    float GetSpecialMaxRange() override;
    float GetSpecialMinRange() override;

    void StartSpecialAuto();
    void StartSpecialManual();
    // The marker shows the target's distance, closing speed and lead point; null: nothing.
    void UpdateTargetMarker(SlgUnit* target);
    // 0 while the current entry is a live unit with hit points; else moves on and gives 1 once
    // the list is exhausted.
    uint32_t AdvanceTarget();

    void StateIdle(float dt);
    void StateWarmUp(float dt);
    void StateAim(float dt);
    void StateFire(float dt);
    void StateCool(float dt);
    void StateFinish(float dt);
    void StateEnd(float dt);
    void StateManualWait(float dt);
    void StateManualFadeIn(float dt);
    void StateManualReady(float dt);
    void StateManualCool(float dt);
    void StateManualFinish(float dt);
    void StateManualEnd(float dt);

    uint32_t muzzleFrame = 0;
    uint32_t effectOn = 0;
    uint32_t shotsLeft = 0;
    uint32_t shotIndex = 0;
    float recoilSpeed = 0.0f;  // backward drift, units per second
    std::vector<SlgHandle> targets;
    uint32_t targetIndex = 0;
    Farhollow::Handle<Farhollow::tagEffect> sniperEffect;
    uint32_t announced = 0;
    std::array<float, 3> recoilDelay{};  // only the first counts down to a recoil

  protected:
    SlgFighter_1006(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    [[nodiscard]] WeaponMount* SpecialWeapon() const;
    [[nodiscard]] SlgUnit* CurrentTarget() const;
    [[nodiscard]] D3DXMATRIX MuzzleMatrix() const;
    void Recoil(float dt);
    // Shots, animations, sound, gauge and the muzzle effect (alpha 0) of both starts.
    void BeginSpecial(State first);
    void GatherTargets(SlgUnit& first);
    // Turns the body toward the intercept point by at most maxTurn; the remaining angle.
    float TurnToIntercept(const SlgUnit& target, float maxTurn);
    // The target tests of the aim and fire states; false when the state has moved on.
    bool TargetStillThere();
    void SetEffectAlpha(float alpha);
    // alpha = clock / fade, or 1 at once when there is no fade time.
    [[nodiscard]] float FadeIn() const;
    [[nodiscard]] float FadeOut() const;
    void Finish(State after);
    void End();
    void NoteShot(uint32_t shotsBefore);
    [[nodiscard]] uint32_t CountShots(const WeaponMount& weapon) const;
    void SwitchAnimation(int32_t stop, int32_t start);
    void AfterShot(State cool, State finish);
};

}  // namespace kivo::game
