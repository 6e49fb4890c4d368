// The sound manager inside the world: the camera rig places the listener every update and stops
// the sounds of its fade list, and the stage release leaves no sound behind, even from objects
// that ask for one while they are deleted.
#include <gtest/gtest.h>

#include "engine/base/table/IdxRead.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "game/battle/world/SlgCamera.h"
#include "support/BattleTestSupport.h"
#include "tests/game/battle/sound/RecordingSoundOutput.h"

namespace kivo::game {
namespace {

using test::RecordingSoundOutput;

struct CameraDeleter {
    void operator()(SlgCamera* c) const { delete c; }
};

// An actor that asks for a sound when it is deleted, as bursting pieces do.
class NoisyActor : public test::ProbeActor {
  public:
    static NoisyActor* Create(SlgWorld* world) {
        const Vec3 origin(0, 0, 0);
        ActorSpawnRecord record;
        record.position = &origin;
        record.lifetime = -1.0f;
        return CreateRegistered<NoisyActor>(world, uint8_t{0x30}, &record);
    }
    NoisyActor(SlgWorld* owner, uint8_t kindCode, ActorSpawnRecord* record)
        : ProbeActor(owner, kindCode, record) {}
    ~NoisyActor() override {
        if (world->soundManager != nullptr) {
            const D3DXVECTOR3 zero(0, 0, 0);
            world->soundManager->BattleSoundPlay(&lastHandle, 0, kSoundModePositional, 0, zero,
                                                 zero, zero);
            asked = true;
        }
    }
    static inline uint32_t lastHandle = 0xFFFFFFFF;
    static inline bool asked = false;
};

class BattleSoundWorld : public ::testing::Test {
  protected:
    void SetUp() override {
        world = test::MakeStageWorld();
        ASSERT_NE(world, nullptr);
        world->soundManager = new BattleSoundManager(&out, 0);
        CIdxRead none;
        world->soundManager->LoadSoundElementTable(none, "");
        out.journal.clear();
    }

    RecordingSoundOutput out;
    std::unique_ptr<SlgWorld> world;
};

TEST_F(BattleSoundWorld, TheCameraPlacesTheListenerDeferred) {
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    std::unique_ptr<SlgCamera, CameraDeleter> cam(new SlgCamera({world.get(), &eye, &target},
                                                                kFovMiddle));
    world->nearClip = 2.0f;
    world->frameRateOk = 0;
    cam->Update(0.02f);
    const DS3DLISTENER& l = world->soundManager->Listener();
    EXPECT_NEAR(l.vPosition.x, cam->listener.position.x, 1e-4f);
    EXPECT_NEAR(l.vPosition.z, cam->listener.position.z, 1e-4f);
    EXPECT_NEAR(l.vOrientFront.z, cam->forward.z, 1e-6f);
    EXPECT_EQ(l.vOrientTop.y, cam->up.y);
    ASSERT_EQ(out.Lines("Listener").size(), 1u);
    EXPECT_EQ(out.Lines("Listener")[0].compare(0, 11, "Listener 1 "), 0);  // deferred
}

TEST_F(BattleSoundWorld, TheOrbitStopsTheSoundsOfTheFadeList) {
    uint32_t stream = 0;
    world->soundManager->BattleSoundOpenStream(&stream, "voice.ogg");
    ASSERT_EQ(world->soundManager->BattleSoundPlayStream(stream, 1, 0, 0), 0u);
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    std::unique_ptr<SlgCamera, CameraDeleter> cam(new SlgCamera({world.get(), &eye, &target},
                                                                kFovMiddle));
    cam->fadeList.push_back({stream, 1});
    cam->fadeList.push_back({0x77770001u, 1});  // stale: skipped
    cam->Update(0.02f);
    EXPECT_TRUE(cam->fadeList.empty());
    EXPECT_EQ(world->soundManager->Request(stream), nullptr);
    EXPECT_EQ(out.Lines("Close"), (std::vector<std::string>{"Close w1"}));
}

TEST_F(BattleSoundWorld, ReleaseClosesEverythingAndRefusesSoundsFromDyingObjects) {
    uint32_t stream = 0;
    world->soundManager->BattleSoundOpenStream(&stream, "music.ogg");
    ASSERT_NE(stream, 0u);
    ASSERT_NE(NoisyActor::Create(world.get()), nullptr);
    world->ReleaseStage(0);
    EXPECT_EQ(world->soundManager, nullptr);
    EXPECT_EQ(out.Lines("Close"), (std::vector<std::string>{"Close w1"}));
    EXPECT_TRUE(NoisyActor::asked);
    EXPECT_EQ(NoisyActor::lastHandle, 0u);
    EXPECT_TRUE(out.Lines("Open").size() == 1u);  // only the stream's
}

}  // namespace
}  // namespace kivo::game
