// The overdrive fighter's strike missile and its carriers: the burst's target list and carrier
// count, the burst without targets, the carriers' arming time, impact at the end of the flight,
// damage capped at the target's remaining hit points, and targets that disappear.
#include "FighterFixture.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/units/fighters/StrikeCarrier.h"
#include "game/battle/units/fighters/StrikeMissile.h"

namespace kivo::game {
namespace {

class StrikeTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        params_->f1004StrikeRadius = 1000.0f;
        params_->param424 = 2.0f;  // carrier time scale
        params_->param430 = {8, 8, 8, 8, 0, 0, 0, 0};
        params_->param453 = 3.0f;
        params_->param450 = {255, 128, 0};
    }
    // A missile of side 0x10 at `at` facing +z that bursts on its first update.
    StrikeMissile* Missile(const Vec3& at, const SlgHandle& launcher, const SlgHandle& avoid,
                           uint32_t power = 100) {
        const D3DXMATRIX facing = IdentityMatrix();
        ActorSpawnRecord record;
        record.owner = launcher;
        record.position = &at;
        record.orientation = &facing;
        return StrikeMissile::Create(world_.get(), &record, launcher, avoid, 0.0f, 0, 0x10, power);
    }
    // A carrier at `at` of launcher `from` onto `target`.
    StrikeCarrier* Carrier(const Vec3& at, SlgUnit* from, SlgUnit* target, float flight,
                           uint32_t power) {
        const D3DXMATRIX facing = IdentityMatrix();
        ActorSpawnRecord record;
        record.position = &at;
        record.orientation = &facing;
        return StrikeCarrier::Create(world_.get(), &record, from->handle, target->handle, 0.0f,
                                     flight, power);
    }
    template <class T>
    std::vector<T*> Chain() const {
        std::vector<T*> out;
        for (SlgObject* o = world_->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
            if (auto* t = dynamic_cast<T*>(o)) out.push_back(t);
        return out;
    }
    // A plain unit without a model (so no box test can report a hit).
    SlgUnit* Bare(uint16_t id, uint16_t side, const Vec3& at, uint32_t hitPoints) {
        SlgUnit* unit = test::MakeUnit(world_.get(), 0x50, id, 0x2000, side);
        unit->position = unit->prevPosition = at;
        unit->stateFlags = kUnitDamageable;
        unit->hitPoints = unit->maxHitPoints = hitPoints;
        unit->lifeClock = 1.0f;
        return unit;
    }
};

TEST_F(StrikeTest, BurstSendsSixToTenCarriersOverTheTargetsInListOrder) {
    SlgUnit* ours = Spawn(1, 0x2000, 0x10, Vec3(0, 0, -3000));
    ASSERT_NE(ours, nullptr);
    std::vector<SlgUnit*> hostiles;
    for (uint16_t i = 0; i < 4; ++i) {
        hostiles.push_back(Spawn(static_cast<uint16_t>(40 + i), 0x2000, 0x00,
                                 Vec3(200.0f * i - 300.0f, 0, 400)));
        ASSERT_NE(hostiles.back(), nullptr);
    }
    // Neither a friendly, nor one beyond the radius, nor the fighter's own target is taken.
    ASSERT_NE(Spawn(50, 0x2000, 0x10, Vec3(0, 0, 300)), nullptr);
    ASSERT_NE(Spawn(51, 0x2000, 0x00, Vec3(0, 0, 1200)), nullptr);
    const SlgHandle avoid = hostiles[1]->handle;
    const std::vector<SlgUnit*> expected = {hostiles[0], hostiles[2], hostiles[3]};

    std::vector<size_t> counts;
    for (int burst = 0; burst < 12; ++burst) {
        SCOPED_TRACE(burst);
        for (StrikeCarrier* c : Chain<StrikeCarrier>()) delete c;
        StrikeMissile* missile = Missile(Vec3(0, 0, 0), ours->handle, avoid);
        ASSERT_NE(missile, nullptr);
        const SlgHandle missileHandle = missile->handle;
        world_->Update(kFrame);
        EXPECT_EQ(world_->GetObject(missileHandle), nullptr);  // burst and retired
        const auto carriers = Chain<StrikeCarrier>();
        ASSERT_GE(carriers.size(), 6u);
        ASSERT_LE(carriers.size(), 10u);
        counts.push_back(carriers.size());
        for (size_t i = 0; i < carriers.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(SameObject(carriers[i]->target, expected[i % expected.size()]->handle));
            EXPECT_TRUE(SameObject(carriers[i]->launcher, ours->handle));
            EXPECT_EQ(carriers[i]->power, 100u);
            EXPECT_EQ(carriers[i]->attachmentCount, 1u);
            // Scatter and flight time are 0.5 to 0.75 of their scales.
            EXPECT_GE(carriers[i]->scatter, 500.0f);
            EXPECT_LE(carriers[i]->scatter, 750.0f);
            EXPECT_GE(carriers[i]->flightTime, 1.0f);
            EXPECT_LE(carriers[i]->flightTime, 1.5f);
        }
    }
    // The count draws on the world's generator: it is not one fixed number.
    EXPECT_NE(*std::min_element(counts.begin(), counts.end()),
              *std::max_element(counts.begin(), counts.end()));
}

TEST_F(StrikeTest, CarrierCountLevelsPastTheTableTakeTheLastRow) {
    params_->param430 = {0, 0, 0, 4, 100, 100, 100, 100};
    SlgUnit* ours = Spawn(1, 0x2000, 0x10, Vec3(0, 0, -3000));
    ASSERT_NE(Spawn(40, 0x2000, 0x00, Vec3(0, 0, 300)), nullptr);
    const D3DXMATRIX facing = IdentityMatrix();
    const Vec3 at(0, 0, 0);
    ActorSpawnRecord record;
    record.position = &at;
    record.orientation = &facing;
    ASSERT_NE(StrikeMissile::Create(world_.get(), &record, ours->handle, SlgHandle{}, 0.0f, 7,
                                    0x10, 1),
              nullptr);
    world_->Update(kFrame);
    // Four carriers a level: 3 + trunc(r * 2), never the 100 of the rows after the table.
    const size_t n = Chain<StrikeCarrier>().size();
    EXPECT_GE(n, 3u);
    EXPECT_LE(n, 5u);
}

TEST_F(StrikeTest, BurstWithoutTargetsStillThrowsStreaksAndEnds) {
    SlgUnit* ours = Spawn(1, 0x2000, 0x10, Vec3(0, 0, -3000));
    ASSERT_NE(Spawn(40, 0x2000, 0x00, Vec3(0, 0, 2500)), nullptr);  // beyond the radius
    StrikeMissile* missile = Missile(Vec3(0, 0, 0), ours->handle, SlgHandle{});
    const SlgHandle missileHandle = missile->handle;
    // Before the fuse runs out the missile only flies.
    missile->fuseTime = 0.1f;
    missile->speed = 600.0f;
    world_->Update(kFrame);
    ASSERT_EQ(world_->GetObject(missileHandle), missile);
    EXPECT_GT(missile->position.z, 0.0f);
    EXPECT_TRUE(Chain<TrailStreak>().empty());
    int frames = RunUntil([&] { return world_->GetObject(missileHandle) == nullptr; }, 30);
    EXPECT_LT(frames, 30);
    EXPECT_TRUE(Chain<StrikeCarrier>().empty());
    const size_t streaks = Chain<TrailStreak>().size();
    EXPECT_GE(streaks, 12u);
    EXPECT_LE(streaks, 60u);
}

TEST_F(StrikeTest, CarrierHitsAtTheEndOfItsFlightWithoutABoxHit) {
    SlgUnit* ours = Bare(1, 0x10, Vec3(0, 0, -2000), 1000);
    SlgUnit* theirs = Bare(40, 0x00, Vec3(0, 0, 500), 100000);
    StrikeCarrier* carrier = Carrier(Vec3(0, 0, 0), ours, theirs, 0.5f, 30);
    ASSERT_NE(carrier, nullptr);
    const SlgHandle carrierHandle = carrier->handle;
    Vec3 last = carrier->position;
    int frames = 0;
    while (theirs->damageTaken == 0 && frames < 120) {
        last = carrier->position;
        world_->Update(kFrame);
        ++frames;
    }
    // Impact on the frame whose clock reaches 0.5 s (30 frames, give or take rounding).
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 31);
    EXPECT_EQ(theirs->damageTaken, 30u);
    EXPECT_EQ(ours->damageDealt, 30u);
    EXPECT_TRUE(SameObject(theirs->lastAttacker, ours->handle));
    // Retired after the impact; the frame before, it was closing on the target's position.
    EXPECT_EQ(world_->GetObject(carrierHandle), nullptr);
    EXPECT_GT(last.z, 400.0f);
}

