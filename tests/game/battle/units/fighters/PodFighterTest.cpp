// The pod fighter, its pods and its homing carriers: salvo start delays and targets, the
// weapons' settings after a special, the pods' first formation picks, docking within 8 units,
// a carrier that loses its target, and salvo sizes kept within the unit's mounts.
#include "FighterFixture.h"
#include "game/battle/units/WeaponMount.h"
#include "game/battle/units/fighters/SlgFighter_1003.h"
#include "game/battle/units/fighters/WeaponPod.h"

namespace kivo::game {
namespace {

// Runs the special of an SlgFighter_1003 and follows the two kinds of WeaponPod it uses: pods that
// stay with the fighter and carriers that fly at hostiles. Stage spawns the fighter with a chosen
// number of guns, runs one frame and fills energy and gauge; each test sets specialRequested
// itself, so it can change parameters or hostiles first. Mounts 0 to 3 belong to the pods and the
// carrier in slot k uses mount k + 4, which is why most tests ask for eight guns.
class PodFighterTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        SetPodParams(4, 0.25f);
        params_->f1003PodRange2 = 50.0f;
        // The fixture loads effect definitions 0 and 1, so 1 names one that exists and keeps
        // running until it is stopped.
        params_->f1003FlightEffect = 1;
        params_->f1003EnergyCost = 1;
    }
    // Ours with `mounts` guns at the origin, and hostiles (id 40 on) that do not fight back.
    void Stage(uint32_t mounts, std::initializer_list<Vec3> hostiles) {
        std::vector<WeaponDescription> guns;
        for (uint32_t i = 0; i < mounts; ++i) {
            WeaponDescription gun = Gun(nullptr);
            gun.weaponId = static_cast<uint16_t>(0x100 + i);
            gun.params.fireInterval = 0.5f;
            gun.params.maxRange = 5000.0f;
            guns.push_back(gun);
        }
        ours_ = dynamic_cast<SlgFighter_1003*>(Spawn(0, 0x1003, 0x10, Vec3(0, 0, 0), guns));
        ASSERT_NE(ours_, nullptr);
        uint16_t id = 40;
        for (const Vec3& at : hostiles) {
            SlgUnit* unit = Spawn(id++, 0x2000, 0x00, at, {}, 10000000);
            ASSERT_NE(unit, nullptr);
            hostiles_.push_back(unit);
        }
        world_->Update(kFrame);
        ours_->energy = 1000;
        ours_->specialGauge = 10000;
    }
    // Both kinds share one class, so a carrier is told by its state: anything but escort, gather
    // and orbit. Pods without a state are left out. The result is in the order of the world's
    // object chain, not by slot.
    std::vector<WeaponPod*> Carriers() const {
        std::vector<WeaponPod*> out;
        for (SlgObject* o = world_->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
            if (auto* pod = dynamic_cast<WeaponPod*>(o); pod != nullptr && pod->state != nullptr &&
                                                          pod->state != &WeaponPod::StateEscort &&
                                                          pod->state != &WeaponPod::StateGather &&
                                                          pod->state != &WeaponPod::StateOrbit)
                out.push_back(pod);
        return out;
    }
    // Null when the handle finds no object or one that is not a pod; the salvo size test relies on
    // this to see that a fighter has no pods.
    WeaponPod* Pod(uint32_t i) const {
        return dynamic_cast<WeaponPod*>(world_->GetObject(ours_->attachHandles[i]));
    }

    SlgFighter_1003* ours_ = nullptr;
    std::vector<SlgUnit*> hostiles_;
};

TEST_F(PodFighterTest, FourCarriersOnOneHostileWaitZeroToThreeSpreads) {
    Stage(8, {Vec3(0, 0, 1000)});
    ASSERT_EQ(ours_->MissileCount(), 4u);
    ours_->specialRequested = 1;
    world_->Update(kFrame);
    ASSERT_EQ(ours_->IsSpecialBusy(), 1u);
    std::vector<WeaponPod*> carriers = Carriers();
    ASSERT_EQ(carriers.size(), 4u);
    // The checks below go by slot, while Carriers returns chain order.
    std::sort(carriers.begin(), carriers.end(),
              [](const WeaponPod* a, const WeaponPod* b) { return a->slotIndex < b->slotIndex; });
    for (uint32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(carriers[k]->slotIndex, k);
        EXPECT_TRUE(SameObject(carriers[k]->target, hostiles_[0]->handle));
        // Start delays are clocks set back by the spread: 0, -0.25, -0.5 and -0.75 s for slots 0
        // to 3. Comparing with carrier 0 cancels the frame that has already run.
        EXPECT_FLOAT_EQ(carriers[k]->lifeClock - carriers[0]->lifeClock,
                        -static_cast<float>(k) * params_->f1003MissileSpread);
        EXPECT_EQ(ours_->weaponOverridden[k + 4], 1.0f);
    }
    EXPECT_EQ(ours_->weaponOverridden[0], 1.0f);

    // At the end of the special the pod weapons are back, reloading from 1.0 s.
    ASSERT_LT(RunUntil([&] { return ours_->IsSpecialBusy() == 0; }, 60 * 30), 60 * 30);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(ours_->mounts[i]->cooldown, 1.0f, kFrame);
        EXPECT_EQ(ours_->mounts[i]->params.fireInterval, 0.5f);
    }
    // Carriers may still be in flight when the fighter stops being busy, so their mounts are
    // checked only after the last one is gone. Those mounts get their settings back but stay at
    // kWeaponsDisabled, unlike the pod mounts, which go on to reload.
    ASSERT_LT(RunUntil([&] { return Carriers().empty(); }, 60 * 30), 60 * 30);
    for (uint32_t i = 4; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours_->mounts[i]->cooldown, kWeaponsDisabled);
        EXPECT_EQ(ours_->weaponOverridden[i], 0.0f);
        EXPECT_EQ(ours_->mounts[i]->params.fireInterval, 0.5f);
    }
}

