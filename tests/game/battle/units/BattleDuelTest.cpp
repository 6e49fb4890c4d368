// Two units from hand-built records fight on a walled field with real mounts and shots: the
// frame loop is deterministic, and the end conditions decide the duel and fill the result.
#include <cmath>

#include "UnitFixtures.h"
#include "game/battle/units/SlgOrder.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game {

using test::kFrame;
using test::UnitEntry;

namespace {

class BattleDuelTest : public test::WeaponFixture {
  protected:
    void SetUp() override {
        WeaponFixture::SetUp();
        world_->fieldWidth = 16000;
        world_->fieldDepth = 16000;
        const std::string dir = std::string(VR_TEST_DATA_DIR) + "/battle/mesh";
        ASSERT_EQ(world_->LoadQuadMesh((dir + "\\wall01.x").c_str()), 1u);
        world_->BuildPathGraph();
        world_->battleHeld = 0;
        world_->timeLeft = 600.0f;
        world_->endConditions = 0x01;
    }
    // An armed unit on the gun model; `order` as the stage gives it.
    SlgUnit* Armed(uint16_t id, uint16_t type, uint16_t side, uint32_t hitPoints, const Vec3& at,
                   uint32_t damage) {
        UnitEntry e(id, type, hitPoints, side, at, static_cast<uint8_t>(id));
        e.Flight(150.0f, 1.2f, 80.0f, 400.0f);
        e.unit.order = static_cast<uint32_t>(StageOrder::kAttack);
        e.unit.u60 = world_->objectManager->OpenMObj(gunPath_.c_str());
        WeaponDescription gun = Gun(nullptr);
        gun.params.damage = damage;
        gun.params.fixedDamage = damage;
        gun.params.fireInterval = 0.5f;
        gun.params.maxRange = 900.0f;
        gun.params.shotSpeed = 600.0f;
        gun.params.lifetime = 3.0f;
        e.weapons.push_back(gun);
        if (world_->SpawnUnit(&e.unit, &e.pilot, &e.weapons) != 1) return nullptr;
        return world_->FindUnitById(id, true);
    }
    // Ours (a fighter in member slot 0) west of the wall, theirs east of it.
    void Stage() {
        ours_ = Armed(0, 0x1001, 0x10, 5000, Vec3(-2500, 0, 500), 60);
        theirs_ = Armed(40, 0x2000, 0x00, 400, Vec3(2500, 0, 500), 1);
        ASSERT_NE(ours_, nullptr);
        ASSERT_NE(theirs_, nullptr);
    }
    SlgUnit* ours_ = nullptr;
    SlgUnit* theirs_ = nullptr;
};

TEST_F(BattleDuelTest, UnitsGetOneMountPerWeaponAndFlyTheirStageOrder) {
    Stage();
    EXPECT_EQ(ours_->mountCount, 1u);
    EXPECT_EQ(theirs_->mountCount, 1u);
    ASSERT_NE(ours_->primaryOrder, nullptr);
    EXPECT_EQ(ours_->primaryOrder->kind, OrderKind::kAttack);
    ours_->DisableAllWeapons();
    EXPECT_EQ(ours_->mounts[0]->cooldown, kWeaponsDisabled);
    ours_->RearmWeapons();
    EXPECT_EQ(ours_->mounts[0]->cooldown, 0.5f);
}

TEST_F(BattleDuelTest, FixedFramesGiveOneStateTwice) {
    uint64_t hashes[2] = {};
    for (uint64_t& hash : hashes) {
        TearDown();
        SetUp();
        Stage();
        for (int i = 0; i < 60 * 12; ++i) world_->Update(kFrame);
        hash = test::BattleStateHash(*world_);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

TEST_F(BattleDuelTest, TheLastHostileKilledDecidesAtTheNextCheck) {
    Stage();
    const SlgHandle theirHandle = theirs_->handle;
    int frame = 0, killedAt = -1, decidedAt = -1, releasedAt = -1;
    float checkClockAtKill = 0.0f;
    while (frame < 60 * 120 && releasedAt < 0) {
        world_->Update(kFrame);
        ++frame;
        if (killedAt < 0 && world_->GetObject(theirHandle) == nullptr) {
            killedAt = frame;
            checkClockAtKill = world_->endCheckTime;
            EXPECT_EQ(world_->battleResult, -1);
        }
        if (decidedAt < 0 && world_->battleResult != -1) decidedAt = frame;
        if (world_->stageActive == 0) releasedAt = frame;
    }
    ASSERT_GT(killedAt, 0) << "the duel never ended";
    ASSERT_GT(decidedAt, 0);
    // Noticed at the next multiple of 5 s of battle time, not before.
    const float untilCheck = world_->endCheckInterval - checkClockAtKill;
    EXPECT_NEAR((decidedAt - killedAt) * kFrame, untilCheck, 2.0f * kFrame);
    // The result block 0.6 s after the end sequence starts.
    EXPECT_NEAR((releasedAt - decidedAt) * kFrame, 0.6f, 2.0f * kFrame);
    const BattleResultBlock& r = world_->result;
    EXPECT_EQ(r.finalResult, 1);
    EXPECT_EQ(world_->victory, 1u);
    EXPECT_EQ(r.memberRecords[0][0], 1u);  // our fighter's kill
    EXPECT_GT(r.memberRecords[0][1], 0u);  // and its damage score
    EXPECT_EQ(r.leaderWordB, 5000u);
}

}  // namespace
}  // namespace kivo::game