TEST_F(StrikeTest, BoxHitStrikesEarlyButNotInTheFirstTwentiethSecond) {
    SlgUnit* ours = Bare(1, 0x10, Vec3(0, 0, -2000), 1000);
    SlgUnit* theirs = Spawn(40, 0x2000, 0x00, Vec3(0, 0, 0), {}, 100000);
    ASSERT_NE(theirs, nullptr);
    // Launched inside the target's box: the box test reports a hit from the first frame.
    StrikeCarrier* carrier = Carrier(Vec3(0, 0, 1), ours, theirs, 10.0f, 30);
    ASSERT_NE(carrier, nullptr);
    world_->Update(kFrame);
    world_->Update(kFrame);
    EXPECT_EQ(theirs->damageTaken, 0u);
    int frames = 2;
    while (theirs->damageTaken == 0 && frames < 60) {
        world_->Update(kFrame);
        ++frames;
    }
    EXPECT_LE(frames, 4);  // 0.05 s is three frames: the fourth may strike
    EXPECT_EQ(theirs->damageTaken, 30u);
}

TEST_F(StrikeTest, DamageBeyondTheHitPointsCountsOnlyWhatWasLeft) {
    SlgUnit* ours = Bare(1, 0x10, Vec3(0, 0, -2000), 1000);
    SlgUnit* theirs = Bare(40, 0x00, Vec3(0, 0, 300), 50);
    ASSERT_NE(Carrier(Vec3(0, 0, 0), ours, theirs, 0.2f, 200), nullptr);
    const SlgHandle theirHandle = theirs->handle;
    for (int i = 0; i < 20; ++i) world_->Update(kFrame);
    SlgObject* still = world_->GetObject(theirHandle);
    if (still != nullptr) {
        EXPECT_EQ(UnitCast(still)->damageTaken, 50u);
        EXPECT_EQ(UnitCast(still)->hitPoints, 0u);
    }
    EXPECT_EQ(ours->damageDealt, 50u);
}

