/*
 * Stages small battles and checks how the world decides that they are over. A table takes the
 * condition bits through single forced checks and compares battleResult, victory and lastEndEvent,
 * where a battleResult of -1 means the battle is still open. Later tests feed the check short time
 * steps to see when a decision falls, how a running demo holds back the ending sequence, and when
 * stageActive drops. The last test calls the result block's fill directly on units prepared by
 * hand.
 */
#include <gtest/gtest.h>

#include <functional>

#include "../units/UnitFixtures.h"

namespace kivo::game {

using test::UnitEntry;

namespace {

// Player side 0x10 (friendly camp); side 0x00 is the hostile camp.
constexpr uint16_t kOurs = 0x10;
constexpr uint16_t kTheirs = 0x00;

// Owns one stage world, so nothing carries over between tests or table rows.
struct EndWorld {
    std::unique_ptr<SlgWorld> world = test::MakeStageWorld();
    // Spawns a unit with 100 hit points, or returns null when SpawnUnit does not report 1. The
    // mask keeps the last entry argument below 64: id 70 gives 6. A positive delay makes the unit
    // enter the battle later.
    SlgUnit* Spawn(uint16_t id, uint16_t type, uint16_t side, const Vec3& at = Vec3(0, 0, 0),
                   float delay = 0.0f) {
        UnitEntry e(id, type, 100, side, at, static_cast<uint8_t>(id & 0x3F));
        e.unit.placementValues[0] = delay;
        if (world->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        return world->FindUnitById(id, true);
    }
    // Passes the whole interval as the elapsed time, so one call is enough for a check to fall
    // due.
    void Check() { world->CheckEndConditions(world->endCheckInterval); }
};

// A square goal area of side 200 around (1000, 0, 1000), edge normals pointing outward.
GoalArea SquareArea() {
    GoalArea a;
    a.vertices = {Vec3(900, 0, 900), Vec3(1100, 0, 900), Vec3(1100, 0, 1100), Vec3(900, 0, 1100)};
    a.edges = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
    // Normals follow the order of the edges: edge 0 runs along z = 900, so its outward side is -z.
    // Reordering one list without the other would turn the inside test wrong.
    a.edgeNormals = {Vec3(0, 0, -1), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(-1, 0, 0)};
    a.defined = 1;
    return a;
}

TEST(EndConditions, CaseTable) {
    // One row: setUp prepares the world, and the other values are what a single check must leave
    // behind. Result and event are separate numbers; a defeat has result 0 whatever event caused
    // it.
    struct Case {
        const char* name;
        std::function<void(EndWorld&)> setUp;
        int32_t result;
        uint32_t victory;
        uint32_t event;
    };
    const Case cases[] = {
        {"time out with both time bits is a defeat",
         [](EndWorld& s) {
             s.world->endConditions = 0x10 | 0x04;
             s.world->timeLeft = 0.0f;
         },
         0, 0, 6},
        {"time out alone is a victory",
         [](EndWorld& s) {
             s.world->endConditions = 0x04;
             // Slightly above zero on purpose: a remainder this small already counts as time run
             // out.
             s.world->timeLeft = 0.00005f;
         },
         5, 1, 5},
        {"time left keeps the battle open",
         [](EndWorld& s) {
             s.world->endConditions = 0x10 | 0x04;
             s.world->timeLeft = 10.0f;
         },
         -1, 0, 0},
        {"no hostile left",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             s.world->endConditions = 0x01;
         },
         1, 1, 1},
        {"a hostile still fights",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             s.Spawn(2, 0x2000, kTheirs);
             s.world->endConditions = 0x01;
         },
         -1, 0, 0},
        {"a target that enters late does not count",
         [](EndWorld& s) {
             // The delay of 30 s keeps the target out of the battle at the check, so the list
             // counts as destroyed.
             SlgUnit* t = s.Spawn(2, 0x2000, kTheirs, Vec3(0, 0, 0), 30.0f);
             s.world->destroyTargets[0] = t->handle;
             s.world->endConditions = 0x02;
         },
         2, 1, 2},
        {"a target in the battle keeps it open",
         [](EndWorld& s) {
             SlgUnit* t = s.Spawn(2, 0x2000, kTheirs);
             // Uses entry 3 with the ones before it left unset, so the check must look past empty
             // entries.
             s.world->destroyTargets[3] = t->handle;
             s.world->endConditions = 0x02;
         },
         -1, 0, 0},
        {"kill count reached with the kind tallies",
         [](EndWorld& s) {
             // 2 kills of the unit plus 1 from the tallies make the required 3.
             s.Spawn(1, 0x1001, kOurs)->killCount = 2;
             s.world->result.tallies.killsByKind[6] = 1;
             s.world->result.tallies.killsByKind[7] = 50;  // beyond the first seven: not counted
             s.world->requiredKills = 3;
             s.world->endConditions = 0x80;
         },
         3, 1, 3},
        {"kill count short by one",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs)->killCount = 2;
             s.world->requiredKills = 3;
             s.world->endConditions = 0x80;
         },
         -1, 0, 0},
        {"an area unit reaches the goal",
         [](EndWorld& s) {
             s.world->areaUnits[0] = s.Spawn(1, 0x2000, kOurs, Vec3(1000, 0, 1010))->handle;
             s.world->goalZone = SquareArea();
             s.world->areaIsGoal = 1;
             s.world->endConditions = 0x08;
         },
         4, 1, 4},
        {"a hostile reaches a defended area",
         [](EndWorld& s) {
             // areaIsGoal is not set here, so the same bit 0x08 turns an arrival into a defeat,
             // still with event 4.
             s.world->areaUnits[0] = s.Spawn(1, 0x2000, kTheirs, Vec3(950, 0, 950))->handle;
             s.world->goalZone = SquareArea();
             s.world->endConditions = 0x08;
         },
         0, 0, 4},
        {"an area unit outside the area",
         [](EndWorld& s) {
             // x = 1200 is 100 beyond the edge at x = 1100.
             s.world->areaUnits[0] = s.Spawn(1, 0x2000, kOurs, Vec3(1200, 0, 1000))->handle;
             s.world->goalZone = SquareArea();
             s.world->areaIsGoal = 1;
             s.world->endConditions = 0x08;
         },
         -1, 0, 0},
        {"the player unit is gone",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             // No unit has id 99. The row sets no condition bit: losing the player unit ends the
             // battle by itself, with event 0.
             s.world->playerUnitId = 99;
         },
         0, 0, 0},
        {"protected units without entries hold while fighters live",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             s.world->endConditions = 0x20 | 0x40;
         },
         -1, 0, 0},
        {"protected units without entries and bit 0x40 clear hold while fighters live",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             s.world->endConditions = 0x20;
         },
         -1, 0, 0},
        {"no fighter left loses the protected condition",
         [](EndWorld& s) {
             // Type 0x2000 does not count as a fighter, so this side has none left although a unit
             // of it is alive.
             s.Spawn(1, 0x2000, kOurs);
             s.world->endConditions = 0x20;
         },
         0, 0, 7},
        {"any protected unit lost",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             // With bit 0x40 one lost entry is enough, even though entry 0 still stands. The row
             // after this one has the same units without the bit, and there the survivor keeps the
             // battle open.
             s.world->protectedUnits[0] = s.Spawn(2, 0x2000, kOurs)->handle;
             s.world->protectedUnits[1] = SlgHandle{77, 5};  // a unit that is gone
             s.world->endConditions = 0x20 | 0x40;
         },
         0, 0, 7},
        {"all protected units must be lost without bit 0x40",
         [](EndWorld& s) {
             s.Spawn(1, 0x1001, kOurs);
             s.world->protectedUnits[0] = s.Spawn(2, 0x2000, kOurs)->handle;
             s.world->protectedUnits[1] = SlgHandle{77, 5};
             s.world->endConditions = 0x20;
         },
         -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EndWorld s;
        ASSERT_NE(s.world, nullptr);
        // Set before setUp so that a row can replace it; the other rows cannot run out of time.
        s.world->timeLeft = 100.0f;
        c.setUp(s);
        s.world->demoRunning = 1;  // keep the stage: the decision alone is checked
        s.Check();
        EXPECT_EQ(s.world->battleResult, c.result);
        EXPECT_EQ(s.world->victory, c.victory);
        EXPECT_EQ(s.world->lastEndEvent, c.event);
    }
}

