// AutopilotIndicator: the lamp of the player-flown unit's autopilot. The world keeps it in its
// indicator slot; SlgWorld::ToggleAutoPilot switches it and starts its fade, and the player's
// unit flies by its orders while the lamp is on. It draws a small screen lamp at the top left
// whose alpha follows the fade.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

constexpr uint8_t kAutopilotIndicatorKind = 9;

class AutopilotIndicator : public SlgActor {
  public:
    // A registered indicator, or null when the heap or the object table is full.
    static AutopilotIndicator* Create(SlgWorld* world, const SlgHandle& owner);
    void Update(float dt) override;
    void Render() override;

    // Switches the lamp (a change restarts the fade over `duration` seconds).
    void Switch(uint32_t onFlag, float duration);
    // 0 .. 1: how far the lamp has faded in (on) or out (off).
    [[nodiscard]] float Level() const;

    uint32_t on = 0;
    uint32_t changed = 0;
    float fadeTarget = 1.0f;
    float fadeClock = 0.0f;
    float fadeDuration = 0.5f;

  protected:
    AutopilotIndicator(SlgWorld* owner, ActorSpawnRecord* record)
        : SlgActor(owner, kAutopilotIndicatorKind, record, 1, 0) {}
    friend class SlgActor;
};

}  // namespace kivo::game