TEST_F(StrikeTest, CarrierWithoutItsTargetEndsWithoutDamage) {
    SlgUnit* ours = Bare(1, 0x10, Vec3(0, 0, -2000), 1000);
    {
        SCOPED_TRACE("gone before the first update");
        SlgUnit* theirs = Bare(40, 0x00, Vec3(0, 0, 300), 100);
        StrikeCarrier* carrier = Carrier(Vec3(0, 0, 0), ours, theirs, 1.0f, 30);
        const SlgHandle carrierHandle = carrier->handle;
        delete theirs;
        world_->Update(kFrame);
        EXPECT_EQ(world_->GetObject(carrierHandle), nullptr);
    }
    {
        SCOPED_TRACE("gone in flight");
        SlgUnit* theirs = Bare(41, 0x00, Vec3(0, 0, 300), 100);
        StrikeCarrier* carrier = Carrier(Vec3(0, 0, 0), ours, theirs, 0.5f, 30);
        const SlgHandle carrierHandle = carrier->handle;
        world_->Update(kFrame);
        ASSERT_EQ(world_->GetObject(carrierHandle), carrier);
        theirs->position = Vec3(0, 0, 600);
        world_->Update(kFrame);
        delete theirs;
        const int frames =
            RunUntil([&] { return world_->GetObject(carrierHandle) == nullptr; }, 120);
        EXPECT_LT(frames, 40);  // ends at the end of its flight
        EXPECT_EQ(ours->damageDealt, 0u);
    }
}

}  // namespace
}  // namespace kivo::game
