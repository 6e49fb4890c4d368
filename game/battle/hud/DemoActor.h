// DemoActor: the HUD creation of a stage. The unit phase makes one and keeps no pointer to it;
// its first update builds the console line, the order menu, the shortcut panel and the message
// window (each handle into its world slot; a piece that cannot be made leaves its slot empty),
// the field grid, the battle screen resources and the battle demo, whose tables it loads before
// starting the opening scene. It then finishes.
#pragma once

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class DemoActor : public SlgActor {
  public:
    static constexpr uint8_t kKind = 1;

    static DemoActor* Create(SlgWorld* world);
    void Update(float dt) override;
    void Render() override {}

  protected:
    DemoActor(SlgWorld* owner, ActorSpawnRecord* record) : SlgActor(owner, kKind, record, 1, 0) {}
    friend class SlgActor;
};

}  // namespace kivo::game