// A hostile still waiting for its delayed entry (its clock below 0, not yet shown) is no
// carrier target: the whole salvo goes for the one that is in the battle.
TEST_F(PodFighterTest, CarriersPassOverHostilesThatHaveNotEnteredYet) {
    Stage(8, {Vec3(0, 0, 1000), Vec3(200, 0, 1000)});
    hostiles_[1]->lifeClock = -30.0f;
    ours_->specialRequested = 1;
    world_->Update(kFrame);
    ASSERT_EQ(ours_->IsSpecialBusy(), 1u);
    const std::vector<WeaponPod*> carriers = Carriers();
    ASSERT_EQ(carriers.size(), 4u);
    for (const WeaponPod* c : carriers) EXPECT_TRUE(SameObject(c->target, hostiles_[0]->handle));
}

TEST_F(PodFighterTest, PodsTakeTheirFirstFormationPlacesAThirdOfAPeriodApart) {
    Stage(4, {});
    // Pod 0 picks last: 2 s, then 5/3 s and 4/3 s for pods 1 and 2. The 180 frames cover 3 s, and
    // the tolerance of one and a half frames takes in the update that Stage ran before counting
    // began.
    const float expected[3] = {2.0f, 1.6666667f, 1.3333334f};
    float pickedAt[3] = {-1.0f, -1.0f, -1.0f};
    for (int frame = 1; frame <= 180; ++frame) {
        world_->Update(kFrame);
        for (uint32_t i = 0; i < 3; ++i) {
            WeaponPod* pod = Pod(i);
            ASSERT_NE(pod, nullptr);
            // A zero offset means no place has been picked yet, and the -1 start value lets only
            // the first pick be recorded.
            if (pickedAt[i] < 0.0f && LengthSq(pod->formationOffset) > 0.0f)
                pickedAt[i] = frame * kFrame;
        }
    }
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(pickedAt[i], expected[i], 1.5f * kFrame);
        EXPECT_EQ(ours_->attachStatus[i], kPodStay);
    }
}

