#include "game/battle/units/HostileSearch.h"

#include <cmath>
#include <limits>

#include "game/battle/actors/SlgObject.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/BattleMath.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// The best candidate so far. Offers may come in any order: a tie goes to the lower chain
// number, so the walk's answer (first of the nearest) comes out whatever the order.
class NearestPick {
  public:
    explicit NearestPick(const HostileSearch& s) : s_(s) {}

    void Offer(SlgUnit* unit, float squared, uint32_t order) {
        float key = squared;
        const bool earlierTie = best_ != nullptr && order < bestOrder_;
        if (s_.rooted) {
            // The comparisons are the mount's own, negated as it writes them, so that NaN
            // distances and a NaN range go the same way. Before a first pick the limit is the
            // range.
            const float limit = best_ != nullptr ? bestKey_ : s_.range;
            // sqrt rounds correctly and keeps order, so a square at or above the limit's (exact
            // in double) gives a root at or above the limit: beyond it, or at best a tie.
            if (static_cast<double>(squared) >=
                    static_cast<double>(limit) * static_cast<double>(limit) &&
                !earlierTie) {
                return;
            }
            key = std::sqrt(squared);
            if (key >= limit && !(earlierTie && key == limit)) return;
        } else if (best_ != nullptr && !(key < bestKey_ || (earlierTie && key == bestKey_))) {
            return;
        }
        best_ = unit;
        bestKey_ = key;
        bestOrder_ = order;
    }

    // Squared ground distance beyond which no unit can win any more (a NaN range: none).
    [[nodiscard]] double BoundSq() const {
        if (s_.rooted) {
            const double limit = best_ != nullptr ? bestKey_ : s_.range;
            return limit * limit;
        }
        return best_ != nullptr ? static_cast<double>(bestKey_) : HUGE_VAL;
    }

    [[nodiscard]] SlgUnit* Best() const { return best_; }

  private:
    const HostileSearch& s_;
    SlgUnit* best_ = nullptr;
    float bestKey_ = 0.0f;
    uint32_t bestOrder_ = 0;
};

bool Counts(const SlgUnit& from, const SlgUnit& candidate, const HostileSearch& s) {
    return &candidate != &from && candidate.kind <= s.lastKind && s.counts(candidate) &&
           from.IsHostileTo(candidate.sideCode) != 0;
}

}  // namespace

SlgUnit* WalkForHostile(SlgWorld* world, const SlgUnit& from, const HostileSearch& s) {
    NearestPick pick(s);
    uint32_t order = 0;
    for (SlgObject* o = world->GetObject(world->FindFirstObject(4));
         o != nullptr && o != ChainEnd() && o->kind <= s.lastKind; o = o->next, ++order) {
        SlgUnit* candidate = UnitCast(o);
        if (candidate == nullptr || !Counts(from, *candidate, s)) continue;
        pick.Offer(candidate, LengthSq(candidate->position - from.position), order);
    }
    return pick.Best();
}

SlgUnit* FindHostile(SlgWorld* world, const SlgUnit& from, const HostileSearch& s) {
    UnitGrid& grid = world->unitGrid;
    if (!IsFinitePosition(from.position) || !grid.Ready(*world))
        return WalkForHostile(world, from, s);
    SlgUnit* found = nullptr;
    // Units of no real side are nobody's enemy, and a searcher of no real side has none.
    const uint32_t ownList = GridListOfSide(from.sideCode);
    if (ownList != kNoSideList) {
        NearestPick pick(s);
        const uint32_t hostileList =
            ownList == kCampBitSetList ? kCampBitClearList : kCampBitSetList;
        grid.VisitNear(
            from.position.x, from.position.z, 1u << hostileList,
            [&](SlgUnit* candidate) {
                if (!Counts(from, *candidate, s)) return;
                pick.Offer(candidate, LengthSq(candidate->position - from.position),
                           candidate->gridEntry.chainOrder);
            },
            [&] { return pick.BoundSq(); });
        found = pick.Best();
    }
    if (grid.checkSearches) grid.CountCheck(found == WalkForHostile(world, from, s));
    return found;
}

}  // namespace kivo::game
