// The shared special frame through the charged-shot fighter (AI and manual starts, band edges,
// the order gate, the double gauge payment, a lost target) and the field-repair fighter.
#include "FighterFixture.h"
#include "game/battle/units/fighters/SlgFighter_1001.h"
#include "game/battle/units/fighters/SlgFighter_1005.h"

namespace kivo::game {
namespace {

// Plays the specials of two fighter classes through whole world updates: a test fills the gauge,
// raises specialRequested and lets frames pass until the unit's state machine reaches the wanted
// state. The charged shot goes from idle through an automatic or manual charge to the firing state
// and back, the repair through a charge to its active state. Along the way the tests compare the
// request and active flags, the gauge, energy, mount cooldowns and running effects, which together
// show what each step has paid, held or released.
constexpr uint32_t kSpecialWeapon = 1;

class ChargedShotTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        params_->f1001MinRange = 500.0f;
        params_->f1001MaxRange = 2000.0f;
        // The index must match the reserved weapon's place in the list that Stage passes to Spawn,
        // where it comes second.
        params_->f1001WeaponIndex = kSpecialWeapon;
        params_->f1001ChargeTime = 1.0f;
        params_->f1001ChargeEffect = 0;
        params_->f1001FireEffect = 1;
    }
    // Ours at the origin facing +z with an ordinary gun and the reserved weapon; an unarmed
    // hostile `distance` ahead.
    void Stage(float distance) {
        WeaponDescription gun = Gun(nullptr);
        // Reaches past 5000, the greatest distance staged here, so a special that does not start
        // is held by its own rules and not by weapon range.
        gun.params.maxRange = 6000.0f;
        // Later checks use this interval as the upper bound for a gun that has been given back its
        // normal cooldown.
        gun.params.fireInterval = 0.5f;
        WeaponDescription special = Gun(nullptr);
        special.weaponId = 0x200;
        special.params.maxRange = 6000.0f;
        special.params.ammoCost = 10;
        // Far above the shot test's threshold, as the stage's charged weapons are.
        special.params.fireInterval = 200000.0f;
        special.params.lifetime = 0.5f;
        SlgUnit* unit = Spawn(0, 0x1001, 0x10, Vec3(0, 0, 0), {gun, special});
        ours_ = dynamic_cast<SlgFighter_1001*>(unit);
        theirs_ = Spawn(40, 0x2000, 0x00, Vec3(0, 0, distance), {}, 1000000);
        ASSERT_NE(ours_, nullptr);
        ASSERT_NE(theirs_, nullptr);
        ASSERT_EQ(ours_->mountCount, 2u);
        // Let the attack order pick its target.
        world_->Update(kFrame);
        ASSERT_EQ(world_->GetObject(ours_->GetTargetHandle()), theirs_);
    }
    WeaponMount& Special() const { return *ours_->mounts[kSpecialWeapon]; }
    // The unit's state is a pointer to its state function, so the phase is read by comparison.
    // Both ways into the charge count, the AI's and the player's.
    bool Charging() const {
        return ours_->state == &SlgFighter_1001::StateChargeAuto ||
               ours_->state == &SlgFighter_1001::StateChargeManual;
    }

    SlgFighter_1001* ours_ = nullptr;
    SlgUnit* theirs_ = nullptr;
};

