// Weapon mounts on a gun model: construction from the frame names, targeting, the fire decision
// on whole 0.1 s steps, the staggered salvo and the spawn step's costs and limits.
#include <algorithm>
#include <cmath>

#include "game/battle/units/SlgOrder.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game {

using test::TestUnit;

namespace {

// Builds weapon mounts on the fixture's gun model and drives them frame by frame, reading the
// outcome from the mount's own fields and from the live shots in the world's object chain. Think
// picks a target itself before deciding to fire, Update is handed one, and UpdateManual stands for
// the player's trigger. Each test stages the same pair, a shooter at the origin and a hostile 200
// units ahead, then adjusts the description from Gun() or the mount's params. Shots are separate
// objects that outlive their mount, so tests that run several cases delete them before the next
// case counts again.
class WeaponMountTest : public test::WeaponFixture {
  protected:
    void SetUp() override {
        WeaponFixture::SetUp();
        // The two side codes, 0x00 and 0x10, make the pair hostile to each other, and both units
        // keep category 1, the one Gun()'s target mask accepts.
        shooter_ = Unit({0, 0, 0}, 1, 0x00);
        target_ = Unit({0, 2, 200}, 2, 0x10);
        ASSERT_NE(shooter_, nullptr);
        ASSERT_NE(target_, nullptr);
    }
    TestUnit* shooter_ = nullptr;
    TestUnit* target_ = nullptr;
};

// Create gives null as soon as one named frame is absent from the model: an unknown mount frame
// fails even with a good barrel, and barrel9 fails the whole mount although barrel0 exists. Naming
// only barrel1 is fine, as barrels need not start at 0.
TEST_F(WeaponMountTest, MissingFramesYieldNoMount) {
    struct Case {
        const char* mount;
        std::vector<std::string> barrels;
        bool made;
    } const cases[] = {
        {"mount", {"barrel0", "barrel1"}, true},
        {"mount", {"barrel1"}, true},
        {"turret", {"barrel0"}, false},
        {"mount", {"barrel0", "barrel9"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount + std::string(" ") + c.barrels.back());
        WeaponDescription d = Gun(shooter_);
        d.mountFrameName = c.mount;
        d.barrelFrameNames = c.barrels;
        WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
        EXPECT_EQ(mount != nullptr, c.made);
        if (mount == nullptr) continue;
        EXPECT_EQ(mount->barrelCount, c.barrels.size());
        // A new mount has no shot pending on any barrel, so the first salvo starts from idle
        // timers.
        for (float t : mount->barrelTimers) EXPECT_EQ(t, kBarrelIdle);
        delete mount;
    }
}

// CanTarget returns the matching mask bit itself, not a plain yes or no, so the expected values
// are 1, 2, 8 and 16. Category 14 gives 0 because its bit 4 is cleared from the mask, while 0, 3
// and 19 give 0 although every other bit of 0x1F is set.
TEST_F(WeaponMountTest, CategoryTableSelectsTheMaskBit) {
    WeaponDescription d = Gun(shooter_);
    d.params.targetMask = 0x1F & ~4u;  // everything but category 14
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    struct Case {
        uint16_t category;
        uint32_t bit;
    } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {14, 0}, {15, 8}, {16, 16}, {19, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        target_->categoryWord = c.category;
        EXPECT_EQ(mount->CanTarget(*target_), c.bit);
    }
    delete mount;
}

// Decisions fall on whole 0.1 s steps of frame time; the remainder carries over. With stagger 0
// both barrels fire in the decision's frame.
TEST_F(WeaponMountTest, SalvosStartOnWholeDecisionSteps) {
    struct Case {
        float dt;
        std::vector<size_t> shotsAfterFrame;
    } const cases[] = {
        {0.03f, {0, 0, 0, 2, 2, 2, 4, 4}},  // 0.12 then 0.21: the 0.02 carried over
        {0.05f, {0, 2, 2, 4, 4, 6}},
        {0.1f, {2, 4, 6}},
        {0.25f, {2, 4, 6}},  // one decision per frame however long the frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, Gun(shooter_));
        ASSERT_NE(mount, nullptr);
        for (size_t frame = 0; frame < c.shotsAfterFrame.size(); ++frame) {
            // Only the mount is stepped, not the world, so fired shots stay in the chain and the
            // expected counts are running totals. At 0.05 s a decision falls on every second
            // frame, giving 2, 4 and 6 shots after frames 1, 3 and 5.
            mount->Think(c.dt, shooter_);
            EXPECT_EQ(Shots().size(), c.shotsAfterFrame[frame]) << "frame " << frame;
        }
        delete mount;
        // The next case counts from zero, so this case's shots must be gone before it starts.
        for (Projectile* p : Shots()) delete p;
    }
}

// Barrel 0 fires in the decision's frame and barrel 1 once its own delay has run out: one frame of
// 0.1 s does not cover 0.15 s, two do, hence 1 and then 2 shots.
TEST_F(WeaponMountTest, StaggerSpreadsTheSalvoOverFrames) {
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, Gun(shooter_, 0.15f));
    ASSERT_NE(mount, nullptr);
    mount->params.fireInterval = 10.0f;      // one salvo only
    const size_t expected[] = {1, 2, 2, 2};  // barrel 1 waits 0.15 s: the next 0.1 s frame
    for (size_t frame = 0; frame < 4; ++frame) {
        mount->Think(0.1f, shooter_);
        EXPECT_EQ(Shots().size(), expected[frame]) << "frame " << frame;
    }
    delete mount;
}

// Each barrel tests the target again when its own delay ends, not just when the salvo is decided.
// Barrel 0 fires at once; the target then changes to category 2, whose bit is not in the mask of
// 1, and barrel 1 must drop its pending shot and return to idle instead of firing or staying
// armed.
TEST_F(WeaponMountTest, BarrelWhoseTargetLeavesTheMaskResetsUnfired) {
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, Gun(shooter_, 0.15f));
    ASSERT_NE(mount, nullptr);
    mount->params.fireInterval = 10.0f;
    mount->Update(target_, 0.1f);
    ASSERT_EQ(Shots().size(), 1u);
    // A timer below kBarrelCounting marks a barrel with a shot still to come.
    EXPECT_LT(mount->barrelTimers[1], kBarrelCounting);
    target_->categoryWord = 2;  // no longer in the mask
    // Three more frames make 0.3 s, twice the stagger delay, so barrel 1 has certainly had its
    // turn.
    for (int i = 0; i < 3; ++i) mount->Update(target_, 0.1f);
    EXPECT_EQ(Shots().size(), 1u);
    EXPECT_EQ(mount->barrelTimers[1], kBarrelIdle);
    delete mount;
}

