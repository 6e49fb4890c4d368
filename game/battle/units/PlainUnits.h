// The spawned unit classes besides fighters: ships and stations of the type-code ranges 0x1021
// .. 0x1FFF, 0x2000, 0x3000, 0x3500 and the 0x8000 unit. They differ only in their chain kind
// (which orders the world's walks) and in whether the player can fly them.
#pragma once

#include <cstdint>

#include "game/battle/units/SlgShip.h"

namespace kivo::game {

constexpr uint8_t kUnit1021Kind = 72;
constexpr uint8_t kUnit2000Kind = 80;
constexpr uint8_t kUnit3000Kind = 96;
constexpr uint8_t kUnit3500Kind = 112;
constexpr uint8_t kUnit8000Kind = 128;

class SlgUnit_1021 : public SlgShip {
  public:
    static SlgUnit_1021* Create(SlgWorld* world, const UnitSpawnArgs& args);
  protected:
    SlgUnit_1021(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgShip(owner, kUnit1021Kind, record, args) {}
    friend class SlgActor;
};

class SlgUnit_2000 : public SlgShip {
  public:
    static SlgUnit_2000* Create(SlgWorld* world, const UnitSpawnArgs& args);
  protected:
    SlgUnit_2000(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgShip(owner, kUnit2000Kind, record, args) {}
    friend class SlgActor;
};

class SlgUnit_3000 : public SlgShip {
  public:
    static SlgUnit_3000* Create(SlgWorld* world, const UnitSpawnArgs& args);
  protected:
    SlgUnit_3000(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgShip(owner, kUnit3000Kind, record, args) {}
    friend class SlgActor;
};

class SlgUnit_3500 : public SlgShip {
  public:
    static SlgUnit_3500* Create(SlgWorld* world, const UnitSpawnArgs& args);
  protected:
    SlgUnit_3500(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgShip(owner, kUnit3500Kind, record, args) {}
    friend class SlgActor;
};

// The 0x8000 unit never carries the player.
class SlgUnit_8000 : public SlgShip {
  public:
    static SlgUnit_8000* Create(SlgWorld* world, const UnitSpawnArgs& args);
  protected:
    SlgUnit_8000(SlgWorld* owner, ActorSpawnRecord* record, const UnitSpawnArgs& args)
        : SlgShip(owner, kUnit8000Kind, record, args) {}
    friend class SlgActor;
};

}  // namespace kivo::game
