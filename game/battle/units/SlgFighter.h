// SlgFighter: the fighter class (type codes 0x1000 .. 0x1FFF that spawn a unit). It registers in
// the world's fighter-handle table, counts its charged-attack timer and shows the gauge-full and
// charged-attack aura models.
#pragma once

#include <array>
#include <cstdint>

#include "game/battle/units/SlgShip.h"

namespace kivo::game {

constexpr uint8_t kFighterKind = 64;

class SlgFighter : public SlgShip {
  public:
    // A registered fighter, or null when the heap or the object table is full. Its handle goes
    // into `args.memberSlot` when given and into the fighter-handle table at typeCode & 63.
    static SlgFighter* Create(SlgWorld* world, const UnitSpawnArgs& args);
    ~SlgFighter() override;
    void Update(float dt) override;

    // 1 while the gauge-full aura shows, 2 while the charged-attack aura shows (both: 3).
    [[nodiscard]] uint32_t AuraMask() const { return auraMask; }
    // The idle state shared by the fighters with a special attack: the weapons are re-armed
    // while no special is requested (a pending request keeps them disabled until it starts).
    void SpecialStateIdle(float dt);

    uint32_t auraMask = 0;
    Farhollow::Handle<Farhollow::tagModel> gaugeAura;    // extra model 0, when present
    Farhollow::Handle<Farhollow::tagModel> specialAura;  // extra model 1, when present
    // The marker's line graph: the hit-point share of the last 100 frames, oldest first from
    // segmentNext.
    std::array<float, 100> markerSegments{};
    uint32_t segmentNext = 0;
    // The player's fighter placed the lock brackets last frame (the next placing needs no fade).
    uint32_t bracketsPlaced = 0;

  protected:
    SlgFighter(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args);
    friend class SlgActor;

  private:
    // `bit` is the aura's bit of auraMask.
    void ShowAura(Farhollow::Handle<Farhollow::tagModel> aura, uint32_t bit, bool show);
    // Hands this frame's values to the marker, which is looked up by its handle every frame.
    void FeedMarker();
    // The player's fighter locks on to the target of its override order, else of its primary
    // order: the world's locked target (which the target's marker and the radar read) and the
    // brackets framing it on screen, placed every frame. Clears the lock without a live target.
    void ShowLock(bool alive);
};

}  // namespace kivo::game