TEST_F(WeaponMountTest, TargetChoiceTakesTheNearestHostileInRange) {
    // The three units to be passed over stand at 50, 30 and 40, closer than the right answer at
    // 100, so losing any one of the filters for side, started life or damageable state would
    // change the pick.
    TestUnit* nearer = Unit({0, 2, 100}, 3, 0x10);
    TestUnit* friendly = Unit({0, 2, 50}, 4, 0x00);
    TestUnit* unstarted = Unit({0, 2, 30}, 5, 0x10);
    TestUnit* shielded = Unit({0, 2, 40}, 6, 0x10);
    ASSERT_TRUE(nearer && friendly && unstarted && shielded);
    unstarted->lifeClock = -1.0f;
    shielded->stateFlags = 0;
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, Gun(shooter_));
    ASSERT_NE(mount, nullptr);
    // The step of 0.01 s is far below the 0.1 s decision step, which shows that the target is
    // chosen on every frame and not only when a shot is decided.
    mount->Think(0.01f, shooter_);
    EXPECT_TRUE(SameObject(mount->currentTarget, nearer->handle));
    // The order's target comes first while it lies in range.
    SlgOrder* order = SlgOrder::Create(shooter_, OrderKind::kAttack);
    ASSERT_NE(order, nullptr);
    // The order names the unit at 200, so taking it over the one at 100 proves that the order
    // outranks distance.
    order->SetTarget(target_->handle);
    shooter_->SetPrimaryOrder(order);
    // Emptied so the next choice starts from no target instead of from the nearer unit held so
    // far.
    mount->currentTarget = {};
    mount->Think(0.01f, shooter_);
    EXPECT_TRUE(SameObject(mount->currentTarget, target_->handle));
    // Out of range, nothing is kept.
    mount->params.maxRange = 10.0f;
    // With a limit of 10 even the closest other unit, at 30, is too far, and the order's target
    // gets no exception: the handle held from the last frame is cleared.
    mount->Think(0.01f, shooter_);
    EXPECT_TRUE(mount->currentTarget.IsEmpty());
    delete mount;
}

