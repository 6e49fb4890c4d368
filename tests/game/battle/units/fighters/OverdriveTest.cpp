// The overdrive fighter: the mounts' overdrive settings and their return, a beam mount's reload,
// the follow-up strike only with another hostile near the destroyed target, and a duel that
// gives one battle state twice.
#include "FighterFixture.h"
#include "game/battle/units/fighters/SlgFighter_1004.h"
#include "game/battle/units/fighters/StrikeMissile.h"

namespace kivo::game {
namespace {

// Steps a stage world through the special attack of an SlgFighter_1004 and compares the mounts,
// the attack range and the missiles in the world with the settings from the parameter block. SetUp
// fills that block, Stage spawns the units and requests the special, and the tests then run frames
// until the fighter's state member is the wanted state function. The duel skips Stage and spawns a
// flying fighter of its own. Tests that need more than one pass call TearDown and SetUp
// themselves, so each pass starts from a new world.
class OverdriveTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        params_->f1004MinRange = 100.0f;
        params_->f1004MaxRange = 3000.0f;
        params_->f1004MaxAngle = 1.0f;
        params_->f1004SpinUpTime = 0.5f;
        params_->f1004Duration = 3.0f;
        params_->f1004CoolDown = 1.0f;
        params_->f1004WeaponMaxRange = 5000.0f;
        params_->f1004WeaponMinRange = 10.0f;
        params_->f1004ReloadSlow = 0.7f;
        params_->f1004ReloadFast = 0.2f;
        params_->f1004TurnValue = 2.0f;
        params_->f1004SpeedScale = 2.0f;
        params_->f1004LifeScale = 1.5f;
        params_->f1004StrikeRadius = 500.0f;
        params_->f1004StrikeSpeed = 400.0f;
    }
    // A projectile gun without wobble, one with wobble and a beam, all weak.
    static std::vector<WeaponDescription> Weapons() {
        // The three guns differ in what the overdrive treats differently: only index 1 wobbles and
        // only index 2 has a shot speed of 0, which makes it the beam. Fire intervals of 1, 2 and
        // 3 s keep the mounts distinguishable when their own values are checked afterwards. A
        // damage of 1 leaves Stage's hostiles, with a million hit points each, alive.
        std::vector<WeaponDescription> out;
        for (int i = 0; i < 3; ++i) {
            WeaponDescription w = Gun(nullptr);
            w.weaponId = static_cast<uint16_t>(0x100 + i);
            w.params.fireInterval = 1.0f + static_cast<float>(i);
            w.params.maxRange = 1500.0f;
            w.params.minRange = 5.0f;
            w.params.shotSpeed = i == 2 ? 0.0f : 600.0f;
            w.params.lifetime = 0.4f;
            w.params.accuracy = 0.25f;
            w.params.damage = w.params.fixedDamage = 1;
            w.turnSpeed = 0.5f;
            w.shot.wobble = i == 1 ? 0.5f : 0.0f;
            out.push_back(w);
        }
        return out;
    }
    // The bystander's position decides whether a follow-up strike is possible. At (200, 0, 1000)
    // it is 200 from the target, inside the strike radius of 500; at (3000, 0, 3000) it is about
    // 3600 away. Both places are farther from our fighter than the target's 1000. The gauge and
    // the request are set only after the first update, once the target has been acquired.
    void Stage(const Vec3& bystander) {
        ours_ = dynamic_cast<SlgFighter_1004*>(Spawn(0, 0x1004, 0x10, Vec3(0, 0, 0), Weapons()));
        ASSERT_NE(ours_, nullptr);
        target_ = Spawn(40, 0x2000, 0x00, Vec3(0, 0, 1000), {}, 1000000);
        bystander_ = Spawn(41, 0x2000, 0x00, bystander, {}, 1000000);
        ASSERT_NE(target_, nullptr);
        ASSERT_NE(bystander_, nullptr);
        world_->Update(kFrame);
        ASSERT_EQ(world_->GetObject(ours_->GetTargetHandle()), target_);
        // A known value that the overdrive must replace with 5000 and put back afterwards.
        ours_->attackRangeMax = 900.0f;
        ours_->specialGauge = 10000;
        ours_->specialRequested = 1;
    }
    bool In(SlgFighter_1004::State s) const { return ours_->state == s; }
    std::vector<StrikeMissile*> Missiles() const {
        std::vector<StrikeMissile*> out;
        for (SlgObject* o = world_->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
            if (auto* m = dynamic_cast<StrikeMissile*>(o)) out.push_back(m);
        return out;
    }

    SlgFighter_1004* ours_ = nullptr;
    SlgUnit* target_ = nullptr;
    SlgUnit* bystander_ = nullptr;
};

TEST_F(OverdriveTest, MountsTakeTheOverdriveSettingsAndGetTheirOwnBack) {
    Stage(Vec3(3000, 0, 3000));
    ASSERT_EQ(ours_->mountCount, 3u);
    // Copies are taken before any frame of the special runs, because the overdrive writes into the
    // mounts' own params.
    std::vector<WeaponParams> before;
    std::vector<float> turns;
    for (uint32_t i = 0; i < 3; ++i) {
        before.push_back(ours_->mounts[i]->params);
        turns.push_back(ours_->mounts[i]->turnSpeed);
    }
    ASSERT_LT(RunUntil([&] { return In(&SlgFighter_1004::StateOverdrive); }, 120), 120);
    EXPECT_EQ(ours_->specialGauge, 0u);
    EXPECT_EQ(ours_->attackRangeMax, 5000.0f);
    // Index 0 has no wobble and takes the slow reload, index 1 wobbles and takes the fast one. The
    // beam reloads after its scaled lifetime plus 0.1 s: 0.4 * 1.5 = 0.6, then 0.7.
    const float reloads[3] = {0.7f, 0.2f, 0.4f * 1.5f + 0.1f};  // slow, fast, beam
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const WeaponMount& m = *ours_->mounts[i];
        EXPECT_EQ(m.params.maxRange, 5000.0f);
        EXPECT_EQ(m.params.minRange, 10.0f);
        EXPECT_EQ(m.params.shotSpeed, before[i].shotSpeed * 2.0f);
        EXPECT_FLOAT_EQ(m.params.lifetime, 0.6f);
        EXPECT_FLOAT_EQ(m.params.fireInterval, reloads[i]);
        EXPECT_EQ(m.turnSpeed, 2.0f);
    }
    // 400 frames are about 6.7 s, ample for the 3 s duration; the 120 frames allowed elsewhere are
    // 2 s, against 0.5 s of spin-up and 1 s of cool-down.
    ASSERT_LT(RunUntil([&] { return In(&SlgFighter_1004::StateCoolDown); }, 400), 400);
    EXPECT_EQ(ours_->attackRangeMax, 900.0f);
    EXPECT_TRUE(ours_->savedReload.empty());
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const WeaponMount& m = *ours_->mounts[i];
        EXPECT_EQ(m.params.maxRange, before[i].maxRange);
        EXPECT_EQ(m.params.minRange, before[i].minRange);
        EXPECT_EQ(m.params.shotSpeed, before[i].shotSpeed);
        EXPECT_EQ(m.params.lifetime, before[i].lifetime);
        EXPECT_EQ(m.params.fireInterval, before[i].fireInterval);
        EXPECT_EQ(m.params.accuracy, before[i].accuracy);
        EXPECT_EQ(m.turnSpeed, turns[i]);
    }
    ASSERT_LT(RunUntil([&] { return ours_->IsSpecialBusy() == 0; }, 120), 120);
    EXPECT_EQ(ours_->specialActive, 0u);
}

