// The drone fighter and its drones: launch order, the second launch held back once the target
// is gone, recall and docking, and a chain strike onto the farthest candidate at reduced power.
#include "FighterFixture.h"
#include "game/battle/units/fighters/Drone.h"
#include "game/battle/units/fighters/SlgFighter_1002.h"

namespace kivo::game {
namespace {

class DroneFighterTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        params_->f1002MinRange = 100.0f;
        params_->f1002MaxRange = 3000.0f;
        params_->f1002MaxAngle = 1.0f;
        params_->f1002EnergyCost = 50;
        std::strcpy(params_->f1002MountA, "barrel0");
        std::strcpy(params_->f1002MountB, "barrel1");
        params_->f1002SecondLaunchDelay = 1.0f;
        params_->param250 = {100.0f, 100.0f};  // drone powers
        params_->param280 = 2000.0f;           // first flight, milliseconds
        params_->param282 = 1.0f;              // return time, seconds
    }
    // Ours at the origin facing +z; the first hostile listed is the one nearest to ours.
    void Stage(std::initializer_list<std::pair<Vec3, uint32_t>> hostiles) {
        ours_ = dynamic_cast<SlgFighter_1002*>(Spawn(0, 0x1002, 0x10, Vec3(0, 0, 0)));
        ASSERT_NE(ours_, nullptr);
        uint16_t id = 40;
        for (const auto& [at, hitPoints] : hostiles) {
            SlgUnit* unit = Spawn(id++, 0x2000, 0x00, at, {}, hitPoints);
            ASSERT_NE(unit, nullptr);
            hostiles_.push_back(unit);
        }
        for (uint32_t i = 0; i < 2; ++i) {
            drones_[i] = dynamic_cast<Drone*>(world_->GetObject(ours_->attachHandles[i]));
            ASSERT_NE(drones_[i], nullptr);
        }
        world_->Update(kFrame);
        ASSERT_EQ(world_->GetObject(ours_->GetTargetHandle()), hostiles_[0]);
        ours_->energy = 500;
        ours_->specialGauge = 10000;
        ours_->specialRequested = 1;
    }

    SlgFighter_1002* ours_ = nullptr;
    std::vector<SlgUnit*> hostiles_;
    Drone* drones_[2] = {};
};

TEST_F(DroneFighterTest, DronesSitOnTheirMountsUntilLaunched) {
    Stage({{Vec3(0, 0, 1000), 1000000}});
    EXPECT_EQ(ours_->attachStatus[0], kDroneDocked);
    EXPECT_EQ(ours_->attachStatus[1], kDroneDocked);
    // barrel0 and barrel1 sit one unit to either side of the mount frame, two units up.
    EXPECT_NEAR(drones_[0]->position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(drones_[1]->position.x, -1.0f, 1e-4f);
    EXPECT_NEAR(drones_[0]->position.y, 2.0f, 1e-4f);
}

TEST_F(DroneFighterTest, DroneBFollowsAfterTheDelayWhileTheTargetLives) {
    Stage({{Vec3(0, 0, 1000), 1000000}});
    world_->Update(kFrame);
    EXPECT_EQ(ours_->IsSpecialBusy(), 1u);
    EXPECT_EQ(ours_->attachStatus[0], kDroneAttacking);
    EXPECT_EQ(ours_->specialGauge, 0u);
    EXPECT_EQ(ours_->energy, 450u);
    const int frames = RunUntil([&] { return ours_->attachCommand[1] == kDroneLaunch; }, 600);
    EXPECT_NEAR(frames * kFrame, params_->f1002SecondLaunchDelay, 2 * kFrame);
    world_->Update(kFrame);
    EXPECT_EQ(ours_->attachStatus[1], kDroneAttacking);
    EXPECT_EQ(ours_->energy, 400u);
}

TEST_F(DroneFighterTest, NeverLaunchesDroneBAfterItsTargetDies) {
    Stage({{Vec3(0, 0, 1000), 1000000}});
    ASSERT_LT(RunUntil([&] { return ours_->attachStatus[0] == kDroneAttacking; }, 10), 10);
    hostiles_[0]->finished = 1;
    bool recalled = false;
    int frames = 0;
    for (; frames < 600 && ours_->IsSpecialBusy() != 0; ++frames) {
        world_->Update(kFrame);
        ASSERT_NE(ours_->attachCommand[1], kDroneLaunch);
        ASSERT_EQ(ours_->attachStatus[1], kDroneDocked);
        recalled = recalled || ours_->attachStatus[0] == kDroneReturning;
    }
    EXPECT_TRUE(recalled);
    EXPECT_EQ(ours_->IsSpecialBusy(), 0u);
    EXPECT_EQ(ours_->specialActive, 0u);
    EXPECT_EQ(ours_->attachStatus[0], kDroneDocked);
    EXPECT_EQ(ours_->energy, 450u) << "drone B's launch was paid for";
    // The return takes the return time, wherever the drone was.
    EXPECT_LT(frames * kFrame, params_->f1002SecondLaunchDelay + params_->param282 + 0.2f);
}

TEST_F(DroneFighterTest, AKillingStrikeChainsToTheFarthestCandidateAtEightyPercent) {
    // The first target dies at the first strike; from there the near candidate is 300 away,
    // the far one 1500 and the last one beyond the chaining range.
    Stage({{Vec3(0, 0, 1000), 1},
           {Vec3(0, 0, 1300), 1000000},
           {Vec3(0, 0, 2500), 1000000},
           {Vec3(0, 0, 4500), 1000000}});
    Drone& a = *drones_[0];
    ASSERT_LT(RunUntil([&] { return a.struck.size() >= 2 || ours_->attachStatus[0] ==
                                                                 kDroneCoasting; },
                       600),
              600);
    ASSERT_EQ(a.struck.size(), 2u) << "no chain after the kill";
    EXPECT_TRUE(SameObject(a.target, hostiles_[2]->handle));
    EXPECT_FLOAT_EQ(a.power, 0.8f * 100.0f);
    EXPECT_EQ(ours_->attachStatus[0], kDroneAttacking);
    EXPECT_EQ(hostiles_[0]->hitPoints, 0u);
}

TEST_F(DroneFighterTest, AStrikeThatDoesNotKillCoastsAtTwoPercentSpeed) {
    Stage({{Vec3(0, 0, 1000), 1000000}});
    Drone& a = *drones_[0];
    float speedBefore = 0.0f;
    ASSERT_LT(RunUntil([&] {
                  speedBefore = a.speed;
                  return ours_->attachStatus[0] == kDroneCoasting;
              },
              600),
              600);
    EXPECT_EQ(a.struck.size(), 1u);
    EXPECT_LT(hostiles_[0]->hitPoints, hostiles_[0]->maxHitPoints);
    // One frame of the coast's own slow-down after the cut to 2 %.
    EXPECT_NEAR(a.speed, speedBefore * 0.02f * (1.0f - 0.1f * kFrame), 1e-3f);
}

}  // namespace
}  // namespace kivo::game