// The gauge is charged 10000 when the special starts and 10000 again when the shot goes: 25000
// becomes 15000, then 5000. A gauge of exactly 10000 is enough for both, as the second payment
// stops at 0 instead of blocking the shot.
TEST_F(ChargedShotTest, ACompletedSpecialPaysTheGaugeTwice) {
    struct Case {
        uint32_t gauge, afterStart, afterShot;
    };
    for (const Case c : {Case{10000, 0, 0}, Case{25000, 15000, 5000}}) {
        SCOPED_TRACE(c.gauge);
        // A fresh world for each case, so no gauge, cooldown, effect or shot carries over from the
        // one before.
        TearDown();
        SetUp();
        Stage(1000.0f);
        EXPECT_EQ(Special().cooldown, kWeaponsDisabled) << "fires outside a special";
        ours_->specialGauge = c.gauge;
        ours_->specialRequested = 1;
        // RunUntil yields the number of frames it took; reaching the limit means the condition
        // never came true, hence the strict comparison.
        ASSERT_LT(RunUntil([&] { return ours_->IsSpecialBusy() != 0; }, 10), 10);
        EXPECT_TRUE(Charging());
        EXPECT_EQ(ours_->specialActive, 1u);
        EXPECT_EQ(ours_->specialRequested, 0u);
        EXPECT_EQ(ours_->specialGauge, c.afterStart);
        // Copied so the same effect can still be queried after the special has ended, whatever the
        // unit does with its own field.
        const auto charge = ours_->chargeEffect;
        EXPECT_TRUE(effects_->Running(charge));
        // The ordinary gun holds its fire from the request on: new shots are the charged one.
        const std::size_t shotsBefore = Shots().size();

        ASSERT_LT(RunUntil([&] { return ours_->state == &SlgFighter_1001::StateFire; }, 600), 600);
        EXPECT_EQ(ours_->specialGauge, c.afterShot);
        EXPECT_EQ(Special().cooldown, kWeaponsDisabled);
        const auto fire = ours_->fireEffect;
        EXPECT_TRUE(effects_->Running(fire));
        EXPECT_GT(Shots().size(), shotsBefore) << "the charged shot never went";

        ASSERT_LT(RunUntil([&] { return ours_->IsSpecialBusy() == 0; }, 120), 120);
        EXPECT_EQ(ours_->specialActive, 0u);
        // The end of the special takes no third payment.
        EXPECT_EQ(ours_->specialGauge, c.afterShot);
        EXPECT_FALSE(effects_->Running(charge));
        EXPECT_FALSE(effects_->Running(fire));
        // Back in the idle state the reserved weapon is held again.
        world_->Update(kFrame);
        EXPECT_EQ(Special().cooldown, kWeaponsDisabled);
        EXPECT_LE(ours_->mounts[0]->cooldown, 0.5f) << "the ordinary gun stays disabled";
    }
}

// Both edges are excluded: 500 and 2000 do not start, 501 and 1999 do. A target outside the band
// does not cancel the request; it stays raised with the gauge unspent, and the ordinary gun is
// kept silent meanwhile.
TEST_F(ChargedShotTest, TheAiStartNeedsTheTargetStrictlyInsideTheBand) {
    struct Case {
        float distance;
        bool starts;
    };
    for (const Case c : {Case{500.0f, false}, Case{2000.0f, false}, Case{499.0f, false},
                         Case{2100.0f, false}, Case{501.0f, true}, Case{1999.0f, true}}) {
        SCOPED_TRACE(c.distance);
        TearDown();
        SetUp();
        Stage(c.distance);
        ours_->specialGauge = 10000;
        ours_->specialRequested = 1;
        for (int i = 0; i < 5; ++i) world_->Update(kFrame);
        EXPECT_EQ(ours_->IsSpecialBusy() != 0, c.starts);
        EXPECT_EQ(ours_->specialRequested, c.starts ? 0u : 1u);
        if (!c.starts) {
            // Held fire while the unit waits to come into the band.
            EXPECT_EQ(ours_->mounts[0]->cooldown, kWeaponsDisabled);
            EXPECT_EQ(ours_->specialGauge, 10000u);
        }
    }
}

// Target, gauge and energy all allow the special, so the order under way is the one thing that
// holds it. The request survives the 30 frames and starts on the first frame after AcceptOrder(0).
TEST_F(ChargedShotTest, AnOrderBeingGivenHoldsTheAiStart) {
    Stage(1000.0f);
    ASSERT_EQ(ours_->AcceptOrder(2), 1u);
    ASSERT_NE(ours_->commandedOrder, nullptr);
    ours_->specialGauge = 10000;
    ours_->specialRequested = 1;
    for (int i = 0; i < 30; ++i) {
        world_->Update(kFrame);
        // Checked on every frame, since an order that ended by itself would leave the hold
        // untested.
        ASSERT_NE(ours_->commandedOrder, nullptr);
    }
    EXPECT_EQ(ours_->IsSpecialBusy(), 0u);
    EXPECT_EQ(ours_->specialRequested, 1u);
    EXPECT_EQ(ours_->specialGauge, 10000u);
    ASSERT_EQ(ours_->AcceptOrder(0), 1u);
    world_->Update(kFrame);
    EXPECT_EQ(ours_->IsSpecialBusy(), 1u);
}