TEST_F(OverdriveTest, DestroyedTargetDrawsOneStrikeOnlyWithAHostileNearIt) {
    for (const bool near : {false, true}) {
        SCOPED_TRACE(near ? "a hostile near the target" : "none near the target");
        // The framework has already run SetUp once, so each pass first takes that world down; the
        // unit pointers from the previous pass are replaced by Stage.
        TearDown();
        SetUp();
        Stage(near ? Vec3(200, 0, 1000) : Vec3(3000, 0, 3000));
        ASSERT_LT(RunUntil([&] { return In(&SlgFighter_1004::StateOverdrive); }, 120), 120);
        // The state runs before the order looks for a new target: it sees the destroyed one.
        target_->hitPoints = 0;
        world_->Update(kFrame);
        const auto missiles = Missiles();
        if (!near) {
            EXPECT_TRUE(missiles.empty());
            EXPECT_EQ(ours_->strikeDone, 0u);
            continue;
        }
        ASSERT_EQ(missiles.size(), 1u);
        EXPECT_EQ(ours_->strikeDone, 1u);
        EXPECT_TRUE(SameObject(missiles[0]->avoidTarget, target_->handle));
        EXPECT_TRUE(SameObject(missiles[0]->launcher, ours_->handle));
        EXPECT_EQ(missiles[0]->side, 0x10);
        // The fuse is the flight time to the target plus a fifth: 1000 / 400 = 2.5 s, times 1.2
        // gives 3 s. The ten frames below last only about 0.17 s, so the first missile is still
        // there to be counted.
        EXPECT_NEAR(missiles[0]->fuseTime, 1000.0f / 400.0f * 1.2f, 0.05f);
        EXPECT_EQ(missiles[0]->speed, 400.0f);
        for (int i = 0; i < 10; ++i) world_->Update(kFrame);
        EXPECT_EQ(Missiles().size(), 1u);  // one strike per overdrive
    }
}

