#include "game/adv/AdvStepLoop.h"

#include "game/adv/AdvSceneFlags.h"
#include "game/script/IslAnalysis.h"

namespace kivo::game {
namespace {

// One pass over the elements; returns whether one of them is busy. Elements appended during the
// pass are at the end of the list and are visited too.
bool UpdateElements(AdvElementList& list, uint32_t elapsedMs, bool skipping) {
    bool blocked = false;
    auto& items = list.Items();
    for (auto it = items.begin(); it != items.end();) {
        AdvElement& element = **it;
        if (skipping) element.Finish();
        if (elapsedMs != 0) element.Update(elapsedMs);
        if (element.IsBusy()) {
            blocked = true;
            ++it;
        } else if (element.IsFinished()) {
            it = items.erase(it);
        } else {
            ++it;
        }
    }
    return blocked;
}

}  // namespace

uint32_t RunElementsAndScript(AdvElementList& list, uint32_t& flags, uint32_t elapsedMs,
                              bool skipping, const AdvStepHooks& hooks) {
    uint32_t elapsed = elapsedMs;
    uint32_t count = 0;
    for (;;) {
        if (UpdateElements(list, elapsed, skipping)) return 0;
        flags &= ~advflag::kCommandBits;
        uint32_t r = 0;
        try {
            r = hooks.step();
        } catch (const Isl_Analysis::end_of_script&) {
            // Nothing follows the end of the script: the scene has left (or will) for the title.
            if (hooks.onScriptEnd) hooks.onScriptEnd();
            return 0;
        }
        if (r != 0) return r;
        elapsed = 0;
        if ((flags & advflag::kYield) && IsInstantMode()) {
            if (count++ < advflag::kMaxInstantSteps) flags &= ~advflag::kYield;
        }
        if (flags & (advflag::kYield | advflag::kTaskChangePending)) return 0;
    }
}

bool AdvanceElements(AdvElementList& list) {
    auto& items = list.Items();
    for (const auto& element : items)
        if (!element->AcceptsClick()) return false;
    size_t left = items.size();
    for (auto it = items.begin(); left > 0 && it != items.end(); ++it, --left) (*it)->Finish();
    return true;
}

bool AnyElementBlocksInterrupt(AdvElementList& list) {
    for (const auto& element : list.Items())
        if (!element->CanInterrupt()) return true;
    return false;
}

}  // namespace kivo::game