TEST(EndConditions, TheDemoHearsTheDecision) {
    EndWorld s;
    s.world->endConditions = 0x01;
    SlgUnit* demo = s.Spawn(1, 0x1001, kOurs);
    s.world->demoHandle = demo->handle;
    // The lambda captures nothing, so it can write only to a variable with static storage. The
    // value outlives the test, hence the reset before use.
    static uint32_t heard;
    heard = 0;
    s.world->beginDemo = [](SlgObject*, uint32_t event) { heard = event; };
    s.world->demoRunning = 1;
    s.Check();
    EXPECT_EQ(heard, 1u);
}

TEST(EndConditions, LastHostileKilledIsNoticedAtTheNextCheckAndFilledAfterTheSequence) {
    EndWorld s;
    SlgUnit* ours = s.Spawn(0, 0x1001, kOurs);
    SlgUnit* theirs = s.Spawn(40, 0x2000, kTheirs);
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(theirs, nullptr);
    ours->killCount = 1;
    s.world->endConditions = 0x01;
    s.world->timeLeft = 100.0f;

    // Steps of 1/8 s add up exactly: the checks fall on frames 40, 80, ...
    const float step = 0.125f;
    int frame = 0;
    int decidedAt = -1;
    while (s.world->stageActive != 0 && frame < 200) {
        // 16 steps of 0.125 s are the 2 s.
        if (frame == 16) {
            theirs->finished = 1;
            delete theirs;  // killed at 2 s, between two checks
        }
        s.world->CheckEndConditions(step);
        ++frame;
        if (decidedAt < 0 && s.world->battleResult != -1) {
            // frame has already been raised, so this is the number of calls made, not the index of
            // the last one.
            decidedAt = frame;
            EXPECT_EQ(s.world->ending, 1u);
        }
    }
    // 40 steps make 5 s: the kill at 2 s waits for the first check. The 5 further steps below make
    // 0.625 s, the first multiple of 0.125 past 0.6, since 4 give only 0.5.
    EXPECT_EQ(decidedAt, 40);
    // The sequence starts with the decision; the block is filled once 0.6 s have passed.
    EXPECT_EQ(frame - decidedAt, 5);
    EXPECT_EQ(s.world->result.finalResult, 1);
    EXPECT_EQ(s.world->result.memberRecords[0][0], 1u);
    EXPECT_EQ(s.world->result.leaderWordB, 100u);
}

