// A unit spawned from stage records alone (no descriptions beside them) turns its definition's
// weapon entries into mounts and fires them at a hostile in range.
#include <cstring>
#include <functional>
#include <limits>
#include <set>

#include "UnitFixtures.h"
#include "game/battle/actors/AttachedTrail.h"
#include "game/battle/units/WeaponRows.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game {

using test::kFrame;
using test::UnitEntry;

namespace {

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

using Model = Farhollow::Handle<Farhollow::tagModel>;

// A trail entry of a weapon as the definition reader leaves it, with its own flame and glow
// models opened for the record: an 8-point ring sampled every 0.04 s on the shot's origin.
stagerec::MountRecord* NewTrailEntry(Farhollow::CMObjMgr& objects, const std::string& model) {
    auto* m = static_cast<stagerec::MountRecord*>(BattleAlloc(sizeof(stagerec::MountRecord)));
    new (m) stagerec::MountRecord();
    m->value[0] = 4.0f;  // ribbon width
    m->value[1] = 255.0f;
    m->extra = {128.0f, 0.0f, 0.0f, 0.0f};
    m->m3 = objects.OpenMObj(model.c_str());
    m->m6 = objects.OpenMObj(model.c_str());
    m->m9a = 8;
    m->m9b = 4;
    m->value[10] = 0.02f;
    std::strcpy(m->m11.s, "NULL");
    m->value[13] = -1.0f;  // silent
    m->value[19] = 1.0f;
    return m;
}

bool IsOpen(Farhollow::CMObjMgr& objects, Model model) {
    Farhollow::FogParam fog{};
    return objects.GetFogParam(model, fog) == 0;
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
    // Every trail of the chain.
    std::vector<AttachedTrail*> Trails() const {
        std::vector<AttachedTrail*> out;
        for (SlgObject* o = world_->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
            if (o->kind == kAttachedTrailKind) out.push_back(static_cast<AttachedTrail*>(o));
        return out;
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

// Who holds which flame and glow model: the definition record until the unit has built its
// mounts, then the mount (its own copies) and each shot's trails (further copies). Every handle
// has one holder, and each is closed when its holder goes, so none leaks and none is closed by
// two holders; the shots' trails outlive the unit that fired them.
TEST_F(StageWeaponsTest, TrailModelsHaveOneHolderEachAndOutliveTheUnit) {
    Farhollow::CMObjMgr& objects = *world_->objectManager;
    stagerec::WeaponRecord* entry = NewWeaponEntry("mount", {"barrel0"});
    entry->mountCount = 2;
    entry->mounts = static_cast<stagerec::MountRecord**>(
        BattleAlloc(sizeof(stagerec::MountRecord*) * entry->mountCount));
    std::vector<Model> recordModels;
    for (uint32_t i = 0; i < entry->mountCount; ++i) {
        entry->mounts[i] = NewTrailEntry(objects, gunPath_);
        recordModels.push_back(entry->mounts[i]->m3);
        recordModels.push_back(entry->mounts[i]->m6);
    }
    std::set<uint32_t> held;  // handle values, each with one holder
    for (const Model m : recordModels) {
        ASSERT_TRUE(IsOpen(objects, m));
        EXPECT_TRUE(held.insert(m.Value()).second);
    }

    SlgUnit* gunner = Spawn(7, 0x10, Vec3(0, 0, 0), {entry});
    ASSERT_NE(gunner, nullptr);
    ASSERT_EQ(gunner->mountCount, 1u);
    const SlgHandle gunnerHandle = gunner->handle;
    for (const Model m : recordModels) EXPECT_FALSE(IsOpen(objects, m));
    const WeaponMount& mount = *gunner->mounts[0];
    ASSERT_EQ(mount.attachments.size(), 2u);
    EXPECT_EQ(mount.attachments[0].sampleCount, 8u);
    EXPECT_EQ(mount.attachments[0].red, 255u);
    EXPECT_EQ(mount.attachments[0].green, 128u);
    std::vector<Model> mountModels;
    for (const AttachmentRecord& trail : mount.attachments) {
        for (const Model m : {trail.flameModel, trail.glowModel}) {
            EXPECT_TRUE(IsOpen(objects, m));
            EXPECT_TRUE(held.insert(m.Value()).second);
            mountModels.push_back(m);
        }
    }

    gunner->lifeClock = 1.0f;
    ASSERT_NE(Unit(Vec3(0, 0, 300), 40, 0x00), nullptr);
    world_->battleHeld = 0;
    for (int i = 0; i < 60 * 3 && Shots().empty(); ++i) world_->Update(kFrame);
    const std::vector<Projectile*> shots = Shots();
    ASSERT_FALSE(shots.empty());
    // Each shot leaves one trail per trail entry, each with models of its own.
    const std::vector<AttachedTrail*> trails = Trails();
    EXPECT_EQ(trails.size(), 2 * shots.size());
    std::vector<Model> trailModels;
    for (const AttachedTrail* trail : trails) {
        EXPECT_EQ(trail->sampleCount, 8u);
        for (const Model m : {trail->flameModel, trail->glowModel}) {
            EXPECT_TRUE(IsOpen(objects, m));
            EXPECT_TRUE(held.insert(m.Value()).second);
            trailModels.push_back(m);
        }
    }

    // The unit dies: its mount closes its copies, the trails in flight keep theirs.
    gunner->finished = 1;
    world_->Update(kFrame);
    ASSERT_EQ(world_->GetObject(gunnerHandle), nullptr);
    for (const Model m : mountModels) EXPECT_FALSE(IsOpen(objects, m));
    for (const Model m : trailModels) EXPECT_TRUE(IsOpen(objects, m));

    // The shots end and their trails fade out, closing the last copies.
    for (int i = 0; i < 60 * 10 && !Trails().empty(); ++i) world_->Update(kFrame);
    EXPECT_TRUE(Trails().empty());
    for (const Model m : trailModels) EXPECT_FALSE(IsOpen(objects, m));
}

// The models of a definition's unit mounts (rows 900 + 20 j) have no user in the unit: the
// spawned unit closes the record's copies with its weapons' ones, so none stays open.
TEST_F(StageWeaponsTest, UnitMountModelsOfTheDefinitionAreClosedAtSpawn) {
    Farhollow::CMObjMgr& objects = *world_->objectManager;
    UnitEntry e(7, 0x2000, 1000, 0x10, Vec3(0, 0, 0));
    e.unit.u60 = objects.OpenMObj(gunPath_.c_str());
    e.unit.unitMountCount = 2;
    e.unit.unitMounts = static_cast<stagerec::MountRecord**>(
        BattleAlloc(sizeof(stagerec::MountRecord*) * e.unit.unitMountCount));
    std::vector<Model> models;
    for (uint32_t j = 0; j < e.unit.unitMountCount; ++j) {
        e.unit.unitMounts[j] = NewTrailEntry(objects, gunPath_);
        models.push_back(e.unit.unitMounts[j]->m3);
        models.push_back(e.unit.unitMounts[j]->m6);
    }
    for (const Model m : models) ASSERT_TRUE(IsOpen(objects, m));
    ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
    ASSERT_NE(world_->FindUnitById(7, true), nullptr);
    for (const Model m : models) EXPECT_FALSE(IsOpen(objects, m));
}

// A trail follows the named frame of its owner's model; a name the model lacks gives the
// owner's origin rather than a frame that does not exist.
TEST_F(StageWeaponsTest, ATrailFollowsItsFrameOrElseItsOwnersOrigin) {
    Farhollow::CMObjMgr& objects = *world_->objectManager;
    const Vec3 at(50, 0, 70);
    auto** list = static_cast<AttachmentRecord**>(BattleAlloc(2 * sizeof(AttachmentRecord*)));
    for (int i = 0; i < 2; ++i) {
        list[i] = new (BattleAlloc(sizeof(AttachmentRecord))) AttachmentRecord{};
        list[i]->sampleCount = 4;
        std::strcpy(list[i]->frameName, i == 0 ? "barrel1" : "no-such-frame");
    }
    ActorSpawnRecord spawn;
    spawn.position = &at;
    std::strncpy(spawn.modelFile, gunPath_.c_str(), sizeof spawn.modelFile - 1);
    spawn.attachmentCount = 2;
    spawn.attachments = list;
    SlgActor* owner = SlgActor::Create(world_.get(), 0x40, &spawn, 1);
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(owner->modelOpen, 1u);
    objects.Update(owner->model);
    const auto trail = [&](uint32_t i) {
        return static_cast<AttachedTrail*>(world_->GetObject(owner->attachmentHandles[i]));
    };
    ASSERT_NE(trail(0), nullptr);
    ASSERT_NE(trail(1), nullptr);
    const unsigned long barrel = objects.GetFrameIndex(owner->model, "barrel1");
    ASSERT_NE(barrel, Farhollow::kNoIndex);
    EXPECT_EQ(trail(0)->frameIndex, barrel);
    EXPECT_EQ(trail(1)->frameIndex, 0u);
    trail(0)->Reset();
    trail(1)->Reset();
    XMath::Matrix frame;
    objects.GetFrameWorldMatrix(owner->model, barrel, frame);
    EXPECT_EQ(trail(0)->samples[0].m[3][0], frame.m[3][0]);
    EXPECT_EQ(trail(0)->samples[0].m[3][2], frame.m[3][2]);
    EXPECT_EQ(trail(1)->samples[0].m[3][0], at.x);
    EXPECT_EQ(trail(1)->samples[0].m[3][2], at.z);
}

// File values out of a field's range are clamped before they become integers: a corrupt
// definition gives odd weapons, not an undefined conversion.
TEST_F(StageWeaponsTest, OutOfRangeFileValuesAreClampedBeforeConversion) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct WeaponCase {
        const char* name;
        int row;
        float value;
        std::function<double(const WeaponDescription&)> field;
        double expected;
    };
    const auto id = [](const WeaponDescription& d) { return double(d.weaponId); };
    const auto ammo = [](const WeaponDescription& d) { return double(d.params.ammoCost); };
    const auto sound = [](const WeaponDescription& d) { return double(d.params.hitSoundId); };
    const auto colour = [](const WeaponDescription& d) { return double(d.shot.colour); };
    const WeaponCase weaponCases[] = {
        {"an id as it is", 1, 0x120, id, 0x120},
        {"an id past 16 bits does not wrap onto another id", 1, 0x10120, id, 0xFFFF},
        {"a negative id", 1, -5.0f, id, 0},
        {"a NaN id", 1, nan, id, 0},
        {"a huge id", 1, 1e30f, id, 0xFFFF},
        {"a count truncates", 14, 7.9f, ammo, 7},
        {"a count of 2^32 does not wrap to 0", 14, 4294967296.0f, ammo, 4294967295.0},
        {"a negative count", 14, -1.0f, ammo, 0},
        {"an infinite count", 14, inf, ammo, 4294967295.0},
        {"a NaN count", 14, nan, ammo, 0},
        {"a symbol as it is", 8, 3.0f, sound, 3},
        {"no symbol", 8, -1.0f, sound, -1},
        {"a symbol below -1", 8, -2.0f, sound, -1},
        {"a symbol of 2^31", 8, 2147483648.0f, sound, -1},
        {"a huge negative symbol", 8, -1e20f, sound, -1},
        {"a NaN symbol", 8, nan, sound, -1},
        {"a colour word", 24, float(0x80FF8000u), colour, double(0x80FF8000u)},
        {"a negative colour", 24, -1.0f, colour, 0},
        {"a NaN colour", 24, nan, colour, 0},
    };
    for (const WeaponCase& c : weaponCases) {
        SCOPED_TRACE(c.name);
        stagerec::WeaponRecord* w = NewWeaponEntry("mount", {"barrel0"});
        w->w[size_t(c.row)] = c.value;
        EXPECT_EQ(c.field(DescribeWeapon(*w)), c.expected);
        BattleFree(w->slotNames);
        w->~WeaponRecord();
        BattleFree(w);
    }

    struct TrailCase {
        const char* name;
        std::function<void(stagerec::MountRecord&)> set;
        std::function<double(const AttachmentRecord&)> field;
        double expected;
    };
    using M = stagerec::MountRecord&;
    using A = const AttachmentRecord&;
    const TrailCase trailCases[] = {
        {"a ring as it is", [](M m) { m.m9a = 16; }, [](A a) { return a.sampleCount; }, 16},
        {"a negative ring keeps one point", [](M m) { m.m9a = -1; },
         [](A a) { return a.sampleCount; }, 1},
        {"a huge ring", [](M m) { m.m9a = INT32_MAX; }, [](A a) { return a.sampleCount; },
         kMaxTrailSamples},
        {"low detail above the ring", [](M m) {
             m.m9a = 8;
             m.m9b = 9000;
         },
         [](A a) { return a.drawCountLow; }, 8},
        {"negative low detail", [](M m) { m.m9b = -7; }, [](A a) { return a.drawCountLow; }, 0},
        {"a channel above 255", [](M m) { m.value[1] = 300.0f; }, [](A a) { return a.red; },
         255},
        {"a negative channel", [](M m) { m.extra[0] = -4.0f; }, [](A a) { return a.green; }, 0},
        {"a NaN channel", [](M m) { m.extra[1] = nan; }, [](A a) { return a.blue; }, 0},
        {"a NaN sound", [](M m) { m.value[13] = nan; }, [](A a) { return a.soundId; }, -1},
        {"a huge sound", [](M m) { m.value[13] = 1e10f; }, [](A a) { return a.soundId; }, -1},
        {"a huge pitch range", [](M m) { m.value[14] = 1e12f; },
         [](A a) { return a.pitchRange; }, INT32_MAX},
        {"a huge negative pitch range", [](M m) { m.value[14] = -1e12f; },
         [](A a) { return a.pitchRange; }, INT32_MIN},
        {"a NaN pitch range", [](M m) { m.value[14] = nan; }, [](A a) { return a.pitchRange; },
         0},
        {"a negative texture row", [](M m) { m.value[17] = -3.0f; },
         [](A a) { return a.textureIndex; }, 0},
        {"a texture row past 32 bits", [](M m) { m.value[17] = 5e9f; },
         [](A a) { return a.textureIndex; }, 4294967295.0},
        {"a negative interval", [](M m) { m.value[10] = -1.0f; },
         [](A a) { return a.halfInterval; }, 0},
        {"a NaN interval", [](M m) { m.value[10] = nan; }, [](A a) { return a.halfInterval; },
         0},
        {"an infinite width", [](M m) { m.value[0] = inf; }, [](A a) { return a.ribbonWidth; },
         0},
        {"a NaN texture length", [](M m) { m.value[19] = nan; },
         [](A a) { return a.textureLength; }, 1},
        {"a texture length as it is", [](M m) { m.value[19] = 3.0f; },
         [](A a) { return a.textureLength; }, 3},
    };
    for (const TrailCase& c : trailCases) {
        SCOPED_TRACE(c.name);
        stagerec::MountRecord m;
        m.value[19] = 1.0f;
        c.set(m);
        EXPECT_EQ(c.field(DescribeTrail(m)), c.expected);
    }
}

TEST_F(StageWeaponsTest, UnitWithoutWeaponEntriesHasNoMounts) {
    SlgUnit* unit = Spawn(8, 0x10, Vec3(0, 0, 0), {});
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mountCount, 0u);
    EXPECT_EQ(unit->mounts, nullptr);
}

}  // namespace
}  // namespace kivo::game