TEST_F(OverdriveTest, LostTargetEndsTheOverdriveAtOnce) {
    Stage(Vec3(3000, 0, 3000));
    // Read while the special is only requested, so this is the gun's own 1500 and not the
    // overdrive's 5000.
    const float range = ours_->mounts[0]->params.maxRange;
    ASSERT_LT(RunUntil([&] { return In(&SlgFighter_1004::StateOverdrive); }, 120), 120);
    // Deleting the unit, unlike setting its hit points to 0, leaves the fighter with a handle to
    // an object that is gone. The bystander is still alive, yet the overdrive has to end within
    // one frame and give the mounts their settings back.
    delete target_;
    world_->Update(kFrame);
    EXPECT_TRUE(In(&SlgFighter_1004::StateCoolDown));
    EXPECT_EQ(ours_->mounts[0]->params.maxRange, range);
}

TEST_F(OverdriveTest, DuelGivesOneStateTwice) {
    uint64_t hashes[2] = {};
    for (uint64_t& hash : hashes) {
        TearDown();
        SetUp();
        // Built by hand because Spawn sets the flight values to a unit that stays in place, while
        // the duel needs a fighter that moves.
        test::UnitEntry e(0, 0x1004, 3000, 0x10, Vec3(-800, 0, 0), 0);
        e.Flight(150.0f, 1.2f, 80.0f, 900.0f);
        e.unit.value[24] = 100000;
        e.unit.value[10] = e.unit.value[11] = 1.0f;
        e.unit.order = static_cast<uint32_t>(StageOrder::kAttack);
        e.unit.u60 = world_->objectManager->OpenMObj(gunPath_.c_str());
        e.weapons = Weapons();
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot, &e.weapons), 1u);
        SlgUnit* ours = world_->FindUnitById(0, true);
        ASSERT_NE(Spawn(40, 0x2000, 0x00, Vec3(800, 0, 200), Weapons(), 400), nullptr);
        ASSERT_NE(Spawn(41, 0x2000, 0x00, Vec3(900, 0, 300), {}, 3000), nullptr);
        const SlgHandle ourHandle = ours->handle;
        int specials = 0;
        for (int i = 0; i < 60 * 12; ++i) {
            // The fighter may be destroyed in the duel, so its handle is looked up before the
            // pointer is used, here and again after the update.
            if (world_->GetObject(ourHandle) != ours) break;
            // Refilling the gauge whenever the fighter is idle makes the special run as often as
            // it can within the 12 s.
            if (ours->IsSpecialBusy() == 0 && ours->specialRequested == 0) {
                ours->specialGauge = 10000;
                ours->specialRequested = 1;
            }
            const uint32_t busyBefore = ours->IsSpecialBusy();
            world_->Update(kFrame);
            if (world_->GetObject(ourHandle) == ours && busyBefore == 0 &&
                ours->IsSpecialBusy() != 0)
                ++specials;
        }
        // Equal hashes would say nothing about the overdrive if it had not started in the duel.
        EXPECT_GT(specials, 0) << "the overdrive never ran";
        hash = test::BattleStateHash(*world_);
    }
    EXPECT_EQ(hashes[0], hashes[1]);
}

}  // namespace
}  // namespace kivo::game