TEST(EndConditions, ADemoPostponesTheSequenceButNotTheDecision) {
    EndWorld s;
    s.Spawn(0, 0x1001, kOurs);
    s.world->endConditions = 0x01;
    s.world->demoRunning = 1;
    // About 10 s in all, long enough for a check to fall due and decide while the demo runs.
    for (int i = 0; i < 100; ++i) s.world->CheckEndConditions(0.1f);
    EXPECT_EQ(s.world->battleResult, 1);
    EXPECT_EQ(s.world->ending, 0u);
    EXPECT_EQ(s.world->stageActive, 1u);
    s.world->demoRunning = 0;
    // This call only starts the sequence; its own 0.1 s is not added to endingTime.
    s.world->CheckEndConditions(0.1f);
    EXPECT_EQ(s.world->ending, 1u);
    EXPECT_EQ(s.world->endingTime, 0.0f);
    for (int i = 0; i < 4; ++i) s.world->CheckEndConditions(0.125f);
    EXPECT_EQ(s.world->stageActive, 1u);
    s.world->CheckEndConditions(0.125f);
    EXPECT_EQ(s.world->stageActive, 0u);
}

// Ids 0, 2 and 5 land in the member slots of the same number, and slot 0 is the leader.
TEST(ResultBlock, MemberSlotsSurvivorsAndSideCounts) {
    EndWorld s;
    SlgUnit* leader = s.Spawn(0, 0x1001, kOurs);
    SlgUnit* second = s.Spawn(2, 0x1002, kOurs);
    SlgUnit* gone = s.Spawn(5, 0x1003, kOurs);
    ASSERT_NE(gone, nullptr);
    leader->hitPoints = 60;
    second->killCount = 2;
    second->killPoints = 30;
    gone->finished = 1;
    delete gone;
    s.Spawn(70, 0x3000, 48);
    s.Spawn(71, 0x3000, 48);
    s.Spawn(72, 0x3000, 53);
    s.Spawn(73, 0x3000, 53, Vec3(0, 0, 0), 5.0f);  // not entered: not counted
    // The delay of 5 s is longer than the half second added to the clocks below.
    for (SlgObject* o = s.world->chainHead->next; o != s.world->chainTail; o = o->next) {
        if (IsUnitKind(o->kind)) static_cast<SlgUnit*>(o)->lifeClock += 0.5f;
    }
    s.world->bonusCountB = 4;
    // Stale values in the slot of the deleted unit, which the fill must clear.
    s.world->result.memberRecords[5] = {9, 9, 9, 9};
    s.world->timeLeft = 12.7f;
    s.world->battleResult = 3;
    // The fill lowers this count instead of setting it, so only the difference can be tested.
    const int32_t fightersBefore = s.world->result.fighterCount;
    s.world->FillResultBlock();
    const BattleResultBlock& r = s.world->result;
    // Slot n has bit n - 1. The leader is alive but has no bit, and slot 5 is gone.
    EXPECT_EQ(r.survivorMask, 1u << 1);  // slot 2
    // The score is 1000 for each kill plus the kill points: 2 * 1000 + 30 = 2030.
    EXPECT_EQ(r.memberRecords[2], (std::array<uint32_t, 4>{2, 0, 2030, 2030}));
    EXPECT_EQ(r.memberRecords[5], (std::array<uint32_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(r.leaderWordA, 60u);
    EXPECT_EQ(r.leaderWordB, 100u);
    EXPECT_EQ(r.scoreTotal, 2030u);
    EXPECT_EQ(fightersBefore - r.fighterCount, 2);
    // The fraction of 12.7 is cut off, not rounded.
    EXPECT_EQ(r.timeLeftSeconds, 12u);
    EXPECT_EQ(r.finalResult, 3);
    EXPECT_EQ(r.sideCountA, 2);
    // One unit of side 53 has entered, and bonusCountB adds 4. Side 48 gets no such bonus and
    // stays at its 2 units.
    EXPECT_EQ(r.sideCountB, 5);
}

}  // namespace
}  // namespace kivo::game
