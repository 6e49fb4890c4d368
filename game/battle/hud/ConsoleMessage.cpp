/*
 * Shows one message entry at a time in a single 2D text object that is reused for the whole life
 * of the actor. Show swaps in the new text and restarts the clock, and Update adds up the time and
 * asks for the fade. Both work through elapsed and fading, so a new line can replace one that is
 * already fading.
 */
#include "game/battle/hud/ConsoleMessage.h"

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/HudUtil.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr unsigned long kLinePriority = 34816;
constexpr unsigned long kFadeMs = 100;

}  // namespace

ConsoleMessage* ConsoleMessage::Create(SlgWorld* world) {
    ActorSpawnRecord record;
    return CreateRegistered<ConsoleMessage>(world, &record);
}

ConsoleMessage::ConsoleMessage(SlgWorld* owner, ActorSpawnRecord* record)
    : SlgActor(owner, kKind, record, 1, 0) {
    if (world->cgman != nullptr) {
        text = world->cgman->CreateTextObj("", 15, 100, 0);
        // The manager shows new text objects; the line waits for its first Show.
        if (Present(text)) world->cgman->Show(text, 0);
    }
}

ConsoleMessage::~ConsoleMessage() {
    if (Present(text) && world->cgman != nullptr) world->cgman->CloseGObj(text);
}

uint32_t ConsoleMessage::Show(uint32_t index, uint32_t timedLine) {
    if (world->battleHeld != 0) return 0;
    timed = timedLine;
    const char* entry = world->hudPaths != nullptr ? world->hudPaths->ConsoleText(index) : nullptr;
    if (entry == nullptr) return 0;
    if (Present(text) && world->cgman != nullptr) {
        CGMan& man = *world->cgman;
        man.ResetText(text, entry, 0);
        man.SetPriority(text, kLinePriority);
        // Clears the fade that an earlier line may have left on this same object.
        man.SetEffect(text, GOBJ_EFFECT_NONE, 0, 0, 0);
        man.Show(text, 1);
    }
    elapsed = 0.0f;
    fading = 0;
    return 1;
}

void ConsoleMessage::Update(float dt) {
    // An untimed line stops the clock but not the test below, so Expire's 5.0 still fades it.
    if (timed != 0) elapsed += dt;
    // A line at exactly 4.0 s still shows.
    if (elapsed > kShowSeconds || world->battleHeld != 0) {
        if (fading == 0 && Present(text) && world->cgman != nullptr) {
            world->cgman->SetEffect(text, GOBJ_EFFECT_FADEOUT, kFadeMs, 0, 0);
        }
        // Latched so that the fade is requested once per line, not every frame; Show clears it.
        fading = 1;
    }
    SlgActor::Update(dt);
}

}  // namespace kivo::game
