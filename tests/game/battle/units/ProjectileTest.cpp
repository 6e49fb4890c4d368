// Shots against box-model units: the damage formula, who is credited, messages, the spent shot,
// beams that hit once per frame, homing, the charged beam and the end report.
#include <algorithm>
#include <cmath>

#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/actors/TrailStreak.h"
#include "game/battle/world/BattleHeap.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game {

using test::TestUnit;

namespace {

// Sets up a shooter at the origin on side 0x00 and a target 100 units along +z on side 0x10, so
// the two are hostile unless a test changes a side. Tests create a shot and step it by hand with
// Update. A plain bullet costs the target 100, its fixed damage.
class ProjectileTest : public test::WeaponFixture {
  protected:
    void SetUp() override {
        WeaponFixture::SetUp();
        shooter_ = Unit({0, 0, 0}, 1, 0x00);
        target_ = Unit({0, 0, 100}, 2, 0x10);
        ASSERT_NE(shooter_, nullptr);
        ASSERT_NE(target_, nullptr);
    }

    // A bullet 20 units short of the target's near face, flying at it at 1000 units a second.
    ProjectileSpawnRecord Bullet(const SlgUnit* target) {
        ProjectileSpawnRecord r;
        // The record holds only pointers to position and orientation, so what they point to has to
        // live until the shot is created. That is why both are fixture members, and why tests that
        // move the start keep a named local for it.
        r.actor.position = &start_;
        r.actor.orientation = &identity_;
        r.actor.speed = 1000.0f;
        r.actor.lifetime = 5.0f;
        r.weaponId = 0x100;
        r.damage = 200;
        r.fixedDamage = 100;
        r.launchSpeed = 1000.0f;
        r.shooterHandle = shooter_->handle;
        if (target != nullptr) r.targetHandle = target->handle;
        return r;
    }

    // A shot that hits is only marked finished and stays allocated, so a test can still read it
    // after Update and then deletes it itself.
    Projectile* Fire(ProjectileSpawnRecord r) {
        Projectile* p = Projectile::Create(world_.get(), 0x90, &r, 1);
        EXPECT_NE(p, nullptr);
        return p;
    }

