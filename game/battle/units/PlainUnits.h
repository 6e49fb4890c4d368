// The spawned unit classes besides fighters: ships and stations of the type-code ranges 0x1021
// .. 0x1FFF, 0x2000, 0x3000, 0x3500 and the 0x8000 unit. They differ only in their chain kind,
// which orders the world's walks (that the 0x8000 unit never carries the player is SpawnUnit's
// business), so one template makes all five.
#pragma once

#include <cstdint>

#include "game/battle/units/SlgShip.h"

namespace kivo::game {

constexpr uint8_t kUnit1021Kind = 72;
constexpr uint8_t kUnit2000Kind = 80;
constexpr uint8_t kUnit3000Kind = 96;
constexpr uint8_t kUnit3500Kind = 112;
constexpr uint8_t kUnit8000Kind = 128;

template <uint8_t Kind>
class PlainUnit : public SlgShip {
  public:
    // A registered unit built from the spawn records, or null when the heap or the object table
    // is full.
    static PlainUnit* Create(SlgWorld* world, const UnitSpawnArgs& args);

  protected:
    PlainUnit(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgShip(owner, Kind, record, args) {}
    friend class SlgActor;
};

using SlgUnit_1021 = PlainUnit<kUnit1021Kind>;
using SlgUnit_2000 = PlainUnit<kUnit2000Kind>;
using SlgUnit_3000 = PlainUnit<kUnit3000Kind>;
using SlgUnit_3500 = PlainUnit<kUnit3500Kind>;
using SlgUnit_8000 = PlainUnit<kUnit8000Kind>;

extern template class PlainUnit<kUnit1021Kind>;
extern template class PlainUnit<kUnit2000Kind>;
extern template class PlainUnit<kUnit3000Kind>;
extern template class PlainUnit<kUnit3500Kind>;
extern template class PlainUnit<kUnit8000Kind>;

}  // namespace kivo::game
