// ConsoleMessage: the console line of the battle HUD. It shows one entry of the stage's console
// message list at the upper left for four seconds and then fades it out; while the battle is
// held it shows nothing new and fades what it shows. It lives for the whole stage in the
// world's console slot; its text object is closed with it.
#pragma once

#include <cstdint>

#include "game/battle/actors/SlgActor.h"

namespace kivo::game {

class ConsoleMessage : public SlgActor {
  public:
    static constexpr uint8_t kKind = 232;
    static constexpr float kShowSeconds = 4.0f;

    // A registered console line, or null when the heap or the object table is full. Its text
    // object is made empty at (15, 100) and stays hidden until the first Show.
    static ConsoleMessage* Create(SlgWorld* world);
    ~ConsoleMessage() override;

    // Shows entry `index`; with timed 0 the line stays until the next Show or until the battle
    // is held. 0 (nothing changed) while the battle is held or when the entry is missing.
    uint32_t Show(uint32_t index, uint32_t timedLine);
    // Lets the next Update fade the line out, also a line shown untimed.
    void Expire() { elapsed = 5.0f; }
    void Update(float dt) override;

    void* text = nullptr;
    uint32_t fading = 0;
    float elapsed = 0.0f;
    uint32_t timed = 1;

  protected:
    ConsoleMessage(SlgWorld* owner, ActorSpawnRecord* record);
    friend class SlgActor;
};

}  // namespace kivo::game