// One target is reused and moved for every case, so position and dying timer are both set each
// time. At {300, 2, 200} it is about 360 units away, inside the range of 1000, but some 0.98 rad
// off the barrel's axis against the 0.5 allowed, so the cone alone stops that shot.
TEST_F(WeaponMountTest, ShotTestsRangeConeAndDyingTargets) {
    struct Case {
        const char* name;
        Vec3 at;
        float minRange;
        float dying;
        uint32_t forceFire;
        size_t shots;
    } const cases[] = {
        {"ahead", {0, 2, 200}, 0, 0, 0, 2},
        {"too near", {0, 2, 200}, 300, 0, 0, 0},
        {"outside the cone", {300, 2, 200}, 0, 0, 0, 0},
        {"dying", {0, 2, 200}, 0, 1.0f, 0, 0},
        {"forced past every test", {300, 2, 200}, 300, 1.0f, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Place moves the model and its bounds along with the unit, so no case sees the previous
        // case's geometry.
        target_->Place(c.at);
        target_->dyingTimer = c.dying;
        WeaponDescription d = Gun(shooter_);
        d.params.minRange = c.minRange;
        WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
        ASSERT_NE(mount, nullptr);
        mount->forceFire = c.forceFire;
        mount->Update(target_, 0.1f);
        EXPECT_EQ(Shots().size(), c.shots);
        delete mount;
        for (Projectile* p : Shots()) delete p;
    }
}

// Payment and limit are checked per barrel, not per salvo. At a cost of 10, a fighter with 25 goes
// to 15 and then 5 and fires twice; with 15 it pays once and the second barrel, finding 5, stays
// silent. The ship type fires on an empty store. The fixture's limit is 100, so starting at 99
// leaves room for one counted shot.
TEST_F(WeaponMountTest, SpawnPaysAmmunitionAndKeepsTheShotLimit) {
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t ammunition;
        float threshold;  // above 0.5: counted against the limit
        uint32_t liveShots;
        size_t shots;
        uint32_t ammunitionAfter;
    } const cases[] = {
        {"fighter pays", 0x1001, 25, 0, 0, 2, 5},
        {"fighter short of ammunition", 0x1001, 15, 0, 0, 1, 5},
        {"ship pays nothing", 0x2000, 0, 0, 0, 2, 0},
        {"counted shots up to the limit", 0x2000, 0, 1, 99, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shooter_->typeCode = c.type;
        shooter_->ammunition = c.ammunition;
        world_->liveShots = c.liveShots;
        WeaponDescription d = Gun(shooter_);
        d.params.ammoCost = 10;
        d.params.threshold = c.threshold;
        WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
        ASSERT_NE(mount, nullptr);
        mount->Update(target_, 0.1f);
        EXPECT_EQ(Shots().size(), c.shots);
        EXPECT_EQ(shooter_->ammunition, c.ammunitionAfter);
        delete mount;
        for (Projectile* p : Shots()) delete p;
        EXPECT_EQ(world_->liveShots, c.liveShots);  // deleted shots give their count back
    }
}

// Chances of 1.1 and 0 take the luck out of the rolls. A critical counts as an aimed hit even with
// no accuracy, the shooter's factor can turn an aimed hit back into a miss, and a locked gauge
// makes a miss of a sure critical. An aimed shot also records the target among the shooter's
// engaged units; a miss does not.
TEST_F(WeaponMountTest, HitDecisionMarksTheShooter) {
    struct Case {
        const char* name;
        float critical;
        float accuracy;
        float evade;  // the shooter's shot factor
        uint16_t type;
        uint32_t lock;
        uint32_t aimed, crit, flags;
    } const cases[] = {
        {"critical", 1.1f, 0, 0, 0x2000, 0, 1, 1, SlgUnit::kShotEngaged},
        {"aimed", 0, 1.1f, 0, 0x2000, 0, 1, 0, SlgUnit::kShotEngaged},
        {"evaded", 0, 1.1f, 1.1f, 0x2000, 0, 0, 0, SlgUnit::kShotMissed},
        {"locked gauge", 1.1f, 0, 0, 0x1002, 1, 0, 0, SlgUnit::kShotMissed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shooter_->typeCode = c.type;
        shooter_->ammunition = 100;
        shooter_->gaugeLock = c.lock;
        // The shooter serves every case, so marks left by the previous shot would otherwise be
        // read as this one's result.
        shooter_->shotFlags = 0;
        shooter_->engagedUnits = {};
        shooter_->tuning.attackValue = c.evade;
        WeaponDescription d = Gun(shooter_);
        // A single barrel means a single hit decision, so the flags can be tied to shots[0].
        d.barrelFrameNames = {"barrel0"};
        d.shot.criticalChance = c.critical;
        d.params.accuracy = c.accuracy;
        WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
        ASSERT_NE(mount, nullptr);
        mount->Update(target_, 0.1f);
        const std::vector<Projectile*> shots = Shots();
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_EQ(shots[0]->aimedHit, c.aimed);
        EXPECT_EQ(shots[0]->critical, c.crit);
        EXPECT_EQ(shooter_->shotFlags, c.flags);
        const bool engaged =
            std::any_of(shooter_->engagedUnits.begin(), shooter_->engagedUnits.end(),
                        [&](const SlgHandle& h) { return SameObject(h, target_->handle); });
        EXPECT_EQ(engaged, c.aimed == 1);
        delete mount;
        for (Projectile* p : shots) delete p;
    }
}

// The player's own mount fires along its barrels without a target, and with one skips the range
// test while it has no lead.
TEST_F(WeaponMountTest, ManualFireNeedsNoTarget) {
    WeaponDescription d = Gun(shooter_);
    d.params.minRange = 500.0f;  // the target at 200 is too near for automatic fire
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    mount->UpdateManual(nullptr, 0.1f);
    std::vector<Projectile*> shots = Shots();
    ASSERT_EQ(shots.size(), 2u);
    for (Projectile* p : shots) {
        EXPECT_NEAR(Row(p->orientation, 2).z, 1.0f, 1e-5f);  // straight along the barrel
        EXPECT_TRUE(p->targetHandle.IsEmpty());
        delete p;
    }
    // The same target at 200 with a minimum range of 500 is accepted here because the lead factor
    // is still zero.
    mount->UpdateManual(target_, 0.1f);
    shots = Shots();
    EXPECT_EQ(shots.size(), 2u);
    for (Projectile* p : shots) {
        EXPECT_TRUE(SameObject(p->targetHandle, target_->handle));
        delete p;
    }
    mount->params.leadFactor = 1.0f;  // a lead value brings the range test back
    mount->UpdateManual(target_, 0.1f);
    EXPECT_TRUE(Shots().empty());
    delete mount;
}

// A leading mount aims through the world's lead operation: with the stage's gravity the aim
// point of a resting target is raised above it (the low ballistic arc); without gravity it is
// the target itself.
TEST_F(WeaponMountTest, LeadingAimFollowsTheStageGravity) {
    WeaponDescription d = Gun(shooter_);
    d.params.leadFactor = 1.0f;
    // At 400 units per second the shot needs about 0.5 s for 200 units, and a gravity of 200 pulls
    // it down some 25 units in that time, well clear of the 1-unit margin tested below. At Gun()'s
    // speed of 100 no arc would reach that far.
    d.params.shotSpeed = 400.0f;
    d.params.fireInterval = 100.0f;
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    for (const float gravity : {0.0f, 200.0f}) {
        SCOPED_TRACE(gravity);
        world_->gravity = gravity;
        // The long fire interval holds back a second salvo, yet the aim point is still worked out
        // anew on this call.
        mount->Update(target_, 0.1f);
        if (gravity == 0.0f) {
            EXPECT_NEAR(mount->aimPoint.y, target_->position.y, 1e-3f);
        } else {
            EXPECT_GT(mount->aimPoint.y, target_->position.y + 1.0f);
        }
        EXPECT_EQ(mount->hasSolution, 1u);
    }
    for (Projectile* p : Shots()) delete p;
    delete mount;
}

// The target lies a quarter turn away, 1.5708 rad. At 1 rad/s and 0.5 s per step the yaw runs 0.5,
// 1.0, 1.5 and then stops at the target's angle instead of overshooting, which also clears the
// turning flag. The limit of 4 exceeds half a turn, so it does not interfere in this first part.
TEST_F(WeaponMountTest, TurretTurnsTowardTheTargetWithinItsSpeed) {
    target_->Place({200, 2, 0});  // a quarter turn to the right
    WeaponDescription d = Gun(shooter_);
    d.turnSpeed = 1.0f;
    d.yawLimit = 4.0f;
    d.pitchUpper = 1.0f;
    d.pitchLower = 1.0f;
    d.params.fireInterval = 100.0f;
    WeaponMount* mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    mount->Update(target_, 0.5f);
    EXPECT_NEAR(mount->aimYaw, 0.5f, 1e-5f);
    EXPECT_EQ(mount->turning, 1u);
    for (int i = 0; i < 4; ++i) {
        // The turn reaches the model's frame matrices through this update, so it has to run
        // between steps and once more before the barrel matrix is read.
        world_->objectManager->Update(shooter_->model);
        mount->Update(target_, 0.5f);
    }
    world_->objectManager->Update(shooter_->model);
    EXPECT_NEAR(mount->aimYaw, 1.5707963f, 1e-3f);
    EXPECT_EQ(mount->turning, 0u);
    D3DXMATRIX barrel;
    ASSERT_TRUE(mount->GetBarrelMatrix(0, &barrel));
    EXPECT_NEAR(Row(barrel, 2).x, 1.0f, 1e-3f);  // the barrel now points at +x
    // A limited yaw stops short of the target.
    delete mount;
    d.yawLimit = 0.3f;
    // The first mount left the shared model's frames turned; they are put back before the second
    // mount is made, so it starts from straight ahead.
    world_->objectManager->ResetFrameLocalMatrix(shooter_->model);
    world_->objectManager->Update(shooter_->model);
    mount = WeaponMount::Create(world_.get(), kWeaponMountKind, d);
    ASSERT_NE(mount, nullptr);
    mount->Update(target_, 0.2f);
    mount->Update(target_, 0.2f);
    // A step that would pass the limit is refused whole, not cut to fit: the first moves to 0.2,
    // the second would reach 0.4 and is dropped, so the yaw stays at 0.2 and not 0.3.
    EXPECT_NEAR(mount->aimYaw, 0.2f, 1e-5f);
    delete mount;
}

}  // namespace
}  // namespace kivo::game