// The target goes during the charge, after the first payment but before the shot. The unit must
// leave the special within 3 frames, clear both flags, stop the charge effect and go without the
// 10000 already paid.
TEST_F(ChargedShotTest, ALostTargetCallsTheChargeOffAndStopsItsEffect) {
    Stage(1000.0f);
    ours_->specialGauge = 10000;
    ours_->specialRequested = 1;
    ASSERT_LT(RunUntil([&] { return Charging(); }, 10), 10);
    const auto charge = ours_->chargeEffect;
    ASSERT_TRUE(effects_->Running(charge));
    theirs_->finished = 1;
    // The frame count is not checked here; the next line fails if the special is still running.
    RunUntil([&] { return ours_->IsSpecialBusy() == 0; }, 3);
    EXPECT_EQ(ours_->IsSpecialBusy(), 0u);
    EXPECT_EQ(ours_->specialActive, 0u);
    EXPECT_EQ(ours_->specialRequested, 0u);
    EXPECT_EQ(ours_->specialGauge, 0u) << "a called-off special is not refunded";
    EXPECT_FALSE(effects_->Running(charge));
    // The idle state needs a frame of its own to hold the reserved weapon again and release the
    // ordinary gun.
    world_->Update(kFrame);
    EXPECT_EQ(Special().cooldown, kWeaponsDisabled);
    EXPECT_LE(ours_->mounts[0]->cooldown, 0.5f);
}

// With 9 energy against a cost of 10 the request is dropped at once, unlike a target out of the
// band, which leaves it waiting. The test comes before the payment, so the gauge stays full.
TEST_F(ChargedShotTest, TheRequestIsCalledOffWhenEnergyCannotPayTheShot) {
    Stage(1000.0f);
    ours_->energy = 9;  // the reserved weapon costs 10
    ours_->specialGauge = 10000;
    ours_->specialRequested = 1;
    world_->Update(kFrame);
    EXPECT_EQ(ours_->IsSpecialBusy(), 0u);
    EXPECT_EQ(ours_->specialRequested, 0u);
    EXPECT_EQ(ours_->specialGauge, 10000u);
}

TEST_F(ChargedShotTest, ThePlayersStartWaitsForTheControlsButTestsNoRange) {
    Stage(5000.0f);  // far outside the band
    ours_->isPlayerUnit = 1;
    ours_->specialGauge = 10000;
    ours_->specialRequested = 1;
    for (int i = 0; i < 3; ++i) world_->Update(kFrame);
    EXPECT_EQ(ours_->IsSpecialBusy(), 0u);
    EXPECT_EQ(ours_->mounts[0]->cooldown, kWeaponsDisabled);
    // Stands in for the player's controls: until this flag is set, the request only silences the
    // ordinary gun.
    ours_->specialActive = 1;
    world_->Update(kFrame);
    EXPECT_EQ(ours_->state, &SlgFighter_1001::StateChargeManual);
    // The manual charge is timed by the reserved mount's own cooldown, loaded with the charge time
    // of 1 s; one frame of it may already have run off.
    EXPECT_NEAR(Special().cooldown, params_->f1001ChargeTime, kFrame);  // counting down
    EXPECT_EQ(ours_->specialGauge, 0u);
}

// The type code selects the class. Just 0x1001 reports a special range, taken from the stage
// parameters set in SetUp; the others, 0x1005 included, answer 0 for both ends.
TEST_F(ChargedShotTest, FactoryClassesAndTheirSpecialRanges) {
    struct Case {
        uint16_t type;
        float maxRange, minRange;
    };
    uint16_t id = 1;
    for (const Case c : {Case{0x1000, 0, 0}, Case{0x1001, 2000, 500}, Case{0x1005, 0, 0},
                         Case{0x1007, 0, 0}, Case{0x1009, 0, 0}}) {
        SCOPED_TRACE(c.type);
        // The growing id also spaces the units 100 apart, so they do not overlap.
        SlgUnit* unit = Spawn(id, c.type, 0x10, Vec3(100.0f * id, 0, 0));
        ++id;
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(dynamic_cast<SlgFighter_1001*>(unit) != nullptr, c.type == 0x1001);
        EXPECT_EQ(dynamic_cast<SlgFighter_1005*>(unit) != nullptr, c.type == 0x1005);
        EXPECT_EQ(unit->IsSpecialBusy(), 0u);
        EXPECT_EQ(unit->GetSpecialMaxRange(), c.maxRange);
        EXPECT_EQ(unit->GetSpecialMinRange(), c.minRange);
    }
}

