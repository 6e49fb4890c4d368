// The result block: filled once the battle ends, from the member slots, the clock and the side
// counts; and the per-kind tallies of surviving and destroyed fighters.
#include <cstdint>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/ResultTallies.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

constexpr uint32_t kLastTallyKind = 32;
constexpr uint16_t kSideA = 48;
constexpr uint16_t kSideB = 53;

// A non-negative float truncated to u32, saturating.
uint32_t TruncScore(double d) {
    // The negated test sends NaN to 0 as well. Casting NaN, a negative or a too large double to
    // uint32_t would be undefined.
    if (!(d > 0.0)) return 0;
    if (d >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(d);
}

}  // namespace

// 0x1005 gives 5 and 0x1020 gives 32, while 0x1021 and higher low bits all share slot 33, so the
// index never exceeds 33.
uint32_t TallyIndex(uint16_t typeCode) {
    const uint32_t k = typeCode & 0xFFFu;
    return k <= kLastTallyKind ? k : kLastTallyKind + 1;
}

// With 500 dealt, 200 taken, a scale of 2 and 100 friendly damage, the damage score is 300 * 2 -
// 100 = 500. Three kills with 50 kill points add 3050, so the total grows by 3550. A negative
// damage score counts as 0 and never eats into the kill score.
void AddFighterScores(SlgWorld& world, const SlgUnit& f) {
    KindTallies& t = world.result.tallies;
    const uint32_t k = TallyIndex(f.typeCode);
    t.killsByKind[k] += f.killCount;
    const double d = (static_cast<double>(f.damageDealt) - static_cast<double>(f.damageTaken)) *
                         static_cast<double>(world.scoreScale) -
                     static_cast<double>(f.friendlyDamage);
    const uint32_t damageScore = TruncScore(d);
    t.damageScoreByKind[k] += damageScore;
    const uint32_t killScore = f.killCount * 1000 + f.killPoints;
    t.killScoreByKind[k] += killScore;
    t.totalScoreByKind[k] += killScore + damageScore;
}

// ReleaseStage calls this before it deletes the object chain and frees the serial table, since the
// walk needs both.
void SlgWorld::TallySurvivors() {
    if (serialTable == nullptr || chainHead == nullptr) return;  // no stage tables
    for (SlgObject* walk = GetObject(FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind <= kUnitKindLast; walk = walk->next) {
        // Only units of the unit classes carry sums (other actors may use unit kinds).
        const auto* u = UnitCast(walk);
        // The top four bits of the type code must be 1: 0x1005 is counted, 0x2005 is not.
        if (u != nullptr && (u->typeCode & 0xF000) == 0x1000) AddFighterScores(*this, *u);
    }
}

void SlgWorld::StartResultBanner() {
    // Pointer values 0 and 1 both mean that there is no sprite to show.
    if (reinterpret_cast<std::uintptr_t>(resultBanner) <= 1 || cgman == nullptr) return;
    cgman->SetPriority(resultBanner, 0xFFFFFFFFu);
    cgman->SetDiffuseColor(resultBanner, 0xFFFFFFFFu);
    cgman->SetEffect(resultBanner, GOBJ_EFFECT_FADEIN, 500, 0, 0);
}

// The score total and the fighter count build on the values they already hold, so a second call
// would apply every slot again.
void SlgWorld::FillResultBlock() {
    result.survivorMask = 0;
    for (uint32_t i = 0; i < kMemberSlots; ++i) {
        const SlgObject* o = GetObject(memberHandles[i]);
        const auto* fighter = UnitCast(o);
        if (fighter != nullptr) {
            std::array<uint32_t, 4> record{};
            fighter->FillResultRecord(&record);
            if (i < kMemberSlots - 1) result.memberRecords[i] = record;
            // Slot 1 sets bit 0 and slot 32 sets bit 31. Slot 0, the leader, has no bit, and the
            // bound keeps the shift below 32.
            if (i >= 1 && i <= 32) result.survivorMask |= 1u << (i - 1);
            result.scoreTotal += record[3];
            result.fighterCount -= 1;
            if (i == 0) {
                result.leaderWordA = fighter->hitPoints;
                result.leaderWordB = fighter->maxHitPoints;
            }
        } else {
            result.memberRecords[i] = {0, 0, 0, 0};
            if (i >= 1 && i <= 32) result.survivorMask &= ~(1u << (i - 1));
            if (i == 0) {
                // A missing leader reads as 0 hit points out of 1, so the maximum is not 0 here.
                result.leaderWordA = 0;
                result.leaderWordB = 1;
            }
        }
    }
    result.timeLeftSeconds = timeLeft > 0.0f ? static_cast<uint32_t>(timeLeft) : 0;
    result.finalResult = battleResult;

    // Counts the units of one side whose life clock is still running; the walk ends at the first
    // kind of 0x70 or above.
    auto countSide = [this](uint16_t side) {
        int32_t n = 0;
        const SlgObject* first = GetObject(FindFirstObject(6));
        if (first == nullptr || first->kind > 0x6F) return n;
        for (const SlgObject* walk = first; walk != ChainEnd() && walk->kind < 0x70;
             walk = walk->next) {
            const auto* u = UnitCast(walk);
            if (u != nullptr && u->lifeClock > 0.0f && u->sideCode == side) ++n;
        }
        return n;
    };
    result.sideCountA = countSide(kSideA) + bonusCountA;
    result.sideCountB = countSide(kSideB) + bonusCountB;
}

}  // namespace kivo::game
