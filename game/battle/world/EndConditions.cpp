// The battle's end: the periodic test of the stage's end conditions, the end sequence that
// follows a decision, and the demo event that announces it.
#include <cmath>
#include <cstring>

#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgWorld.h"

namespace kivo::game {
namespace {

// Tests the stage's enabled end conditions at intervals and turns the first one that holds into an
// outcome, a victory flag and an event code. battleResult carries the state: -1 means undecided,
// and a condition is tried only while it is still -1, so the order of the tests is their priority.
// Once a result is set, the ending begins as soon as no demo runs; after a short delay the result
// block is filled and the stage released.
constexpr uint32_t kNoHostileLeft = 0x01;
constexpr uint32_t kTargetsGone = 0x02;
constexpr uint32_t kTimeOutVictory = 0x04;
constexpr uint32_t kGoalArea = 0x08;
constexpr uint32_t kTimeOutDefeat = 0x10;
constexpr uint32_t kProtectedLost = 0x20;
// Not a condition of its own: it changes kProtectedLost from "all protected units lost" to "any
// one lost".
constexpr uint32_t kProtectedAny = 0x40;
constexpr uint32_t kKillCount = 0x80;
constexpr float kTimeOut = 0.0001f;
constexpr float kResultDelay = 0.6f;
constexpr uint8_t kFighterKindLast = 0x4F;

bool IsUsed(const SlgHandle& h) { return (h.index & kSlotMask) != 0 || (h.serial & kSerialMask) != 0; }

// The walk ends at the first object whose kind is above lastKind, so it relies on a chain ordered
// by kind. The link is read after fn returns, so fn must not unlink the unit it is given.
template <class Fn>
void WalkUnits(const SlgWorld& world, uint8_t lastKind, Fn&& fn) {
    for (SlgObject* walk = world.GetObject(world.FindFirstObject(4));
         walk != nullptr && walk != ChainEnd() && walk->kind <= lastKind; walk = walk->next) {
        if (auto* u = UnitCast(walk); u != nullptr) fn(*u);
    }
}

// For example, 0x20 is hostile, 0x30 is not because bit 0x10 is set, and 0x90 is not because it
// lies above 0x80.
bool IsHostileSide(uint16_t side) { return side <= 0x80 && (side & 0x10) == 0; }

}  // namespace

void SlgWorld::CheckEndConditions(float step) {
    endCheckTime += step;
    if (endCheckTime >= endCheckInterval) {
        // Keeping the remainder holds the rhythm, and a long step gives one test, not several:
        // with an interval of 1.0, a sum of 2.3 tests once and leaves 0.3.
        endCheckTime = std::fmod(endCheckTime, endCheckInterval);
        // Outcome 0 is defeat and 1 to 5 are victories. The event is recorded even when no demo
        // object can announce it.
        auto decide = [this](int32_t outcome, uint32_t won, uint32_t event) {
            battleResult = outcome;
            victory = won;
            lastEndEvent = event;
            if (SlgObject* demo = GetObject(demoHandle); demo != nullptr && beginDemo != nullptr) {
                beginDemo(demo, event);
            }
        };
        if (ending == 0) {
            // Defeat by time is tested first and victory by time last, so with both flags set an
            // expired clock loses.
            if ((endConditions & kTimeOutDefeat) != 0 && battleResult == -1 &&
                timeLeft <= kTimeOut) {
                timeLeft = 0.0f;
                decide(0, 0, 6);
            }
            if ((endConditions & kProtectedLost) != 0 && battleResult == -1) {
                const bool any = (endConditions & kProtectedAny) != 0;
                std::array<bool, 8> lost{};
                bool anyUsed = false;
                for (std::size_t i = 0; i < lost.size(); ++i) {
                    const bool used = IsUsed(protectedUnits[i]);
                    anyUsed = anyUsed || used;
                    // The start value keeps unused entries neutral: false where one loss decides,
                    // true where all must be lost. With two used entries and one of them found,
                    // the first form decides and the second does not.
                    lost[i] = used || !any;
                }
                bool noFighters = true;
                WalkUnits(*this, kUnitKindLast, [&](SlgUnit& u) {
                    if (u.kind <= kFighterKindLast) noFighters = false;
                    for (std::size_t i = 0; i < lost.size(); ++i) {
                        if (IsUsed(protectedUnits[i]) && SameObject(u.handle, protectedUnits[i])) {
                            lost[i] = false;
                            break;
                        }
                    }
                });
                bool holds = noFighters;
                if (anyUsed) {
                    bool anyLost = false, allLost = true;
                    for (bool l : lost) {
                        anyLost = anyLost || l;
                        allLost = allLost && l;
                    }
                    holds = holds || (any ? anyLost : allLost);
                }
                // Without a used entry only the loss of every fighter decides.
                if (holds) decide(0, 0, 7);
            }
            if ((endConditions & kNoHostileLeft) != 0 && battleResult == -1) {
                bool hostileLeft = false;
                WalkUnits(*this, kUnitKindLast, [&](SlgUnit& u) {
                    // A unit still in the chain but no longer in battle does not hold up the
                    // victory.
                    if (IsHostileSide(u.sideCode) && u.IsInBattle()) hostileLeft = true;
                });
                if (!hostileLeft) decide(1, 1, 1);
            }
            if ((endConditions & kTargetsGone) != 0 && battleResult == -1) {
                bool targetLeft = false;
                WalkUnits(*this, kUnitKindLast, [&](SlgUnit& u) {
                    for (const SlgHandle& t : destroyTargets) {
                        if (IsUsed(t) && SameObject(u.handle, t) && u.IsInBattle()) targetLeft = true;
                    }
                });
                if (!targetLeft) decide(2, 1, 2);
            }
            if ((endConditions & kKillCount) != 0 && battleResult == -1) {
                uint64_t kills = 0;
                WalkUnits(*this, kFighterKindLast, [&](SlgUnit& u) { kills += u.killCount; });
                for (int k = 0; k < 7; ++k) kills += result.tallies.killsByKind[k];
                if (kills >= requiredKills) decide(3, 1, 3);
            }
            if ((endConditions & kGoalArea) != 0 && battleResult == -1 && goalZone.defined != 0) {
                bool inside = false;
                WalkUnits(*this, kUnitKindLast, [&](SlgUnit& u) {
                    // A dying unit cannot trigger the area, and after the first hit the remaining
                    // units are skipped.
                    if (inside || u.dyingTimer > 0.0f) return;
                    for (const SlgHandle& a : areaUnits) {
                        if (IsUsed(a) && SameObject(u.handle, a) &&
                            goalZone.Contains(u.position)) {
                            inside = true;
                            return;
                        }
                    }
                });
                // The same area serves both ways: areaIsGoal makes entering it a victory,
                // otherwise it is a defeat. The event is 4 in both cases.
                if (inside) decide(areaIsGoal != 0 ? 4 : 0, areaIsGoal != 0 ? 1 : 0, 4);
            }
            if ((endConditions & kTimeOutVictory) != 0 && battleResult == -1 &&
                timeLeft <= kTimeOut) {
                timeLeft = 0.0f;
                decide(5, 1, 5);
            }
        }
        // This stands outside the undecided guard on purpose of order: the loss of the player's
        // unit overrides even a victory set just above, without a new event.
        if (playerUnitId != -1 && FindUnitById(static_cast<uint32_t>(playerUnitId), false) == nullptr) {
            victory = 0;
            battleResult = 0;
        }
    }
    if (battleResult != -1) {
        endingTime += step;
        if (demoRunning == 0 && ending == 0) {
            // The delay counts from here, not from the decision, so time spent in a demo does not
            // shorten it.
            endingTime = 0.0f;
            ending = 1;
            StartResultBanner();
            // The stage music stops at once (mode 0 takes no fade).
            if (gameSettings.keepStageMusic == 0 && std::strcmp(stage.stageBgmName, "NULL") != 0 &&
                soundManager != nullptr) {
                (void)soundManager->BattleSoundStop(bgmHandle, 0, 3000);
            }
        }
    }
    // The comparison is strict and counting starts with the next call: steps of 0.25 give 0.25,
    // 0.5 and 0.75, so the third call releases the stage.
    if (ending != 0 && endingTime > kResultDelay) {
        FillResultBlock();
        ReleaseStage(1);
    }
}

}  // namespace kivo::game