class FieldRepairTest : public test::FighterFixture {};

// The repair goes by registration as a fighter and not by side, so the enemy is healed to full as
// well, while the ship is left at 100. It lands when the active time ends, and who is dying is
// judged then: a unit whose destruction starts midway gets nothing.
TEST_F(FieldRepairTest, RepairsEveryRegisteredFighterButADyingOne) {
    params_->f1005ChargeTime = 0.5f;
    params_->f1005Duration = 1.0f;
    params_->f1005EnergyCost = 200;
    params_->f1005Effect = 0;
    std::strcpy(params_->f1005Frame, "mount");
    auto* healer = dynamic_cast<SlgFighter_1005*>(Spawn(0, 0x1005, 0x10, Vec3(0, 0, 0)));
    SlgUnit* ally = Spawn(1, 0x1007, 0x10, Vec3(200, 0, 0));
    SlgUnit* enemy = Spawn(2, 0x1008, 0x00, Vec3(-200, 0, 0));
    SlgUnit* dying = Spawn(3, 0x1009, 0x10, Vec3(0, 0, 200));
    SlgUnit* ship = Spawn(4, 0x2000, 0x10, Vec3(0, 0, -200));
    ASSERT_NE(healer, nullptr);
    ASSERT_NE(ally, nullptr);
    ASSERT_NE(enemy, nullptr);
    ASSERT_NE(dying, nullptr);
    ASSERT_NE(ship, nullptr);
    // The cast gives the list one element type, without which it could not be deduced.
    for (SlgUnit* u : {static_cast<SlgUnit*>(healer), ally, enemy, dying, ship}) u->hitPoints = 100;
    healer->energy = 500;
    healer->specialGauge = 10000;
    healer->specialRequested = 1;

    ASSERT_LT(RunUntil([&] { return healer->state == &SlgFighter_1005::StateActive; }, 120), 120);
    EXPECT_EQ(healer->specialActive, 1u);
    EXPECT_EQ(healer->specialGauge, 0u);
    // The cost of 200 is taken from 500 by the time the active state begins, not when the repair
    // lands.
    EXPECT_EQ(healer->energy, 300u);
    EXPECT_TRUE(effects_->Running(healer->repairEffect));
    EXPECT_EQ(ally->hitPoints, 100u) << "repaired before the effect ran its time";

    // The destruction starts while the repair runs.
    dying->dyingTimer = 5.0f;
    ASSERT_LT(RunUntil([&] { return healer->IsSpecialBusy() == 0; }, 120), 120);
    EXPECT_EQ(healer->specialActive, 0u);
    EXPECT_EQ(healer->hitPoints, healer->maxHitPoints);
    EXPECT_EQ(ally->hitPoints, ally->maxHitPoints);
    EXPECT_EQ(enemy->hitPoints, enemy->maxHitPoints);
    EXPECT_EQ(dying->hitPoints, 100u);
    EXPECT_EQ(ship->hitPoints, 100u) << "not a registered fighter";
}

// A shortage does not stop this special, unlike the charged shot: the unit pays the 150 it has
// towards 200, ends at 0 and still becomes active.
TEST_F(FieldRepairTest, EnergyCostNeverTakesEnergyBelowZero) {
    params_->f1005EnergyCost = 200;
    auto* healer = dynamic_cast<SlgFighter_1005*>(Spawn(0, 0x1005, 0x10, Vec3(0, 0, 0)));
    ASSERT_NE(healer, nullptr);
    healer->energy = 150;
    healer->specialRequested = 1;
    ASSERT_LT(RunUntil([&] { return healer->state == &SlgFighter_1005::StateActive; }, 10), 10);
    EXPECT_EQ(healer->energy, 0u);
}

}  // namespace
}  // namespace kivo::game
