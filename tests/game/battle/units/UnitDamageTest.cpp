/*
 * Checks how a unit takes hits, reports them by message, repairs, gives its defence and fills its
 * result record. The tests write the unit's fields directly and call its methods without updating
 * the world. Damage bands link the first three tests: ApplyDamage speaks when a hit lands in a
 * worse band than the last one reported, or when a report cycle starts in a band that has a
 * message.
 */
#include <gtest/gtest.h>

#include "UnitFixtures.h"

namespace kivo::game {

using test::UnitEntry;

namespace {

class UnitDamageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    // Returns null when the spawn is refused. The scan must run on to the tail: several tests
    // reuse an id, and units already marked finished still match, so stopping early could hand
    // back a used one.
    SlgUnit* Spawn(uint16_t id, uint32_t hitPoints) {
        UnitEntry e(id, 0x2000, hitPoints, 0x10, Vec3(0, 0, 0));
        if (world_->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        // The newest unit of that id: units of one kind join the chain behind the older ones.
        SlgUnit* found = nullptr;
        for (SlgObject* o = world_->chainHead->next; o != world_->chainTail; o = o->next) {
            if (IsUnitKind(o->kind) && static_cast<SlgUnit*>(o)->unitId == id) {
                found = static_cast<SlgUnit*>(o);
            }
        }
        return found;
    }
    std::unique_ptr<SlgWorld> world_;
};

// The rows hold both sides of each band edge: of 1000, 510 gives level 3 and 509 gives 2. A
// maximum of 0 gives level 0 even with 5 hit points, where a ratio would divide by zero.
TEST_F(UnitDamageTest, DamageLevelBands) {
    struct Case {
        uint32_t hp, max, level;
    } const cases[] = {{1000, 1000, 3}, {510, 1000, 3}, {509, 1000, 2}, {310, 1000, 2},
                       {309, 1000, 1}, {110, 1000, 1}, {109, 1000, 0}, {0, 1000, 0},
                       {0, 0, 0},      {5, 0, 0}};
    SlgUnit* u = Spawn(1, 1);
    ASSERT_NE(u, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hp << "/" << c.max);
        u->hitPoints = c.hp;
        u->maxHitPoints = c.max;
        EXPECT_EQ(u->GetDamageLevel(), c.level);
    }
}

TEST_F(UnitDamageTest, HitsTakeHitPointsAndReportWorseBands) {
    // Bands 2, 1 and 0 speak messages 12, 13 and 14. Going from 400 to 150 with band 3 reported
    // skips band 2 and says only 13. A destroying hit returns 1 in silence, and overkill stops at
    // 0 instead of wrapping.
    struct Case {
        const char* name;
        uint32_t hp, reported, amount;
        float clock;  // the unit's life clock; id 0 puts its report cycle start at 0
        uint32_t result, hpAfter, spoken;  // spoken: the message said, 0 none
    } const cases[] = {
        {"destroying hit", 150, 1, 150, 10.0f, 1, 0, 0},
        {"overkill", 150, 1, 400, 10.0f, 1, 0, 0},
        {"into band 0", 150, 1, 100, 10.0f, 0, 50, 14},
        {"into band 1", 400, 3, 250, 10.0f, 0, 150, 13},
        {"into band 2", 600, 3, 200, 10.0f, 0, 400, 12},
        {"same band, mid cycle", 600, 3, 50, 10.0f, 0, 550, 0},
        {"same band, cycle starts", 600, 3, 50, 40.01f, 0, 550, 0},
        {"band 1 again at cycle start", 200, 1, 10, 0.0f, 0, 190, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlgUnit* u = Spawn(0, 1000);
        ASSERT_NE(u, nullptr);
        u->hitPoints = c.hp;
        u->damageReportLevel = c.reported;
        u->lifeClock = c.clock;
        EXPECT_EQ(u->ApplyDamage(c.amount, 1.0f / 60.0f), c.result);
        EXPECT_EQ(u->hitPoints, c.hpAfter);
        EXPECT_EQ(u->spokenEvent, c.spoken);
        u->finished = 1;
    }
}

TEST_F(UnitDamageTest, ReportCycleIsStaggeredByTheIdsLowBits) {
    // Id 3 starts its cycle 18 s in: a hit in the frame that crosses it reports.
    struct Case {
        uint16_t id;
        float clock;
        uint32_t spoken;
    } const cases[] = {{3, 22.02f, 12}, {3, 21.0f, 0}, {0x13, 22.02f, 12}, {2, 28.02f, 12},
                       {2, 27.9f, 0}};
    // Each hit leaves 390 of 1000, in the band already reported, so only a cycle start can speak.
    // The rows fit a 40 s cycle: for id 3, 22.02 + 18 = 40.02 lies 0.02 s into a new one, within
    // the 0.05 s frame.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " at " << c.clock);
        SlgUnit* u = Spawn(c.id, 1000);
        ASSERT_NE(u, nullptr);
        u->hitPoints = 400;
        u->damageReportLevel = 2;
        u->lifeClock = c.clock;
        EXPECT_EQ(u->ApplyDamage(10, 0.05f), 0u);
        EXPECT_EQ(u->spokenEvent, c.spoken);
        EXPECT_EQ(u->damageReportLevel, 2u);
        u->finished = 1;
    }
}

TEST_F(UnitDamageTest, ProtectedUnitsIgnoreHitsAndCounters) {
    struct Case {
        const char* name;
        uint32_t pause, flags, invulnerable;
    } const cases[] = {{"event pause", 1, kUnitDamageable, 0},
                       {"not damageable", 0, 0, 0},
                       {"invulnerable", 0, kUnitDamageable, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlgUnit* u = Spawn(1, 1000);
        ASSERT_NE(u, nullptr);
        world_->eventPause = c.pause;
        u->stateFlags = c.flags;
        u->invulnerable = c.invulnerable;
        EXPECT_EQ(u->ApplyDamage(2000, 0.0f), 0u);
        u->AddDamageDealt(30);
        u->AddDamageTaken(40);
        EXPECT_EQ(u->hitPoints, 1000u);
        EXPECT_EQ(u->damageDealt, 0u);
        EXPECT_EQ(u->damageTaken, 0u);
        // The pause belongs to the world, so left set it would also shield the units of the later
        // rows.
        world_->eventPause = 0;
        u->finished = 1;
    }
    // Without this unprotected unit, counters that never move would pass the test.
    SlgUnit* open = Spawn(2, 1000);
    ASSERT_NE(open, nullptr);
    open->AddDamageDealt(30);
    open->AddDamageTaken(40);
    EXPECT_EQ(open->damageDealt, 30u);
    EXPECT_EQ(open->damageTaken, 40u);
}

TEST_F(UnitDamageTest, RepairCapsAtTheMaximumAndDefenceSwitchesWithAFullGauge) {
    UnitEntry e(1, 0x2000, 1000, 0x10, Vec3(0, 0, 0));
    e.unit.value[130] = 12.0f;
    e.unit.value[132] = 0.5f;
    e.unit.value[133] = 0.25f;
    e.unit.value[119] = 0.75f;
    ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
    SlgUnit* u = world_->FindUnitById(1, true);
    ASSERT_NE(u, nullptr);
    u->hitPoints = 900;
    u->Repair(60);
    EXPECT_EQ(u->hitPoints, 960u);
    // In 32 bits 960 + 0xFFFFFFF0 wraps to 944, so capping the plain sum would lower the hit
    // points instead of filling them.
    u->Repair(0xFFFFFFF0u);
    EXPECT_EQ(u->hitPoints, 1000u);
    float defence = 0, scale = 0, low = 0;
    u->GetDefence(&defence, &scale, &low);
    EXPECT_EQ(defence, 12.0f);
    EXPECT_EQ(scale, 0.5f);
    EXPECT_EQ(low, 0.75f);
    u->specialGauge = kGaugeMax;
    u->GetDefence(&defence, &scale, &low);
    EXPECT_EQ(scale, 0.25f);
}

// The record holds kills, net damage, kill score and the sum of the last two. First row: 500 - 100
// = 400, 2 * 1000 + 300 = 2300, together 2700. Net damage stops at 0, and the scale halves the
// last row's net 200 but not its 1000 for the kill.
TEST_F(UnitDamageTest, ResultRecordScoresKillsAndNetDamage) {
    struct Case {
        uint32_t kills, points, dealt, taken;
        float scale;
        std::array<uint32_t, 4> record;
    } const cases[] = {
        {2, 300, 500, 100, 1.0f, {2, 400, 2300, 2700}},
        {0, 0, 100, 500, 1.0f, {0, 0, 0, 0}},
        {1, 0, 300, 100, 0.5f, {1, 100, 1000, 1100}},
    };
    SlgUnit* u = Spawn(1, 1000);
    ASSERT_NE(u, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record[3]);
        u->killCount = c.kills;
        u->killPoints = c.points;
        u->damageDealt = c.dealt;
        u->damageTaken = c.taken;
        world_->scoreScale = c.scale;
        std::array<uint32_t, 4> record{};
        u->FillResultRecord(&record);
        EXPECT_EQ(record, c.record);
    }
}

}  // namespace
}  // namespace kivo::game
