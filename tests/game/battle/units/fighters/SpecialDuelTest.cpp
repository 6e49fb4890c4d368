// A duel per special fighter against an armed hostile on an open field, with the special
// requested whenever the fighter is idle: two runs from the same start give one battle state.
#include "FighterFixture.h"

namespace kivo::game {
namespace {

// Gives the four special types under test the parameters for their duels, and spawns units that
// carry their orders with them.
class SpecialDuelTest : public test::FighterFixture {
  protected:
    void SetUp() override {
        FighterFixture::SetUp();
        params_->f1001MinRange = 100.0f;
        params_->f1001MaxRange = 3000.0f;
        // Index 1 is the second gun, so a unit of this type needs at least two weapons from Armed.
        params_->f1001WeaponIndex = 1;
        params_->f1001ChargeTime = 0.5f;
        params_->f1002MinRange = 100.0f;
        params_->f1002MaxRange = 3000.0f;
        params_->f1002MaxAngle = 3.2f;
        std::strcpy(params_->f1002MountA, "barrel0");
        std::strcpy(params_->f1002MountB, "barrel1");
        params_->f1002SecondLaunchDelay = 0.5f;
        params_->param250 = {40.0f, 40.0f};
        params_->param280 = 1500.0f;
        params_->param282 = 1.0f;
        params_->param283 = {0.2f, 50.0f, 80.0f, 0.2f, 50.0f, 80.0f};
        SetPodParams(2, 0.2f);
        params_->f1003LaunchSpread = 0.3f;
        params_->f1005ChargeTime = 0.5f;
        params_->f1005Duration = 1.0f;
        params_->f1005EnergyCost = 10;
        std::strcpy(params_->f1005Frame, "mount");
    }
    // Builds a unit that already holds the attack order, so the test never has to pick its target.
    // Returns null when SpawnUnit reports anything but 1.
    SlgUnit* Armed(uint16_t id, uint16_t type, uint16_t side, uint32_t hitPoints, const Vec3& at,
                   uint32_t weapons) {
        test::UnitEntry e(id, type, hitPoints, side, at, static_cast<uint8_t>(id));
        e.Flight(150.0f, 1.2f, 80.0f, 900.0f);
        e.unit.value[24] = 100000;
        e.unit.value[10] = e.unit.value[11] = 1.0f;
        e.unit.order = static_cast<uint32_t>(StageOrder::kAttack);
        e.unit.u60 = world_->objectManager->OpenMObj(gunPath_.c_str());
        for (uint32_t i = 0; i < weapons; ++i) {
            WeaponDescription gun = Gun(nullptr);
            gun.weaponId = static_cast<uint16_t>(0x100 + i);
            // Gun 0 keeps up the ordinary fire; the others have an interval far longer than the
            // duel, so they cannot fire in a steady rhythm.
            gun.params.fireInterval = i == 0 ? 0.5f : 200000.0f;
            gun.params.maxRange = 2000.0f;
            // 3.2 is just above pi, so as a limit in radians it rules out no bearing.
            gun.params.maxFireAngle = 3.2f;
            gun.params.shotSpeed = 600.0f;
            gun.params.lifetime = 2.0f;
            gun.params.damage = gun.params.fixedDamage = 5;
            e.weapons.push_back(gun);
        }
        if (world_->SpawnUnit(&e.unit, &e.pilot, &e.weapons) != 1) return nullptr;
        return world_->FindUnitById(id, true);
    }
};

TEST_F(SpecialDuelTest, EachVariantGivesOneStateTwice) {
    for (const uint16_t type :
         {uint16_t{0x1001}, uint16_t{0x1002}, uint16_t{0x1003}, uint16_t{0x1005}}) {
        SCOPED_TRACE(type);
        uint64_t hashes[2] = {};
        for (uint64_t& hash : hashes) {
            // gtest has already run SetUp before the body, so each pass drops that world and
            // builds a new one. Otherwise the second run would start from the end state of the
            // first. The last world is left to gtest's own TearDown.
            TearDown();
            SetUp();
            SlgUnit* ours = Armed(0, type, 0x10, 3000, Vec3(-800, 0, 0), type == 0x1003 ? 6 : 2);
            SlgUnit* theirs = Armed(40, 0x2000, 0x00, 3000, Vec3(800, 0, 200), 1);
            ASSERT_NE(ours, nullptr);
            ASSERT_NE(theirs, nullptr);
            // An update may destroy the unit, so the loop looks the handle up again after each one
            // and leaves before the pointer is read.
            const SlgHandle ourHandle = ours->handle;
            int specials = 0;
            for (int i = 0; i < 60 * 12; ++i) {
                // Requested once the attack order has found its target, as the order menu does.
                if (world_->GetObject(ourHandle) == ours && ours->IsSpecialBusy() == 0 &&
                    ours->specialRequested == 0 &&
                    world_->GetObject(ours->GetTargetHandle()) != nullptr) {
                    // Refilled with every request, so a special that drains the gauge can run
                    // again.
                    ours->specialGauge = 10000;
                    ours->specialRequested = 1;
                }
                const uint32_t busyBefore = ours->IsSpecialBusy();
                world_->Update(kFrame);
                if (world_->GetObject(ourHandle) != ours) break;
                // Counts the change from idle to busy, so a special lasting many frames counts
                // once.
                if (busyBefore == 0 && ours->IsSpecialBusy() != 0) ++specials;
            }
            EXPECT_GT(specials, 0) << "the special never ran";
            hash = test::BattleStateHash(*world_);
        }
        EXPECT_EQ(hashes[0], hashes[1]);
    }
}

}  // namespace
}  // namespace kivo::game
