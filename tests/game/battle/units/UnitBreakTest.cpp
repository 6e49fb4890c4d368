/*
 * Follows units from their last hit point to the debris they leave, and checks the kill credit and
 * per-kind tallies booked on the way. Units are stepped through their own Update instead of the
 * world's, which would remove a finished unit before the test could read it. The last test covers
 * what a living fighter holds and shows: its handle slot and its aura bits.
 */
#include <gtest/gtest.h>

#include "UnitFixtures.h"
#include "game/battle/units/SlgFighter.h"

namespace kivo::game {

using test::kFrame;
using test::UnitEntry;

namespace {

class UnitBreakTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    // Returns null for a refused code, and also for one that is counted without building a unit,
    // since the lookup then finds nothing.
    SlgUnit* Spawn(UnitEntry& e) {
        if (world_->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        return world_->FindUnitById(e.unit.unitId, true);
    }
    int CountKind(uint8_t kind) const {
        int n = 0;
        for (SlgObject* o = world_->chainHead->next; o != world_->chainTail; o = o->next) {
            if (o->kind == kind) ++n;
        }
        return n;
    }
    std::unique_ptr<SlgWorld> world_;
};

TEST_F(UnitBreakTest, AKilledFighterBreaksApartAfterItsDyingSecond) {
    UnitEntry e(1, 0x1004, 100, 0x10, Vec3(0, 0, 0), 1);
    e.WithArrays();  // two parts
    e.unit.u204i = 3;  // sparks
    e.unit.value[201] = 50.0f;
    e.unit.value[202] = 0.5f;
    SlgUnit* victim = Spawn(e);
    UnitEntry k(2, 0x2000, 100, 0x00, Vec3(500, 0, 0));
    SlgUnit* killer = Spawn(k);
    ASSERT_NE(victim, nullptr);
    ASSERT_NE(killer, nullptr);
    victim->killCount = 1;
    victim->killPoints = 5;
    victim->damageDealt = 300;
    victim->damageTaken = 100;
    const int32_t fighters = world_->result.fighterCount;

    // ApplyDamage is not told who struck, so the attacker is set first for the kill to be
    // credited.
    victim->lastAttacker = killer->handle;
    EXPECT_EQ(victim->ApplyDamage(500, kFrame), 1u);
    victim->Update(kFrame);
    EXPECT_GT(victim->dyingTimer, 0.0f);
    EXPECT_EQ(killer->killCount, 1u);
    EXPECT_EQ(killer->killPoints, 100u);
    // With the update above, this makes 59 steps without an end and without debris. The next loop
    // allows four more, so the break must come between steps 60 and 63.
    for (int i = 0; i < 58 && victim->finished == 0; ++i) victim->Update(kFrame);
    EXPECT_EQ(victim->finished, 0u);
    EXPECT_EQ(CountKind(56), 0);
    for (int i = 0; i < 4 && victim->finished == 0; ++i) victim->Update(kFrame);
    ASSERT_EQ(victim->finished, 1u);
    EXPECT_LT(victim->lifeValue, 0.0f);

    EXPECT_EQ(CountKind(56), 2 + 4);  // the parts and the fragments
    EXPECT_EQ(CountKind(195), 3 + 4);  // the sparks and the streaks
    EXPECT_EQ(CountKind(194), 1);      // the shock wave
    const KindTallies& t = world_->result.tallies;
    EXPECT_EQ(world_->result.fighterCount, fighters - 1);
    EXPECT_EQ(t.lostByKind[4], 1u);
    EXPECT_EQ(t.killsByKind[4], 1u);
    // The damage score is dealt minus taken, 300 - 100 = 200. The kill score is a thousand per
    // kill plus the points, 1 * 1000 + 5 = 1005, and the total is their sum.
    EXPECT_EQ(t.damageScoreByKind[4], 200u);
    EXPECT_EQ(t.killScoreByKind[4], 1005u);
    EXPECT_EQ(t.totalScoreByKind[4], 1205u);
}

// Sides 0x10 and 0x11 differ, yet the kill earns no credit. Hit points are zeroed directly, so
// Update alone must notice the death.
TEST_F(UnitBreakTest, FriendlyKillsAndShipsCountNoTallies) {
    UnitEntry e(1, 0x2000, 100, 0x10, Vec3(0, 0, 0));
    SlgUnit* ship = Spawn(e);
    UnitEntry f(2, 0x2000, 100, 0x11, Vec3(500, 0, 0));
    SlgUnit* friendUnit = Spawn(f);
    ASSERT_NE(ship, nullptr);
    ship->lastAttacker = friendUnit->handle;
    ship->hitPoints = 0;
    for (int i = 0; i < 80; ++i) ship->Update(kFrame);
    EXPECT_EQ(ship->finished, 1u);
    EXPECT_EQ(friendUnit->killCount, 0u);
    EXPECT_EQ(world_->result.tallies.lostByKind, (std::array<uint32_t, kKindTallies>{}));
}

TEST_F(UnitBreakTest, FightersHoldTheirHandleSlotAndShowTheirAuras) {
    UnitEntry e(1, 0x1007, 100, 0x10, Vec3(0, 0, 0));
    auto* fighter = static_cast<SlgFighter*>(Spawn(e));
    ASSERT_NE(fighter, nullptr);
    EXPECT_TRUE(SameObject(world_->fighterHandles[7], fighter->handle));
    fighter->Update(0.5f);
    EXPECT_EQ(fighter->specialTimer, 0.5f);
    EXPECT_EQ(fighter->AuraMask(), 0u);
    // Bit 0 of the mask needs the full gauge and goes out at 9999; bit 1 stays lit while
    // specialActive is set.
    fighter->specialGauge = kGaugeMax;
    fighter->specialActive = 1;
    fighter->Update(kFrame);
    EXPECT_EQ(fighter->AuraMask(), 3u);
    fighter->specialGauge = 9999;
    fighter->Update(kFrame);
    EXPECT_EQ(fighter->AuraMask(), 2u);
    // The destructor must empty the slot, or the world would keep a handle to a fighter that is
    // gone.
    delete fighter;
    EXPECT_TRUE(world_->fighterHandles[7].IsEmpty());
}

}  // namespace
}  // namespace kivo::game
