// The heart of the adventure scene's frame: the elements are updated and asked in list order, and
// while none is busy the script is stepped one command at a time, until a command yields, an
// element turns busy or a task change is posted. Kept apart from the scene so that the order of
// updates, removals and steps can be checked with plain elements.
#pragma once

#include <cstdint>
#include <functional>

#include "game/adv/AdvElement.h"

namespace kivo::game {

struct AdvStepHooks {
    // One script step (up to and including the next command); may throw
    // Isl_Analysis::end_of_script. A non-zero result ends the frame with it.
    std::function<uint32_t()> step;
    // The script ran off its end: the scene leaves for the title.
    std::function<void()> onScriptEnd;
};

// Runs the element and script loop of one frame. skipping finishes every element before its
// update; elapsedMs goes to the first pass only (elements created by a command are updated with
// 0 ms, that is not at all, and asked before the next step). While instant mode is on, up to
// advflag::kMaxInstantSteps yields are swallowed so that skipping runs several commands per frame.
// flags holds the scene flags; bits 0-7 are cleared before every step. Returns the first non-zero
// step result, else 0.
uint32_t RunElementsAndScript(AdvElementList& list, uint32_t& flags, uint32_t elapsedMs,
                              bool skipping, const AdvStepHooks& hooks);

// The element half of an advance: asks each element in list order whether it accepts the click
// and stops at the first refusal; when all accepted, finishes the elements the list held when the
// advance began (those appended by a Finish are left alone). Returns whether it finished them.
bool AdvanceElements(AdvElementList& list);

// Whether any element refuses a menu or backlog request now.
bool AnyElementBlocksInterrupt(AdvElementList& list);

}  // namespace kivo::game