TEST_F(PodFighterTest, ACarrierDocksWithinEightUnitsButNotAtEight) {
    Stage(8, {Vec3(0, 0, 1000)});
    params_->f1003DockSound = -1;
    ours_->specialRequested = 1;
    world_->Update(kFrame);
    std::vector<WeaponPod*> carriers = Carriers();
    ASSERT_FALSE(carriers.empty());
    WeaponPod& c = *carriers[0];
    // The launch frame is the fighter's origin.
    struct Case {
        float distance;
        uint32_t finished;
    };
    // The limit is exclusive: 8.0 must not dock and 7.99 must. One carrier serves both cases, so
    // finished is cleared each time, and a speed of 0 keeps the step from carrying it across the
    // limit. StateDock is called directly so that nothing else in the world moves in between.
    for (const Case k : {Case{8.0f, 0}, Case{7.99f, 1}}) {
        SCOPED_TRACE(k.distance);
        c.finished = 0;
        c.speed = 0.0f;
        c.position = Vec3(k.distance, 0.0f, 0.0f);
        c.state = &WeaponPod::StateDock;
        c.StateDock(kFrame);
        EXPECT_EQ(c.finished, k.finished);
    }
}

TEST_F(PodFighterTest, ACarrierThatLosesItsTargetRestoresItsWeaponAndStopsItsFlightEffect) {
    Stage(8, {Vec3(0, 0, 2500), Vec3(0, 0, 1000)});
    params_->f1003MissileCount = 4;
    ours_->specialRequested = 1;
    ASSERT_LT(RunUntil([&] { return ours_->IsSpecialBusy() != 0; }, 5), 5);
    // Carrier 0 homes in on the far hostile while the near one keeps the fighter busy.
    WeaponPod* far = nullptr;
    // Hostile 0 is the far one here, at 2500; the first carrier aimed at it is the one followed.
    for (WeaponPod* c : Carriers())
        if (SameObject(c->target, hostiles_[0]->handle) && far == nullptr) far = c;
    ASSERT_NE(far, nullptr);
    const uint32_t weapon = far->slotIndex + 4;
    ASSERT_LT(RunUntil([&] { return far->state == &WeaponPod::StateHoming; }, 120), 120);
    // The handle is copied while the effect runs, so the later check still asks about this
    // instance whatever the carrier does with its own field.
    const auto flight = far->flightEffect;
    ASSERT_TRUE(effects_->Running(flight));
    ASSERT_EQ(ours_->weaponOverridden[weapon], 1.0f);
    // The near hostile is still alive, but the carrier must head for the dock instead of taking it
    // as a new target.
    hostiles_[0]->finished = 1;
    world_->Update(kFrame);
    world_->Update(kFrame);
    EXPECT_EQ(far->state, &WeaponPod::StateDock);
    EXPECT_FALSE(effects_->Running(flight));
    EXPECT_EQ(ours_->weaponOverridden[weapon], 0.0f);
    EXPECT_EQ(ours_->mounts[weapon]->params.fireInterval, 0.5f);
    EXPECT_EQ(ours_->mounts[weapon]->cooldown, kWeaponsDisabled);
}

TEST_F(PodFighterTest, SalvoSizeStaysWithinTheMounts) {
    struct Case {
        uint32_t mounts;
        int32_t count;
        uint32_t salvo;
        bool pods;
    };
    // The salvo is the requested count held between 0 and the mounts left after the pods' four: 6
    // - 4 = 2, 20 - 4 = 16, and -3 becomes 0. With 8 mounts and no carriers the special still runs
    // for the pods. With 3 mounts there are no pods, and the request is cleared without a special.
    for (const Case c : {Case{6, 30, 2, true}, Case{20, 30, 16, true}, Case{8, -3, 0, true},
                         Case{3, 4, 0, false}}) {
        SCOPED_TRACE(c.mounts);
        TearDown();
        SetUp();
        // Set after SetUp, which creates a new parameter block with a count of 4, and before Stage
        // spawns the fighter.
        params_->f1003MissileCount = c.count;
        Stage(c.mounts, {Vec3(0, 0, 1000)});
        EXPECT_EQ(ours_->MissileCount(), c.salvo);
        EXPECT_EQ(Pod(0) != nullptr, c.pods);
        ours_->specialRequested = 1;
        world_->Update(kFrame);
        EXPECT_EQ(ours_->IsSpecialBusy() != 0, c.pods);
        EXPECT_EQ(Carriers().size(), c.salvo);
        if (!c.pods) {
            EXPECT_EQ(ours_->specialRequested, 0u);
        }
    }
}

}  // namespace
}  // namespace kivo::game
