// Shared by the weapon, shot and marker tests: an engine core on the recording device with a
// running stage world, a gun model (a 10-unit box with a mount frame and two barrel frames), and a
// unit built on that model.
#pragma once

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics3d/objects/ObjectManager.h"
#include "game/battle/units/Projectile.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/units/WeaponFrames.h"
#include "game/battle/units/WeaponMount.h"
#include "support/BattleTestSupport.h"
#include "support/GunScene.h"
#include "tests/engine/graphics3d/CoreFixture.h"

namespace kivo::game::test {

// A unit with the gun model and the given identity, damageable, started and in place.
class TestUnit : public SlgUnit {
  public:
    static TestUnit* Make(SlgWorld* world, const std::string& modelPath, const Vec3& at,
                          uint16_t id, uint16_t side, uint16_t category = 1,
                          uint16_t type = 0x2000) {
        ActorSpawnRecord record;
        record.position = &at;
        std::strncpy(record.modelFile, modelPath.c_str(), sizeof record.modelFile - 1);
        TestUnit* unit = CreateRegistered<TestUnit>(world, uint8_t{0x48}, &record);
        if (unit == nullptr) return nullptr;
        unit->unitId = id;
        unit->typeCode = type;
        unit->sideCode = side;
        unit->categoryWord = category;
        unit->stateFlags = kUnitDamageable;
        unit->hitPoints = unit->maxHitPoints = 1000;
        unit->lifeClock = 1.0f;
        unit->Place(at);
        return unit;
    }

    // Moves the unit and its model.
    void Place(const Vec3& at) {
        prevPosition = position = at;
        if (modelOpen == 1 && world->objectManager != nullptr) {
            world->objectManager->SetWorldMatrix(model, ToEngineMatrix(WorldMatrix()));
            world->objectManager->Update(model);
            world->objectManager->ComputeBoundary(model);
        }
    }
    friend class kivo::game::SlgActor;

  protected:
    TestUnit(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : SlgUnit(owner, kindCode, record) {}
};

class WeaponFixture : public CoreFixture {
  protected:
    // May run again within a test to start afresh: the previous world and core go first.
    void SetUp() override {
        if (core_ != nullptr) {
            world_.reset();
            Stop();
        }
        Start({}, "");
        const std::vector<uint8_t> bytes = GunScene();
        gunPath_ = ProcessTempFile("battle-gun.scn");
        std::ofstream(gunPath_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        world_ = MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        world_->objectManager = &core_->GetObjectManager();
        world_->shotLimit = 100;
    }
    void TearDown() override {
        world_.reset();
        CoreFixture::TearDown();
    }

    TestUnit* Unit(const Vec3& at, uint16_t id, uint16_t side, uint16_t category = 1,
                   uint16_t type = 0x2000) {
        return TestUnit::Make(world_.get(), gunPath_, at, id, side, category, type);
    }

    // A two-barrel gun of `owner` firing straight ahead at category 1, no spread.
    static WeaponDescription Gun(SlgUnit* owner, float stagger = 0.0f) {
        WeaponDescription d;
        d.owner = owner;
        d.weaponId = 0x100;
        d.mountFrameName = "mount";
        d.barrelFrameNames = {"barrel0", "barrel1"};
        d.staggerDelay = stagger;
        d.autoTarget = 1;
        d.params.targetMask = 1;
        d.params.maxFireAngle = 0.5f;
        d.params.maxRange = 1000.0f;
        d.params.shotSpeed = 100.0f;
        d.params.lifetime = 5.0f;
        d.params.damage = 100;
        d.params.fixedDamage = 100;
        return d;
    }

    // Every live shot of the chain.
    std::vector<Projectile*> Shots() const {
        std::vector<Projectile*> out;
        for (SlgObject* o = world_->chainHead->next; o != nullptr && o != ChainEnd(); o = o->next)
            if (auto* p = dynamic_cast<Projectile*>(o)) out.push_back(p);
        return out;
    }

    std::string gunPath_;
    std::unique_ptr<SlgWorld> world_;
};

}  // namespace kivo::game::test