    Vec3 start_{0, 0, 75};
    D3DXMATRIX identity_ = IdentityMatrix();
    TestUnit* shooter_ = nullptr;
    TestUnit* target_ = nullptr;
};

// One trail record on the battle heap whose flame and glow models are copies of the gun model.
AttachmentRecord** OneTrail(SlgWorld& world, const SlgUnit& from) {
    // The list and the record both come from the battle heap; the record is constructed in place,
    // which gives its fields their starting values before the few set here.
    auto** list = static_cast<AttachmentRecord**>(BattleAlloc(sizeof(AttachmentRecord*)));
    list[0] = new (BattleAlloc(sizeof(AttachmentRecord))) AttachmentRecord();
    list[0]->sampleCount = 4;
    list[0]->flameModel = world.objectManager->CopyMObj(from.model);
    list[0]->glowModel = world.objectManager->CopyMObj(from.model);
    return list;
}

// Asks for the model's world matrix only to see whether the call succeeds: 0 means the handle
// still names an open model. The matrix itself is dropped.
bool ModelOpen(SlgWorld& world, Farhollow::Handle<Farhollow::tagModel> model) {
    XMath::Matrix m;
    return world.objectManager->GetWorldMatrix(model, m) == 0;
}

TEST_F(ProjectileTest, ShotThatCannotRegisterClosesItsTrailModels) {
    // Fills the world with probes until it refuses one, so that the shot below cannot register
    // either.
    while (test::ProbeActor::Create(world_.get(), 0x30) != nullptr) {
    }
    ProjectileSpawnRecord r = Bullet(target_);
    r.actor.attachments = OneTrail(*world_, *shooter_);
    r.actor.attachmentCount = 1;
    // The handles are copied out first, because the checks after the failed creation must not
    // depend on the record still being there.
    const auto flame = r.actor.attachments[0]->flameModel;
    const auto glow = r.actor.attachments[0]->glowModel;
    ASSERT_TRUE(ModelOpen(*world_, flame));
    ASSERT_TRUE(ModelOpen(*world_, glow));
    // Called directly, as Fire expects a shot and would report the wanted null as a failure.
    EXPECT_EQ(Projectile::Create(world_.get(), 0x90, &r, 1), nullptr);
    EXPECT_FALSE(ModelOpen(*world_, flame));
    EXPECT_FALSE(ModelOpen(*world_, glow));
}

TEST_F(ProjectileTest, RegisteredShotLeavesItsTrailModelsToTheTrail) {
    ProjectileSpawnRecord r = Bullet(target_);
    r.actor.attachments = OneTrail(*world_, *shooter_);
    r.actor.attachmentCount = 1;
    const auto flame = r.actor.attachments[0]->flameModel;
    Projectile* shot = Fire(r);
    ASSERT_NE(shot, nullptr);
    ASSERT_EQ(shot->attachmentCount, 1u);
    EXPECT_NE(world_->GetObject(shot->attachmentHandles[0]), nullptr);
    EXPECT_TRUE(ModelOpen(*world_, flame));
}

TEST_F(ProjectileTest, DamageFollowsFixedArmouredAndLowHealthRules) {
    struct Case {
        const char* name;
        uint32_t damage, fixed, aimed;
        float defence, defenceScale, lowHealthFactor, health, threshold;
        float expected;
    } const cases[] = {
        {"fixed only", 200, 100, 0, 0.5f, 1.0f, 1.0f, 1.0f, 0.2f, 100.0f},
        {"aimed: armoured beats fixed", 200, 100, 1, 0.25f, 1.0f, 1.0f, 1.0f, 0.2f, 150.0f},
        {"aimed: fixed beats armoured", 200, 100, 1, 0.75f, 1.0f, 1.0f, 1.0f, 0.2f, 100.0f},
        {"zero fixed, not aimed", 200, 0, 0, 0.0f, 1.0f, 1.0f, 1.0f, 0.2f, 0.0f},
        {"low-health factor above the threshold", 200, 0, 1, 0.0f, 1.0f, 0.5f, 0.5f, 0.2f, 100.0f},
        {"full damage at the threshold", 200, 0, 1, 0.0f, 1.0f, 0.5f, 0.2f, 0.2f, 200.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectileSpawnRecord r = Bullet(nullptr);
        r.damage = c.damage;
        r.fixedDamage = c.fixed;
        r.shot.aimedHit = c.aimed;
        Projectile* p = Fire(r);
        ASSERT_NE(p, nullptr);
        // These are fields of the shot, set after creation so that the formula can be tested
        // without a target or a flight.
        p->defence = c.defence;
        p->defenceScale = c.defenceScale;
        p->lowHealthFactor = c.lowHealthFactor;
        EXPECT_FLOAT_EQ(p->HitDamage(c.health, c.threshold), c.expected);
        delete p;
    }
}

// The target loses hit points whoever fires; the side decides where the loss is booked. A hostile
// shooter gets it as damage dealt and becomes the last attacker, a friendly one gets it as
// friendly damage and does not. A fighter (0x1001) also gains special gauge equal to the damage,
// but from hostile fire only. With 30 hit points left, 30 and not 100 is taken and credited.
TEST_F(ProjectileTest, HitCreditsHostileShootersOnly) {
    struct Case {
        const char* name;
        uint16_t shooterSide, targetType;
        uint32_t targetHitPoints;
        uint32_t taken, dealt, friendly, gauge;
        bool attackerSet;
    } const cases[] = {
        {"hostile", 0x00, 0x2000, 1000, 100, 100, 0, 0, true},
        {"friendly", 0x10, 0x2000, 1000, 100, 0, 100, 0, false},
        {"hostile on a fighter", 0x00, 0x1001, 1000, 100, 100, 0, 100, true},
        {"friendly on a fighter", 0x10, 0x1001, 1000, 100, 0, 100, 0, false},
        {"capped at the hit points left", 0x00, 0x2000, 30, 30, 30, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shooter_->sideCode = c.shooterSide;
        // The same two units serve every case, so their counters start again from zero.
        shooter_->damageDealt = shooter_->friendlyDamage = 0;
        target_->typeCode = c.targetType;
        target_->hitPoints = c.targetHitPoints;
        target_->damageTaken = target_->specialGauge = 0;
        target_->lastAttacker = {};
        Projectile* p = Fire(Bullet(target_));
        ASSERT_NE(p, nullptr);
        // In 0.03 s the bullet flies 30 units, from z = 75 past the near face at 95, so the hit
        // falls inside one step.
        p->Update(0.03f);
        EXPECT_EQ(p->finished, 1u);
        EXPECT_NEAR(p->position.z, 95.0f, 1e-3f);  // moved onto the hit point
        EXPECT_EQ(target_->hitPoints, c.targetHitPoints - c.taken);
        EXPECT_EQ(target_->damageTaken, c.taken);
        EXPECT_EQ(target_->wasHit, 1u);
        EXPECT_EQ(shooter_->damageDealt, c.dealt);
        EXPECT_EQ(shooter_->friendlyDamage, c.friendly);
        EXPECT_EQ(target_->specialGauge, c.gauge);
        EXPECT_EQ(SameObject(target_->lastAttacker, shooter_->handle), c.attackerSet);
        delete p;
    }
}

TEST_F(ProjectileTest, ShotsPassingWideOfEveryUnitHitNothing) {
    ProjectileSpawnRecord r = Bullet(nullptr);
    const Vec3 wide(50, 0, 75);
    r.actor.position = &wide;
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    p->Update(0.02f);
    EXPECT_EQ(p->finished, 0u);
    EXPECT_EQ(target_->damageTaken, 0u);
    // Without a target every unit but the shooter is a candidate.
    p->position = p->prevPosition = Vec3(0, 0, 75);
    // The unfinished shot is reused from its new place: 30 units from z = 75 cross the near face
    // at 95.
    p->Update(0.03f);
    EXPECT_EQ(target_->damageTaken, 100u);
    delete p;
}

// Detail 0 is the full setting: a bullet hit there leaves one streak, levels 1 and 2 leave none,
// and a beam leaves none even at 0.
TEST_F(ProjectileTest, BulletHitsThrowSparksAtFullDetailOnly) {
    struct Case {
        uint32_t detail;
        bool beam;
        size_t streaks;
    } const cases[] = {{0, false, 1}, {1, false, 0}, {2, false, 0}, {0, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "detail " << c.detail << (c.beam ? " beam" : ""));
        world_->detailLevel = c.detail;
        ProjectileSpawnRecord r = Bullet(target_);
        if (c.beam) {
            r.actor.speed = r.launchSpeed = 0.0f;
            r.beamVector = Vec3(0, 0, 500);
        }
        Projectile* p = Fire(r);
        ASSERT_NE(p, nullptr);
        p->Update(0.03f);
        size_t streaks = 0;
        for (SlgObject* o = world_->chainHead->next; o != ChainEnd(); o = o->next) {
            if (auto* streak = dynamic_cast<TrailStreak*>(o)) {
                ++streaks;
                EXPECT_EQ(streak->streakColour, 0xFF8000FFu);
                // A tail sample every 0.3 s, so the tail lags behind the head.
                EXPECT_FLOAT_EQ(streak->interval, 0.3f);
                // Removed so that the next case does not count it. The loop has to stop here
                // because its step would read the next pointer of a deleted object, so the count
                // is at most one.
                delete streak;
                break;
            }
        }
        EXPECT_EQ(streaks, c.streaks);
        delete p;
    }
}

// A hit is spoken about only when the shot has notify set, once by each unit. A critical hit uses
// 5 and 9 in place of 6 and 10, and only if it is heavy enough: 100 * 0.1 = 10 stays under 5 % of
// 1000, which is 50, so nobody speaks.
TEST_F(ProjectileTest, MessagesFollowCriticalAndNotifyFlags) {
    struct Case {
        const char* name;
        uint32_t notify, critical;
        float scale;                       // damageScale of a critical shot
        uint32_t shooterSays, targetSays;  // the one event each speaks, 0 for none
    } const cases[] = {
        {"silent shot", 0, 0, 1.0f, 0, 0},
        {"plain hit", 1, 0, 1.0f, 6, 10},
        {"heavy critical", 1, 1, 1.0f, 5, 9},
        {"light critical", 1, 1, 0.1f, 0, 0},  // 10 damage: not above 5 % of 1000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shooter_->spokenEvent = shooter_->spokenCount = 0;
        target_->spokenEvent = target_->spokenCount = 0;
        // Cleared so that the check below sees the push of one hit. The push follows the weapon's
        // damage of 200, not the 100 taken: 50 for a plain hit and 100 for a critical one, even
        // when the damage scale is 0.1.
        target_->pushVector = Vec3(0, 0, 0);
        target_->hitPoints = 1000;
        ProjectileSpawnRecord r = Bullet(target_);
        r.shot.notifyShooter = c.notify;
        r.shot.critical = c.critical;
        r.shot.damageScale = c.scale;
        Projectile* p = Fire(r);
        ASSERT_NE(p, nullptr);
        p->Update(0.03f);
        EXPECT_EQ(shooter_->spokenEvent, c.shooterSays);
        EXPECT_EQ(shooter_->spokenCount, c.shooterSays != 0 ? 1u : 0u);
        EXPECT_EQ(target_->spokenEvent, c.targetSays);
        EXPECT_EQ(target_->spokenCount, c.targetSays != 0 ? 1u : 0u);
        // Pushed along the flight by a quarter of the damage, half for a critical hit.
        EXPECT_FLOAT_EQ(target_->pushVector.z, c.critical != 0 ? 100.0f : 50.0f);
        delete p;
    }
}

// With this weapon id a hit marks the shot spent instead of finished. It keeps flying but must not
// hit again the box it is still passing through.
TEST_F(ProjectileTest, SpentWeaponFliesOnWithoutFurtherHits) {
    ProjectileSpawnRecord r = Bullet(target_);
    r.weaponId = kSpentWeaponId;
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->lifeClock, 0.0f);
    EXPECT_FLOAT_EQ(p->fadeIn, 0.25f);
    p->Update(0.03f);
    EXPECT_EQ(p->spent, 1u);
    EXPECT_EQ(p->finished, 0u);
    p->Update(0.01f);  // still inside the box: no second hit
    EXPECT_EQ(target_->damageTaken, 100u);
    delete p;
}

TEST_F(ProjectileTest, BeamHitsAtMostOncePerFrame) {
    // A second unit just behind the target on the beam's line.
    TestUnit* behind = Unit({0, 0, 130}, 3, 0x10);
    ASSERT_NE(behind, nullptr);
    ProjectileSpawnRecord r = Bullet(nullptr);
    r.actor.speed = 0.0f;
    r.launchSpeed = 0.0f;
    r.beamVector = Vec3(0, 0, 500);
    r.shot.flicker = 1;
    const Vec3 origin(0, 0, 0);
    r.actor.position = &origin;
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->IsBeam());
    for (int frame = 1; frame <= 3; ++frame) {
        const float before = p->flickerLevel;
        p->Update(0.02f);
        // The sum over both units shows one hit of 100 in each frame: 300 after three. A hit on
        // both units would already make it 200 after the first.
        EXPECT_EQ(target_->damageTaken + behind->damageTaken, 100u * frame);
        EXPECT_EQ(p->beamHitThisFrame, 1u);
        EXPECT_NE(p->flickerLevel, before);
    }
    EXPECT_EQ(behind->damageTaken, 0u);  // the nearer unit takes the beam
    EXPECT_EQ(p->hitRegistered, 1u);
    EXPECT_NEAR(p->beamHit.z, 95.0f, 1e-3f);
    // A beam is not used up by a hit, which is why it can strike again in the next frame.
    EXPECT_EQ(p->finished, 0u);
    delete p;
}

TEST_F(ProjectileTest, HomingShotTurnsWithinItsLimit) {
    target_->Place({100, 0, 100});
    ProjectileSpawnRecord r = Bullet(target_);
    const Vec3 origin(0, 0, 0);
    r.actor.position = &origin;
    r.actor.speed = r.launchSpeed = 10.0f;
    r.turnLimit = 0.5f;  // radians per second
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    p->targetOffset = Vec3(0, 0, 0);
    // The target stands 45 degrees off the nose, about 0.785 radians, but the limit allows only
    // 0.5 * 0.5 = 0.25 in this step.
    p->Update(0.5f);
    const Vec3 forward = Row(p->orientation, 2);
    // Clamped because rounding can push the component just past 1, where acos gives NaN.
    EXPECT_NEAR(std::acos(std::clamp(forward.z, -1.0f, 1.0f)), 0.25f, 1e-3f);
    EXPECT_GT(forward.x, 0.0f);
    // Five steps allow 1.25 radians in all, enough for the full 0.785, so the nose ends on the
    // target. The direction is measured from the previous position, where the shot stood when it
    // last turned.
    for (int i = 0; i < 4; ++i) p->Update(0.5f);
    EXPECT_NEAR(Dot(Row(p->orientation, 2), Normalize(target_->position - p->prevPosition)), 1.0f,
                1e-3f);
    delete p;
}

TEST_F(ProjectileTest, GuidedShotRollsOneWayOffTargetAndBackNearIt) {
    struct Case {
        const char* name;
        Vec3 at;
        float rollSign;
    } const cases[] = {
        {"far off its heading", {100, 0, 100}, 1.0f},
        {"straight ahead", {0, 0, 100}, -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target_->Place(c.at);
        ProjectileSpawnRecord r = Bullet(target_);
        const Vec3 origin(0, 0, 0);
        r.actor.position = &origin;
        r.actor.speed = r.launchSpeed = 1.0f;
        // The first target is about 0.785 radians off the nose, above the 0.5 band, so the roll is
        // +1; the second is dead ahead, below 0.1, so it is -1. A rate of 1 over 0.1 s turns the
        // shot by 0.1 radians.
        r.shot.rollRate = 1.0f;
        r.shot.rollBandLow = 0.5f;   // above: roll one way
        r.shot.rollBandHigh = 0.1f;  // at or below: the other
        Projectile* p = Fire(r);
        ASSERT_NE(p, nullptr);
        p->targetOffset = Vec3(0, 0, 0);
        p->Update(0.1f);
        EXPECT_FLOAT_EQ(p->roll, c.rollSign);
        // Turned about the forward axis: the right axis tips by 0.1 radians.
        EXPECT_NEAR(std::fabs(Row(p->orientation, 0).y), std::sin(0.1f), 1e-4f);
        delete p;
    }
}

TEST_F(ProjectileTest, LaunchDelayHoldsTheShotThenJumpsToSpeed) {
    ProjectileSpawnRecord r = Bullet(nullptr);
    const Vec3 away(0, 500, 0);
    r.actor.position = &away;
    r.actor.speed = r.launchSpeed = 10.0f;
    r.shot.launchDelay = 0.3f;
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    p->Update(0.2f);
    EXPECT_EQ(p->speed, 10.0f);
    // 0.4 s in all passes the 0.3 s delay, which the first 0.2 s did not. The speed is set at once
    // rather than built up.
    p->Update(0.2f);
    EXPECT_EQ(p->speed, kLaunchJumpSpeed);
    p->Update(0.01f);
    EXPECT_NEAR(p->position.z - p->prevPosition.z, kLaunchJumpSpeed * 0.01f, 0.01f);
    delete p;
}

// The corkscrew turns the heading only inside its window (factor below 1), and never without it.
TEST_F(ProjectileTest, CorkscrewTurnsOnlyInsideItsWindow) {
    struct Case {
        const char* name;
        uint32_t on;
        float clock;
        bool turns;
    } const cases[] = {
        {"off", 0, 0.5f, false},
        {"before the window", 1, -0.2f, false},
        {"inside the window", 1, 0.25f, true},
        {"past two thirds of the life", 1, 2.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectileSpawnRecord r = Bullet(nullptr);
        const Vec3 away(0, 500, 0);
        r.actor.position = &away;
        r.actor.lifetime = 3.0f;
        r.actor.speed = r.launchSpeed = 10.0f;
        r.shot.wobble = 1.0f;
        r.shot.minFlightSpeed = 5.0f;
        r.shot.maxFlightSpeed = 20.0f;
        r.shot.corkscrewOn = c.on;
        r.shot.corkscrewEnd = {1000.0f, 0.0f};  // the window is the first second
        r.shot.corkscrewRate = {500.0f, 0.0f};
        r.shot.corkscrewAmplitude = {0.5f, 0.0f};
        Projectile* p = Fire(r);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->minSpeed, 5.0f);
        EXPECT_EQ(p->maxSpeed, 20.0f);
        // Set directly, so that one short step lands in the phase under test: -0.19 is before the
        // window, 0.26 inside its first second, and 2.51 past both its end and two thirds of the 3
        // s life.
        p->lifeClock = c.clock;
        p->Update(0.01f);
        // The nose starts along +z, where this component is 1; below 0.9999 it has turned by more
        // than about 0.014 radians.
        const float z = Row(p->orientation, 2).z;
        EXPECT_EQ(z < 0.9999f, c.turns) << z;
        delete p;
    }
}

// A beam whose weapon id is in the world's special list goes on through units instead of stopping
// at the first. Its damage counts per second, and hostiles within 50 units of the axis take a
// share that shrinks away from it: the unit 30 off gets less than the one on the axis, the one 80
// off gets none.
TEST_F(ProjectileTest, SpecialBeamSweepsHostilesNearItsAxis) {
    world_->specialWeaponIds = {0x700, 0x701};
    world_->beamRadius = 50.0f;
    world_->pushStrength = 400.0f;
    TestUnit* beside = Unit({30, 0, 200}, 3, 0x10);
    TestUnit* far = Unit({80, 0, 200}, 4, 0x10);
    // Stands right on the axis but shares the shooter's side, so only its side can spare it.
    TestUnit* friendly = Unit({0, 0, 300}, 5, 0x00);
    ASSERT_TRUE(beside && far && friendly);
    ProjectileSpawnRecord r = Bullet(nullptr);
    r.weaponId = 0x700;
    r.actor.speed = 0.0f;
    r.launchSpeed = 0.0f;
    r.damage = 6000;
    r.beamVector = Vec3(0, 0, 500);
    const Vec3 origin(0, 0, 0);
    r.actor.position = &origin;
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    p->Update(0.1f);
    EXPECT_EQ(target_->damageTaken, 600u);  // on the axis: 6000 a second for 0.1 s
    EXPECT_GT(beside->damageTaken, 0u);
    EXPECT_LT(beside->damageTaken, target_->damageTaken);
    EXPECT_EQ(far->damageTaken, 0u);
    EXPECT_EQ(friendly->damageTaken, 0u);
    EXPECT_FLOAT_EQ(beside->pushVector.x, 400.0f / 200.0f * 30.0f);  // away from the axis
    EXPECT_EQ(shooter_->damageDealt, target_->damageTaken + beside->damageTaken);
    EXPECT_TRUE(SameObject(beside->lastAttacker, shooter_->handle));
    delete p;
}

// The report comes late in the shot's life: nothing is said after 0.5 s, and by 0.86 s of the 1 s
// life it is complete. The count is read after two late steps, so a report repeated in each of
// them would show. An aimed shot says 7 alone, and the player's own shot says nothing.
TEST_F(ProjectileTest, EndReportTellsTheShooterOnce) {
    struct Case {
        const char* name;
        uint32_t aimed;
        bool playerShooter;
        uint32_t lastSaid, count;
    } const cases[] = {
        {"missed shot", 0, false, 11, 2},  // 8, then 11 while the target lives
        {"aimed shot", 1, false, 7, 1},
        {"the player's own shot", 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shooter_->spokenEvent = shooter_->spokenCount = 0;
        // -1 matches neither unit, so the shooter is not taken for the player.
        world_->playerUnitId = c.playerShooter ? shooter_->unitId : -1;
        ProjectileSpawnRecord r = Bullet(target_);
        const Vec3 away(0, 500, 0);
        r.actor.position = &away;
        r.actor.lifetime = 1.0f;
        r.shot.aimedHit = c.aimed;
        r.shot.notifyShooter = 1;
        Projectile* p = Fire(r);
        ASSERT_NE(p, nullptr);
        p->Update(0.5f);
        EXPECT_EQ(shooter_->spokenCount, 0u);
        p->Update(0.35f);
        p->Update(0.01f);
        EXPECT_EQ(shooter_->spokenEvent, c.lastSaid);
        EXPECT_EQ(shooter_->spokenCount, c.count);
        delete p;
    }
}

}  // namespace
}  // namespace kivo::game

namespace kivo::game {
namespace {

// Untargeted shots across a field of units: with the world's unit grid armed they hit the unit
// and the point the chain walk gives, also where two units share a place (the first in the chain
// wins) and for swept shots with a radius.
TEST_F(ProjectileTest, UntargetedShotsHitAsTheWalkWithTheGrid) {
    // The lattice added here is 7 by 7 with 30 units between neighbours, centred on x = 0, z =
    // 400. Entry i = 24 is the centre unit: 24 % 7 - 3, 24 / 7 - 3 and 24 % 3 are all 0, which
    // puts it at (0, 0, 400).
    std::vector<TestUnit*> field{shooter_, target_};
    for (int i = 0; i < 49; ++i) {
        const Vec3 at(30.0f * static_cast<float>(i % 7 - 3), static_cast<float>(i % 3) * 4.0f,
                      30.0f * static_cast<float>(i / 7 - 3) + 400.0f);
        field.push_back(Unit(at, static_cast<uint16_t>(10 + i), i % 2 == 0 ? 0x10 : 0x00));
        ASSERT_NE(field.back(), nullptr);
    }
    // In the centre unit's place, later in the chain.
    field.push_back(Unit({0, 0, 400}, 99, 0x10));
    // Damage adds up over the whole test, so hits are told from the differences between snapshots.
    const auto taken = [&] {
        std::vector<uint32_t> sums;
        for (const TestUnit* u : field) sums.push_back(u->damageTaken);
        return sums;
    };
    int hits = 0;
    for (float angle : {0.0f, 0.3f, 0.7853982f, 1.2f, 2.0f, 3.1f}) {
        for (float offset : {-60.0f, -15.0f, 0.0f, 7.5f, 45.0f}) {
            for (float radius : {0.0f, 3.0f, 12.0f}) {
                SCOPED_TRACE(::testing::Message() << angle << " " << offset << " " << radius);
                D3DXMATRIX facing;
                D3DXMatrixRotationYawPitchRoll(&facing, angle, 0.0f, 0.0f);
                const Vec3 forward = Row(facing, 2), side = Row(facing, 0);
                // Starts 150 units before the centre, moved sideways by the offset. The 300 units
                // flown in 0.3 s end 150 beyond it, so a shot that hits nothing crosses the whole
                // lattice.
                const Vec3 from = Vec3(0, 2, 400) + side * offset - forward * 150.0f;
                std::vector<uint32_t> before = taken();
                Vec3 ends[2];
                std::vector<uint32_t> after[2];
                // The same shot is fired twice: first with the grid ended, which gives the chain
                // walk as reference, then with the grid begun.
                for (int armed = 0; armed < 2; ++armed) {
                    if (armed == 1)
                        world_->unitGrid.Begin(*world_);
                    else
                        world_->unitGrid.End();
                    // Full health each time: the same hit takes the same damage.
                    for (TestUnit* u : field) u->hitPoints = u->maxHitPoints;
                    ProjectileSpawnRecord r = Bullet(nullptr);
                    r.actor.position = &from;
                    r.actor.orientation = &facing;
                    r.radius = radius;
                    Projectile* p = Fire(r);
                    ASSERT_NE(p, nullptr);
                    // Sparks and other new objects mark the grid stale: the search reads it anew.
                    p->Update(0.3f);
                    ends[armed] = p->position;
                    after[armed] = taken();
                    delete p;
                }
                world_->unitGrid.End();
                // Compared exactly: the grid may narrow down which units are tested but must not
                // change the arithmetic of a hit.
                EXPECT_EQ(ends[0].x, ends[1].x);
                EXPECT_EQ(ends[0].y, ends[1].y);
                EXPECT_EQ(ends[0].z, ends[1].z);
                // The same unit took the same damage both times.
                for (size_t i = 0; i < field.size(); ++i) {
                    EXPECT_EQ(after[0][i] - before[i], after[1][i] - after[0][i]) << "unit " << i;
                    hits += after[0][i] != before[i];
                }
            }
        }
    }
    // Guards against an empty comparison: if no shot hit anything, both runs would agree without
    // proving anything.
    EXPECT_GT(hits, 20);

    // Two units in one place, alone on the shot's path: the first in the chain takes the hit.
    TestUnit* first = Unit({300, 0, 0}, 200, 0x10);
    // Created second, so it comes later in the chain. With both boxes equally far along the path,
    // the grid must still settle the tie in favour of the earlier unit.
    TestUnit* second = Unit({300, 0, 0}, 201, 0x10);
    ASSERT_NE(second, nullptr);
    world_->unitGrid.Begin(*world_);
    ProjectileSpawnRecord r = Bullet(nullptr);
    const Vec3 from(300, 2, -100);
    r.actor.position = &from;
    Projectile* p = Fire(r);
    ASSERT_NE(p, nullptr);
    p->Update(0.3f);
    world_->unitGrid.End();
    EXPECT_EQ(first->damageTaken, 100u);
    EXPECT_EQ(second->damageTaken, 0u);
    delete p;
}

}  // namespace
}  // namespace kivo::game
