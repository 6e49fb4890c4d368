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

using test::RecordingSoundOutput;

namespace {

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
        battleVolumeDirty = 0;
    }

    RecordingSoundOutput out;
    std::unique_ptr<SlgWorld> world;
};

TEST_F(BattleSoundWorld, TheCameraPlacesTheListenerDeferred) {
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    std::unique_ptr<SlgCamera, CameraDeleter> cam(
        new SlgCamera({world.get(), &eye, &target}, kFovMiddle));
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
    std::unique_ptr<SlgCamera, CameraDeleter> cam(
        new SlgCamera({world.get(), &eye, &target}, kFovMiddle));
    cam->fadeList.push_back({stream, 1});
    cam->fadeList.push_back({0x77770001u, 1});  // stale: skipped
    cam->Update(0.02f);
    EXPECT_TRUE(cam->fadeList.empty());
    EXPECT_EQ(world->soundManager->Request(stream), nullptr);
    EXPECT_EQ(out.Lines("Close"), (std::vector<std::string>{"Close w1"}));
}

// Music volume settings reach the playing stream at once, so the journal shows each one.
TEST_F(BattleSoundWorld, TheRaisedVolumeFlagAppliesTheWorldsVolumesOnce) {
    uint32_t stream = 0;
    world->soundManager->BattleSoundOpenStream(&stream, "music.ogg");
    ASSERT_EQ(world->soundManager->BattleSoundPlayStream(stream, 1, 0, 0), 0u);
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    std::unique_ptr<SlgCamera, CameraDeleter> cam(
        new SlgCamera({world.get(), &eye, &target}, kFovMiddle));
    world->volumes = {-300, -500, -700};
    out.journal.clear();

    battleVolumeDirty = 0;
    cam->Update(0.02f);
    EXPECT_TRUE(out.Lines("Volume").empty());  // nothing asked: nothing set

    battleVolumeDirty = 1;
    cam->Update(0.02f);
    EXPECT_EQ(battleVolumeDirty, 0u);
    EXPECT_EQ(world->soundManager->VoiceVolume(), -300);
    EXPECT_EQ(world->soundManager->EffectVolume(), -500);
    EXPECT_EQ(world->soundManager->MusicVolume(), -700);
    EXPECT_EQ(out.Lines("Volume"), (std::vector<std::string>{"Volume w1 -700 0 0"}));

    world->volumes = {-1, -2, -3};
    cam->Update(0.02f);
    EXPECT_EQ(world->soundManager->VoiceVolume(), -300);
    EXPECT_EQ(out.Lines("Volume").size(), 1u);
}

// Another unit's view adds the offsets once; back in the orbit the plain volumes return, and
// the player's own unit never changes them.
TEST_F(BattleSoundWorld, TheUnitViewOffsetsLastWhileItShows) {
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    std::unique_ptr<SlgCamera, CameraDeleter> cam(
        new SlgCamera({world.get(), &eye, &target}, kFovMiddle));
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 4);
    ASSERT_NE(unit, nullptr);
    cam->SetTrackTarget(unit->handle.index, unit->handle.serial);
    world->volumes = {-100, -200, -300};
    world->unitViewVolumeOffsets = {-10, -20, -30};
    const struct {
        const char* name;
        int32_t playerUnit;
        int32_t voiceInView;
    } cases[] = {{"another unit", -1, -110}, {"the player's own unit", 4, -100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        world->playerUnitId = c.playerUnit;
        battleVolumeDirty = 1;
        world->targetView = 0;
        cam->Update(0.02f);
        ASSERT_EQ(world->soundManager->VoiceVolume(), -100);

        world->targetView = 1;
        cam->Update(0.02f);
        cam->Update(0.02f);  // raised once, not twice
        EXPECT_EQ(world->soundManager->VoiceVolume(), c.voiceInView);
        EXPECT_EQ(world->soundManager->EffectVolume(), c.voiceInView == -100 ? -200 : -220);
        EXPECT_EQ(world->soundManager->MusicVolume(), c.voiceInView == -100 ? -300 : -330);

        world->targetView = 0;
        cam->Update(0.02f);
        EXPECT_EQ(world->soundManager->VoiceVolume(), -100);
        EXPECT_EQ(world->soundManager->MusicVolume(), -300);
        EXPECT_EQ(battleVolumeDirty, 0u);
    }
}

// The unit view keeps the fade list's sounds at the listening point the view point picks,
// turned with the unit, facing back at the eye; inactive entries stay where they are.
TEST_F(BattleSoundWorld, TheUnitViewMovesFadeListSoundsToTheListeningPoint) {
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    std::unique_ptr<SlgCamera, CameraDeleter> cam(
        new SlgCamera({world.get(), &eye, &target}, kFovMiddle));
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 2);
    ASSERT_NE(unit, nullptr);
    unit->position = Vec3(10, 20, 30);
    // A unit turned a quarter round the vertical: its +z is the world's +x.
    D3DXMatrixRotationYawPitchRoll(&unit->orientation, 1.5707964f, 0.0f, 0.0f);
    cam->SetTrackTarget(unit->handle.index, unit->handle.serial);
    world->listeningPoints[3] = {Vec3(0, 0, 1), 50.0f};
    world->listeningPoints[1] = {Vec3(0, 1, 0), 5.0f};
    cam->viewPoint = 6;
    world->targetView = 1;

    uint32_t kept = 0, idle = 0;
    world->soundManager->BattleSoundOpenStream(&kept, "voice-a.ogg");
    world->soundManager->BattleSoundOpenStream(&idle, "voice-b.ogg");
    ASSERT_NE(kept, 0u);
    ASSERT_NE(idle, 0u);
    cam->fadeList.push_back({kept, 1});
    cam->fadeList.push_back({idle, 0});
    cam->Update(0.02f);

    const SoundRequest* r = world->soundManager->Request(kept);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->position.x, 60.0f, 1e-3f);
    EXPECT_NEAR(r->position.y, 20.0f, 1e-3f);
    EXPECT_NEAR(r->position.z, 30.0f, 1e-3f);
    EXPECT_NEAR(r->coneDirection.x, -1.0f, 1e-5f);
    EXPECT_NEAR(r->coneDirection.z, 0.0f, 1e-5f);
    EXPECT_EQ(r->velocity.x, 0.0f);
    EXPECT_EQ(r->dirty, 1u);
    const SoundRequest* still = world->soundManager->Request(idle);
    ASSERT_NE(still, nullptr);
    EXPECT_EQ(still->position.x, 0.0f);
    EXPECT_EQ(cam->fadeList.size(), 2u);  // the list empties only when the orbit shows again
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
