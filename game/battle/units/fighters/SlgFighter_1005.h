// The field-repair fighter (type 0x1005): after a charge it shows its repair effect, takes an
// energy cost and, when the effect has run, repairs every registered fighter to full hit points
// (either side, itself included) except those whose destruction has started. The player's unit
// and AI units start alike, with no target or range test.
#pragma once

#include "game/battle/units/fighters/SpecialFrame.h"

namespace kivo::game {

class SlgFighter_1005 : public fighters::SpecialFighter<SlgFighter_1005> {
  public:
    // A registered unit, or null when the heap or the object table is full.
    static SlgFighter_1005* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter_1005() override;

    void StateCharge(float dt);
    void StateActive(float dt);
    void StartSpecial();
    void StartSpecialAuto() { StartSpecial(); }
    void StartSpecialManual() { StartSpecial(); }

    uint32_t repairFrame = 0;  // frame of f1005Frame in the unit's model
    Farhollow::Handle<Farhollow::tagEffect> repairEffect;

  protected:
    SlgFighter_1005(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    // The repair frame's world matrix, or the unit's own when the frame cannot be read.
    [[nodiscard]] D3DXMATRIX RepairMatrix() const;
    void RepairRegisteredFighters();
};

}  // namespace kivo::game
