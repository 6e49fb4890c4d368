// Small helpers the HUD pieces and the battle demo share; internal to game/battle.
#pragma once

#include <cstdint>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {

// Move flags of the 2D manager for a HUD object placed at screen coordinates.
constexpr unsigned kMoveFlags = 0x10002;
// The 2D manager's state bit of an object whose effect is still running.
constexpr unsigned long kEffectRunning = 0x10;

// Picture and text objects of the 2D manager use the values 0 and 1 for "none".
[[nodiscard]] inline bool Present(const void* object) {
    return reinterpret_cast<uintptr_t>(object) > 1;
}

// An alpha level as a byte: 0 for none (or NaN), 255 at most.
[[nodiscard]] inline uint32_t AlphaByte(float v) {
    if (!(v > 0.0f)) return 0;
    return v >= 255.0f ? 255u : static_cast<uint32_t>(v);
}

// Puts a window's button above the window's frame when its picture does not already lie above it.
// The manager hit-tests from the top: pictures of one priority lie in the order of their
// addresses, so a button at the frame's priority was found under the pointer, or the frame was,
// by where the heap put the two.
inline void RaiseAbove(CGMan& man, void* button, void* frame) {
    if (!Present(button) || !Present(frame)) return;
    const uint32_t under = man.GetPriority(frame);
    if (man.GetPriority(button) <= under && under < 0xFFFFFFFFu) man.SetPriority(button, under + 1);
}

// Whether h is one of the stage's mission units (to destroy, to bring to the area, to protect).
[[nodiscard]] inline bool IsMissionUnit(const SlgWorld& w, const SlgHandle& h) {
    for (const auto* list : {&w.destroyTargets, &w.areaUnits, &w.protectedUnits}) {
        for (const SlgHandle& m : *list) {
            if (!m.IsEmpty() && SameObject(m, h)) return true;
        }
    }
    return false;
}

}  // namespace kivo::game
