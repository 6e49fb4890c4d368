// Fighters with special attacks on the gun model in a running stage world: a parameter block
// without a file (every value set by the test), an effect manager whose definitions 0 and 1 hold
// for a long time (so that a stopped instance is one the code stopped), and hand-built records
// spawned through the unit factory.
#pragma once

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/graphics3d/core/Core.h"
#include "engine/graphics3d/objects/Effect.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgOrder.h"
#include "units/UnitFixtures.h"
#include "units/WeaponTestSupport.h"

namespace kivo::game::test {

class FighterEffects : public Farhollow::CEffect {
  public:
    using CEffect::CEffect;
    using CEffect::GetNextID;
    // True while the instance runs (a stopped or ended one answers kEffectBadHandle).
    bool Running(Farhollow::Handle<Farhollow::tagEffect> h) {
        return !h.IsNull() && SetAlpha(h, 1.0f) == 0;
    }
};

class FighterFixture : public WeaponFixture {
  protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override {
        WeaponFixture::SetUp();
        world_->fieldWidth = 16000;
        world_->fieldDepth = 16000;
        world_->battleHeld = 0;
        world_->timeLeft = 600.0f;
        world_->BuildPathGraph();
        params_ = new SpecialParams(world_.get(), ProcessTempFile("no-such-spaparam.tbl").c_str());
        world_->specialParams = params_;

        scene_ = core_->CreateScene("fighter-effects");
        ASSERT_NE(scene_, nullptr);
        effects_ = new FighterEffects(*scene_);  // the world's stage release deletes it
        // A part that starts at once and holds far longer than any test runs.
        const std::string gun = gunPath_.substr(gunPath_.rfind('/') + 1);
        WriteText("fighter-fx.tbl", "[Description]\nNum=1\n[Effect0]\n#0=\"" + gun +
                                        "\"\n#1=0\n#2=0\n#3=100000\n#4=0\n#5=-1\n");
        effects_->Init(WriteText("fighter-fx-list.tbl",
                                 "[Effects]\nNum=2\n#0=\"fighter-fx.tbl\"\n#1=\"fighter-fx.tbl\"\n")
                           .c_str());
        while (!effects_->InitPump()) {
        }
        ASSERT_EQ(effects_->GetNextID(), 2u);
        world_->effect = effects_;
        // The world steps by the mean of its last 16 frame times: with them filled, every frame
        // of a test is one whole frame.
        world_->frameTimes.fill(kFrame);
    }

    // The pod fighter's settings both its own tests and the duels use: ranges 100..3000, pods at
    // 400 that turn at 3, reload in 0.3 and keep shots for 1, carriers (`missiles` a salvo,
    // `spread` apart) that home within 2000. The pods launch from the model root, which stays
    // put while they move the weapons' frames.
    void SetPodParams(int32_t missiles, float spread) {
        params_->f1003MinRange = 100.0f;
        params_->f1003MaxRange = 3000.0f;
        params_->f1003MissileCount = missiles;
        params_->f1003MissileSpread = spread;
        params_->f1003MissileRadius = 2000.0f;
        params_->f1003PodSpeed = 400.0f;
        params_->f1003AttackTime = 1.0f;
        params_->f1003AccelAngle = 0.5f;
        params_->f1003BrakeAngle = 1.5f;
        params_->f1003TurnRate = 3.0f;
        params_->f1003PodReload = 0.3f;
        params_->f1003PodShotLife = 1.0f;
        params_->f1003PodRangeScale = 2.0f;
        std::strcpy(params_->f1003LaunchFrame, "root");
        for (auto& frame : params_->f1003WeaponFrame) std::strcpy(frame, "barrel0");
    }

    // Written into the temp folder and named by a '\\' path, so that the names inside a list
    // are relative to that folder.
    static std::string WriteText(const std::string& name, const std::string& text) {
        const std::string path = ProcessTempFile(name);
        std::ofstream(path, std::ios::binary) << text;
        const std::size_t slash = path.rfind('/');
        return path.substr(0, slash) + "\\" + path.substr(slash + 1);
    }

    // A unit of `type` on the gun model that does not fly (so distances stay as placed), with
    // plenty of ammunition for its mounts.
    SlgUnit* Spawn(uint16_t id, uint16_t type, uint16_t side, const Vec3& at,
                   std::vector<WeaponDescription> weapons = {}, uint32_t hitPoints = 1000) {
        UnitEntry e(id, type, hitPoints, side, at, static_cast<uint8_t>(id));
        e.Flight(0.0f, 0.0f, 0.0f, 4000.0f);
        e.unit.value[24] = 100000;  // ammunition
        e.unit.value[10] = e.unit.value[11] = 1.0f;  // attack value, plain and with a full gauge
        e.unit.order = static_cast<uint32_t>(StageOrder::kAttack);
        e.unit.u60 = world_->objectManager->OpenMObj(gunPath_.c_str());
        e.weapons = std::move(weapons);
        if (world_->SpawnUnit(&e.unit, &e.pilot, &e.weapons) != 1) return nullptr;
        return world_->FindUnitById(id, true);
    }

    // Frames until `done` holds or `limit` frames have run; the number of frames run.
    template <class Done>
    int RunUntil(Done done, int limit) {
        int frames = 0;
        while (frames < limit && !done()) {
            world_->Update(kFrame);
            ++frames;
        }
        return frames;
    }

    SpecialParams* params_ = nullptr;  // owned by the world's stage
    Farhollow::CMScene* scene_ = nullptr;
    FighterEffects* effects_ = nullptr;  // owned by the world's stage
};

}  // namespace kivo::game::test
