// A unit spawned from stage records alone (no descriptions beside them) turns its definition's
// weapon entries into mounts and fires them at a hostile in range.
#include <cstring>

#include "UnitFixtures.h"
#include "game/battle/units/WeaponRows.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game {
namespace {

using test::UnitEntry;

constexpr float kFrame = 1.0f / 60.0f;

// A weapon entry on the battle heap as the stage reader leaves it.
stagerec::WeaponRecord* NewWeaponEntry(const char* mountFrame,
                                       std::initializer_list<const char*> barrels) {
    auto* w = static_cast<stagerec::WeaponRecord*>(BattleAlloc(sizeof(stagerec::WeaponRecord)));
    new (w) stagerec::WeaponRecord();
    std::strcpy(w->s0.s, mountFrame);
    w->s[5] = 1.0f;     // picks its own targets
    w->s[6] = 0.0f;     // the whole salvo in one frame
    w->s[7] = -1.0f;    // silent
    w->slotNameCount = static_cast<uint32_t>(barrels.size());
    w->slotNames = static_cast<stagerec::RecordText*>(
        BattleAlloc(sizeof(stagerec::RecordText) * barrels.size()));
    uint32_t i = 0;
    for (const char* b : barrels) {
        new (&w->slotNames[i]) stagerec::RecordText();
        std::strcpy(w->slotNames[i++].s, b);
    }
    w->targetFlags = 0x1;  // category 1
    w->w[1] = 0x120;       // weapon id
    w->w[8] = w->w[9] = -1.0f;
    w->w[10] = 0.5f;       // firing cone, radians
    w->w[11] = 900.0f;     // range
    w->w[15] = 0.5f;       // fire interval
    w->w[16] = 40.0f;      // damage
    w->w[19] = 600.0f;     // shot speed
    w->w[25] = 40.0f;
    w->w[35] = 3.0f;       // shot lifetime
    w->phase = 0;
    return w;
}

class StageWeaponsTest : public test::WeaponFixture {
  protected:
    // A standing unit on the gun model whose definition lists `entries`.
    SlgUnit* Spawn(uint16_t id, uint16_t side, const Vec3& at,
                   std::initializer_list<stagerec::WeaponRecord*> entries) {
        UnitEntry e(id, 0x2000, 1000, side, at);
        e.unit.u60 = world_->objectManager->OpenMObj(gunPath_.c_str());
        e.unit.weaponCount = static_cast<uint32_t>(entries.size());
        e.unit.weapons = static_cast<stagerec::WeaponRecord**>(
            BattleAlloc(sizeof(stagerec::WeaponRecord*) * entries.size()));
        uint32_t i = 0;
        for (stagerec::WeaponRecord* w : entries) e.unit.weapons[i++] = w;
        if (world_->SpawnUnit(&e.unit, &e.pilot) != 1) return nullptr;
        // The factory leaves the record empty: the unit or the factory freed the entries.
        EXPECT_EQ(e.unit.weapons, nullptr);
        return world_->FindUnitById(id, true);
    }
};

TEST_F(StageWeaponsTest, EachCompleteEntryBecomesOneMount) {
    stagerec::WeaponRecord* unfinished = NewWeaponEntry("mount", {"barrel0"});
    unfinished->phase = 1;
    SlgUnit* unit = Spawn(7, 0x10, Vec3(0, 0, 0),
                          {NewWeaponEntry("mount", {"barrel0", "barrel1"}),
                           NewWeaponEntry("mount", {"barrel0", "no-such-barrel"}),
                           NewWeaponEntry("no-such-mount", {"barrel0"}), unfinished});
    ASSERT_NE(unit, nullptr);
    // The entries naming frames the model lacks and the unfinished one are dropped.
    ASSERT_EQ(unit->mountCount, 1u);
    const WeaponMount& m = *unit->mounts[0];
    EXPECT_EQ(m.unit, unit);
    EXPECT_EQ(m.weaponId, 0x120);
    EXPECT_EQ(m.barrelCount, 2u);
    EXPECT_EQ(m.autoTarget, 1u);
    EXPECT_EQ(m.params.targetMask, 0x1u);
    EXPECT_FLOAT_EQ(m.params.maxRange, 900.0f);
    EXPECT_FLOAT_EQ(m.params.fireInterval, 0.5f);
    EXPECT_EQ(m.params.damage, 40u);
    EXPECT_EQ(m.params.hitSoundId, -1);
}

TEST_F(StageWeaponsTest, DescriptionCarriesTheSlotAndWeaponRows) {
    stagerec::WeaponRecord* w = NewWeaponEntry("mount", {"barrel0", "barrel1"});
    w->s[1] = 2.0f;
    w->s[2] = 3.5f;
    w->s[3] = 0.25f;
    w->s[4] = 0.125f;
    w->s[6] = 0.05f;
    w->w[12] = 20.0f;
    w->w[17] = 75.0f;
    std::strcpy(w->w2.s, "short name");
    std::strcpy(w->w4.s, "shot.x");
    const WeaponDescription d = DescribeWeapon(*w);
    EXPECT_EQ(d.mountFrameName, "mount");
    EXPECT_EQ(d.barrelFrameNames, (std::vector<std::string>{"barrel0", "barrel1"}));
    EXPECT_FLOAT_EQ(d.turnSpeed, 2.0f);
    EXPECT_FLOAT_EQ(d.yawLimit, 3.5f);
    EXPECT_FLOAT_EQ(d.pitchUpper, 0.25f);
    EXPECT_FLOAT_EQ(d.pitchLower, 0.125f);
    EXPECT_FLOAT_EQ(d.staggerDelay, 0.05f);
    EXPECT_FLOAT_EQ(d.params.minRange, 20.0f);
    EXPECT_FLOAT_EQ(d.params.accuracy, 0.75f);
    EXPECT_EQ(d.name16, "short name");
    EXPECT_STREQ(d.shot.modelFile, "shot.x");
    EXPECT_EQ(d.owner, nullptr);
    BattleFree(w->slotNames);
    w->~WeaponRecord();
    BattleFree(w);
}

TEST_F(StageWeaponsTest, StageUnitFiresAtAHostileInRange) {
    SlgUnit* gunner = Spawn(7, 0x10, Vec3(0, 0, 0), {NewWeaponEntry("mount", {"barrel0"})});
    ASSERT_NE(gunner, nullptr);
    ASSERT_EQ(gunner->mountCount, 1u);
    gunner->lifeClock = 1.0f;
    test::TestUnit* target = Unit(Vec3(0, 0, 300), 40, 0x00);
    ASSERT_NE(target, nullptr);
    world_->battleHeld = 0;
    const uint32_t before = target->hitPoints;
    for (int i = 0; i < 60 * 3 && target->hitPoints == before; ++i) world_->Update(kFrame);
    EXPECT_LT(target->hitPoints, before);
    EXPECT_EQ(gunner->mounts[0]->currentTarget.index, target->handle.index);
}

TEST_F(StageWeaponsTest, UnitWithoutWeaponEntriesHasNoMounts) {
    SlgUnit* unit = Spawn(8, 0x10, Vec3(0, 0, 0), {});
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mountCount, 0u);
    EXPECT_EQ(unit->mounts, nullptr);
}

}  // namespace
}  // namespace kivo::game
