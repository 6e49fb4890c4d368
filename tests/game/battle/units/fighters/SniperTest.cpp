// The sniper fighter: the recoil after a shot, a fade time of 0, shot counts past the level
// rows, the shot list around the first target, and a duel that gives one battle state twice.
#include "FighterFixture.h"
#include "game/battle/units/Projectile.h"
#include "game/battle/units/fighters/SlgFighter_1006.h"

namespace kivo::game {
namespace {

class SniperTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        params_->f1006MinRange = 100.0f;
        params_->f1006MaxRange = 3000.0f;
        params_->f1006WeaponIndex = 0;
        params_->f1006ChainRadius = 600.0f;
        params_->f1006ChainRadiusMin = 200.0f;
        params_->f1006ShotsByLevel = {1, 2, 2, 2, 2, 2, 2, 3};
        params_->f1006AimTimeByLevel = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
        params_->f1006FadeTime = 0.2f;
    }
    static std::vector<WeaponDescription> Rifle() {
        WeaponDescription w = Gun(nullptr);
        w.params.maxRange = 4000.0f;
        w.params.maxFireAngle = 3.2f;
        w.params.shotSpeed = 2000.0f;
        w.params.lifetime = 2.0f;
        w.params.fireInterval = 0.1f;
        w.params.damage = w.params.fixedDamage = 1;
        return {w};
    }
    // Ours at the origin facing +z, the first hostile 1000 ahead.
    void Stage(std::initializer_list<Vec3> hostiles) {
        ours_ = dynamic_cast<SlgFighter_1006*>(Spawn(0, 0x1006, 0x10, Vec3(0, 0, 0), Rifle()));
        ASSERT_NE(ours_, nullptr);
        uint16_t id = 40;
        for (const Vec3& at : hostiles) {
            SlgUnit* unit = Spawn(id++, 0x2000, 0x00, at, {}, 1000000);
            ASSERT_NE(unit, nullptr);
            hostiles_.push_back(unit);
        }
        world_->Update(kFrame);
        ASSERT_EQ(world_->GetObject(ours_->GetTargetHandle()), hostiles_[0]);
        ours_->energy = 1000;
        ours_->specialGauge = 10000;
        ours_->specialRequested = 1;
    }
    size_t ShotCount() const {
        size_t n = 0;
        for (SlgObject* o = world_->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
            if (dynamic_cast<Projectile*>(o) != nullptr) ++n;
        return n;
    }

    SlgFighter_1006* ours_ = nullptr;
    std::vector<SlgUnit*> hostiles_;
};

TEST_F(SniperTest, ShotListHoldsTheTargetThenHostilesWithinTheChainRadius) {
    // d = 1000 over a band of 2900 gives 207 of 600: the radius is 207.
    Stage({Vec3(0, 0, 1000), Vec3(150, 0, 1000), Vec3(250, 0, 1000), Vec3(-100, 0, 1050)});
    world_->Update(kFrame);
    ASSERT_EQ(ours_->state, &SlgFighter_1006::StateWarmUp);
    ASSERT_EQ(ours_->targets.size(), 3u);
    EXPECT_TRUE(SameObject(ours_->targets[0], hostiles_[0]->handle));
    EXPECT_TRUE(SameObject(ours_->targets[1], hostiles_[1]->handle));
    EXPECT_TRUE(SameObject(ours_->targets[2], hostiles_[3]->handle));
    EXPECT_EQ(ours_->effectOn, 1u);
    EXPECT_EQ(ours_->specialGauge, 0u);
}

TEST_F(SniperTest, RecoilStartsAQuarterSecondAfterTheShotAndLastsHalfASecond) {
    Stage({Vec3(0, 0, 1000)});
    const int limit = 600;
    int frames = RunUntil([&] { return ShotCount() > 0; }, limit);
    ASSERT_LT(frames, limit) << "no shot";
    const Vec3 atShot = ours_->position;
    const Vec3 back = -Row(ours_->orientation, 2);
    std::vector<float> drift;  // distance moved backwards after each frame
    for (int i = 0; i < 60; ++i) {
        world_->Update(kFrame);
        drift.push_back(Dot(ours_->position - atShot, back));
    }
    // Still for 0.25 s (15 frames), then moving; at rest again 0.5 s later.
    EXPECT_NEAR(drift[13], 0.0f, 1e-3f);
    EXPECT_GT(drift[16], drift[15]);
    int lastMove = 0;
    for (int i = 1; i < 60; ++i)
        if (drift[i] > drift[i - 1] + 1e-4f) lastMove = i;
    EXPECT_NEAR((lastMove - 14) * kFrame, 0.5f, 2.5f * kFrame);
    // 50 units/s braked to 0 over 0.5 s: 12.5 units.
    EXPECT_NEAR(drift.back(), 12.5f, 1.0f);
}

TEST_F(SniperTest, ZeroFadeTimeFadesAtOnce) {
    params_->f1006FadeTime = 0.0f;
    Stage({Vec3(0, 0, 1000)});
    // The special still runs through to the shot and back to idle, every alpha finite.
    const int frames = RunUntil([&] { return ShotCount() > 0; }, 600);
    EXPECT_LT(frames, 600);
    EXPECT_LT(RunUntil([&] { return ours_->IsSpecialBusy() == 0; }, 600), 600);
    EXPECT_EQ(ours_->effectOn, 0u);
}

TEST_F(SniperTest, LevelsPastTheRowsTakeTheLastRow) {
    Stage({Vec3(0, 0, 1000)});
    ours_->level = 40.0f;
    world_->Update(kFrame);
    EXPECT_EQ(ours_->shotsLeft, 3u);
}

TEST_F(SniperTest, DuelGivesOneStateTwice) {
    uint64_t hashes[2] = {};
    for (uint64_t& hash : hashes) {
        TearDown();
        SetUp();
        ours_ = nullptr;
        hostiles_.clear();
        Stage({Vec3(0, 0, 1000), Vec3(150, 0, 1000)});
        int shots = 0;
        size_t last = 0;
        for (int i = 0; i < 60 * 8; ++i) {
            if (ours_->IsSpecialBusy() == 0 && ours_->specialRequested == 0) {
                ours_->specialGauge = 10000;
                ours_->specialRequested = 1;
            }
            world_->Update(kFrame);
            const size_t now = ShotCount();
            if (now > last) ++shots;
            last = now;
        }
        EXPECT_GT(shots, 0) << "the sniper never fired";
        hash = test::BattleStateHash(*world_);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace kivo::game
