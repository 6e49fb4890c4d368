// The HUD pass (low-hit-point warning and red flash), the cursor's numbers, the draw ranks, the
// order arrows and the radio voices, on a recording device.
#include <gtest/gtest.h>

#include <memory>

#include "HudFixture.h"
#include "engine/base/table/IdxRead.h"
#include "game/battle/hud/HudPorts.h"
#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/sound/BattleSoundManager.h"
#include "sound/RecordingSoundOutput.h"
#include "game/battle/world/SlgCamera.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

// Adds a camera at the origin looking along +z and one selected unit to the HUD fixture. Greater z
// therefore means farther in front, and negative z means behind the camera, which the ranking and
// arrow tests rely on.
class HudPassTest : public test::HudFixture {
  protected:
    void SetUp() override {
        HudFixture::SetUp();
        // The count belongs to the SpriteGroup class and not to one world, so it would otherwise
        // carry over from an earlier test.
        SpriteGroup::ResetGlyphUseCount();
        Vec3 eye(0, 0, 0), target(0, 0, 100);
        SlgCameraRecord record;
        record.world = world_.get();
        record.eye = &eye;
        record.target = &target;
        camera_.reset(new SlgCamera(record, kFovMiddle));
        camera_->forward = Vec3(0, 0, 1);
        world_->activeCamera = camera_.get();
        world_->battleHeld = 0;
        // Each RenderHud pass counts as 0.1 s, and the expected flash values below are worked out
        // from this step.
        world_->smoothedFrameTime = 0.1f;
        unit_ = test::MakeUnit(world_.get(), 0x40, 5);
        ASSERT_NE(unit_, nullptr);
        world_->selectedUnit = unit_->handle;
    }
    void TearDown() override {
        // The world must drop its pointer before the camera is deleted, and the camera goes before
        // the fixture releases the world.
        world_->activeCamera = nullptr;
        camera_.reset();
        HudFixture::TearDown();
    }
    // Taking the draws empties the whole log, including calls that do not match the prefix, so a
    // second call sees only what was drawn since.
    std::vector<std::string> Draws() { return TakeLog("DrawPrimitiveUP"); }

    std::unique_ptr<SlgCamera, test::CameraDeleter> camera_;
    SlgUnit* unit_ = nullptr;
};

// The first case meets every condition for the warning, and each later one changes a single
// condition: 26 of 100 hit points instead of 25, camera mode 0 instead of 1, or a running demo.
// Any one of these keeps the flash at 0, and then nothing is drawn.
TEST_F(HudPassTest, LowHitPointsPulseTheFlashOnlyInTheUnitView) {
    struct Case {
        const char* name;
        uint32_t hitPoints;
        uint32_t cameraMode;
        uint32_t demo;
        float expectedFlash;  // after one pass of 0.1 s
    };
    // A quarter: timer 0.1, v = 0.4, raised to 0.2666667 then 0.15 taken off.
    const Case cases[] = {
        {"a quarter in the unit view", 25, 1, 0, 0.2666667f - 0.15f},
        {"0.26 of the hit points", 26, 1, 0, 0.0f},
        {"orbit view", 25, 0, 0, 0.0f},
        {"demo running", 25, 1, 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit_->hitPoints = c.hitPoints;
        unit_->maxHitPoints = 100;
        camera_->cameraMode = c.cameraMode;
        world_->demoRunning = c.demo;
        // Flash and timer carry over from pass to pass, so each case has to start both at 0 for
        // the worked value to hold.
        world_->screenFlash = 0.0f;
        world_->lowLifeTimer = 0.0f;
        TakeLog();
        world_->RenderHud();
        EXPECT_NEAR(world_->screenFlash, c.expectedFlash, 1e-6f);
        EXPECT_EQ(Draws().size(), c.expectedFlash > 0.0f ? 1u : 0u);
    }
}

TEST_F(HudPassTest, AnExistingFlashFadesEvenInADemo) {
    camera_->cameraMode = 1;
    unit_->hitPoints = unit_->maxHitPoints = 100;
    unit_->damageLevel = 1.0f;
    world_->demoRunning = 1;
    world_->RaiseScreenFlash(1.0f);
    EXPECT_EQ(world_->screenFlash, 0.0f) << "no new flash while a demo runs";
    // Written directly because RaiseScreenFlash is refused during a demo. A pass takes off 0.15,
    // so 0.2 becomes 0.05, and the next pass stops at 0 instead of going to -0.1.
    world_->screenFlash = 0.2f;
    TakeLog();
    world_->RenderHud();
    EXPECT_NEAR(world_->screenFlash, 0.05f, 1e-6f);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    // In Direct3D 9 type 5 is a triangle strip. Two triangles make the quad, and 20 bytes is a
    // vertex of four floats and a 32-bit colour.
    EXPECT_EQ(draws[0].rfind("DrawPrimitiveUP(5, 2, 20", 0), 0u) << draws[0];
    world_->RenderHud();
    EXPECT_EQ(world_->screenFlash, 0.0f);
    EXPECT_EQ(Draws().size(), 1u) << "drawn in the frame that reaches 0";
    world_->RenderHud();
    EXPECT_TRUE(Draws().empty()) << "not drawn once the flash is 0";
}

TEST(FlashColour, DamageAndFlashGiveAlphaAndGreen) {
    struct Case {
        float flash;
        float damage;
        uint32_t expected;
    };
    // Red stays at 0xE0 and blue at 0. Damage 0.5 gives green 0x60 = 96, half of the 192 at full
    // damage, and alpha 0.5 * 255 = 127.5, cut to 0x7F. Values out of range end at the limits:
    // damage 3 gives the same colour as 1, damage -1 adds nothing, and flash 2 gives full alpha.
    const Case cases[] = {
        {0.1f, 1.0f, 0xFFE0C000u}, {0.5f, 0.0f, 0x7FE00000u}, {2.0f, 0.0f, 0xFFE00000u},
        {0.0f, 0.5f, 0x7FE06000u}, {0.0f, -1.0f, 0x00E00000u}, {0.0f, 3.0f, 0xFFE0C000u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flash << " " << c.damage);
        EXPECT_EQ(FlashColour(c.flash, c.damage), c.expected);
    }
}

TEST_F(HudPassTest, CursorImageLoadsOncePerShapeAndNumbersShowTruncated) {
    // The loop variable is a reference to the pointer, so the new groups land in the world's own
    // array.
    for (SpriteGroup*& display : world_->counterDisplays) {
        display = new SpriteGroup(world_.get(), 0, 3, 0, 0);
    }
    const float none[6] = {999999.0f, 999999.0f, 999999.0f, 999999.0f, 999999.0f, 999999.0f};
    // Loads are counted from the present number, so only the calls below matter: shape 3 twice
    // adds one, and the change to shape 0 adds another.
    const uint32_t loads = world_->cursorLoads;
    world_->SetCursorShape(3, none);
    world_->SetCursorShape(3, none);
    EXPECT_EQ(world_->cursorLoads, loads + 1);
    EXPECT_EQ(world_->cursorShape, 3u);
    world_->SetCursorShape(0, none);
    EXPECT_EQ(world_->cursorLoads, loads + 2);

    // The entries probe the edges: 890000 is already hidden, 12.7 is cut to 12, and 0 is still a
    // number to show.
    const float values[6] = {999999.0f, 890000.0f, 12.7f, 999999.0f, 999999.0f, 0.0f};
    world_->SetCursorShape(4, values);
    EXPECT_EQ(world_->counterDisplays[2]->value, 12u);
    EXPECT_EQ(world_->counterDisplays[2]->visible, 1u);
    EXPECT_EQ(world_->counterDisplays[1]->visible, 0u) << "890000 and more is not shown";
    EXPECT_EQ(world_->counterDisplays[5]->visible, 1u);
    POINT cursor{};
    // The numbers are placed relative to the live cursor, so this part runs only where its
    // position can be read. With the cursor at client point (100, 50), the third number belongs at
    // (116, 96).
    if (GetCursorPos(&cursor) && ScreenToClient(window_, &cursor)) {
        EXPECT_EQ(world_->counterDisplays[2]->y, static_cast<float>(cursor.y + 46));
        EXPECT_EQ(world_->counterDisplays[2]->x, static_cast<float>(cursor.x + 16));
        EXPECT_EQ(world_->counterDisplays[2]->colour, 0xFFFF8080u) << "shape 4: colour 2";
    }
}

TEST_F(HudPassTest, DrawRanksRunFromTheFarthestUnitInFront) {
    world_->nearDistance = 10.0f;
    SlgUnit* near = test::MakeUnit(world_.get(), 0x41, 6);
    SlgUnit* behind = test::MakeUnit(world_.get(), 0x42, 7);
    SlgUnit* gone = test::MakeUnit(world_.get(), 0x43, 8);
    ASSERT_NE(gone, nullptr);
    unit_->position = Vec3(0, 0, 5000);
    near->position = Vec3(100, 0, 200);
    behind->position = Vec3(0, 0, -300);
    gone->position = Vec3(0, 0, 9000);
    // At z 9000 this would be the farthest unit and take rank 0, but a negative life value leaves
    // it out of the ranking.
    gone->lifeValue = -1.0f;
    // With so few units 77 cannot come out as a rank, so finding it unchanged proves that the unit
    // was skipped.
    behind->drawRank = gone->drawRank = 77;
    // Another actor of a unit kind, farthest of all, is not a unit and takes no rank.
    test::ProbeActor* probe = test::ProbeActor::Create(world_.get(), 0x44);
    ASSERT_NE(probe, nullptr);
    probe->position = Vec3(0, 0, 20000);
    world_->RankUnitsByDistance();
    EXPECT_EQ(unit_->drawRank, 0u);
    EXPECT_EQ(near->drawRank, 1u);
    EXPECT_EQ(behind->drawRank, 77u);
    EXPECT_EQ(gone->drawRank, 77u);
    delete probe;  // the release's survivor tally walks units of these kinds
}

// Unit i stands at depth 100 + i, so the last of the 300, at 399, gets rank 0 and the first, at
// 100, gets 299. That rank does not fit in eight bits, so a byte-sized rank would fail here.
TEST_F(HudPassTest, DrawRanksReachBeyond254Units) {
    world_->nearDistance = 10.0f;
    std::vector<SlgUnit*> units{unit_};
    unit_->position = Vec3(0, 0, 100);
    for (uint16_t i = 1; i < 300; ++i) {
        SlgUnit* u = test::MakeUnit(world_.get(), 0x40, static_cast<uint16_t>(100 + i));
        ASSERT_NE(u, nullptr);
        u->position = Vec3(0, 0, 100.0f + static_cast<float>(i));
        units.push_back(u);
    }
    world_->RankUnitsByDistance();
    for (size_t i = 0; i < units.size(); ++i) {
        ASSERT_EQ(units[i]->drawRank, static_cast<uint32_t>(units.size() - 1 - i)) << i;
    }
}

// Sets up a projection that can be checked by hand: with an identity view, world coordinates are
// camera coordinates, and a point on the z axis lands at the screen centre (320, 240).
class ArrowTest : public HudPassTest {
  protected:
    void SetUp() override {
        HudPassTest::SetUp();
        world_->nearClip = 10.0f;
        world_->farClip = 100000.0f;
        D3DXMatrixIdentity(&world_->viewMatrix);
        world_->SetProjection(kFovMiddle);
        // With an identity view the combined matrix is the projection itself. The copy has to
        // follow SetProjection, or it would take the old matrix.
        world_->viewProjMatrix = world_->projectionMatrix;
        // The strip starts with one vertex already in it, so an arrow is appended behind existing
        // content and s[0] in the tests is not part of it.
        world_->screenStrip.assign(1, ScreenVertex{0, 0, 0, 1.0f, 0});
    }
};

TEST_F(ArrowTest, AnArrowIsAHeadTriangleAndAShaft) {
    const float from[3] = {0, 0, 1000}, to[3] = {200, 0, 1000};
    world_->QueueArrow(from, to, 0x80FF0000u, 0xFF00FF00u, 3.0f);
    const auto& s = world_->screenStrip;
    // After the vertex already there come five for the head and four for the shaft. This puts the
    // tip at s[2], the head's base corners at s[4] and s[5], and the tail's corners at s[8] and
    // s[9].
    ASSERT_EQ(s.size(), 1u + 5u + 4u);
    const ScreenVertex& tip = s[2];
    EXPECT_GT(tip.x, 320.0f);
    EXPECT_NEAR(tip.y, 240.0f, 1e-3f);
    EXPECT_EQ(tip.colour, 0xFF00FF00u);
    EXPECT_NEAR(s[4].x, tip.x - 24.0f, 1e-3f) << "the head's base 24 pixels behind the tip";
    // For width 3 the head's corners lie 6 pixels from the axis at y 240, while the shaft's edge
    // checked below lies 3 pixels from it.
    EXPECT_NEAR(s[4].y, 240.0f + 6.0f, 1e-3f);
    EXPECT_NEAR(s[5].y, 240.0f - 6.0f, 1e-3f);
    EXPECT_NEAR(s[8].x, 320.0f, 1e-3f) << "the tail at the start point";
    EXPECT_NEAR(s[8].y, 243.0f, 1e-3f);
    EXPECT_EQ(s[8].colour, 0x80FF0000u);
    EXPECT_EQ(s[9].colour, 0x80FF0000u);
    for (size_t i = 2; i < s.size(); ++i) EXPECT_EQ(s[i].z, 0.01f) << i;
}

TEST_F(ArrowTest, CasesThatQueueNothingOrAClippedArrow) {
    struct Case {
        const char* name;
        float from[3];
        float to[3];
        uint32_t cameraMode;
        size_t added;
    };
    // In the second case both ends lie on the view axis and project to (320, 240) whatever their
    // depth, so the arrow has no direction on the screen. The last case is cut at the near plane
    // but still yields all nine vertices.
    const Case cases[] = {
        {"unit view shown", {0, 0, 1000}, {200, 0, 1000}, 1, 0},
        {"both ends on one screen point", {0, 0, 1000}, {0, 0, 2000}, 0, 0},
        {"wholly behind the camera", {0, 0, -1000}, {100, 0, -2000}, 0, 0},
        {"from behind into view", {2, 0, -1000}, {2, 0, 1000}, 0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_->cameraMode = c.cameraMode;
        world_->screenStrip.assign(1, ScreenVertex{0, 0, 0, 1.0f, 0});
        world_->QueueArrow(c.from, c.to, 0xFFFFFFFFu, 0xFFFFFFFFu, 2.0f);
        EXPECT_EQ(world_->screenStrip.size() - 1, c.added);
    }
    // The clipped arrow's tail sits where the segment enters the view: (2, 0, near).
    D3DXVECTOR3 entry(2, 0, 10), p;
    D3DXVec3TransformCoord(&p, &entry, &world_->viewProjMatrix);
    const float ax = 320.0f * p.x + 320.0f;
    // This reads what the loop's last pass left in the strip, so the clipped case must stay last
    // in the array.
    const auto& s = world_->screenStrip;
    // The midpoint of the tail's two corners lies on the arrow's axis, so the check does not
    // depend on the width.
    EXPECT_NEAR((s[8].x + s[9].x) * 0.5f, ax, 0.05f);
}

TEST_F(HudPassTest, VoicesArePlacedOnlyForTheUnitTheTargetViewRidesWith) {
    world_->soundManager = nullptr;
    SlgUnit* other = test::MakeUnit(world_.get(), 0x40, 9);
    ASSERT_NE(other, nullptr);
    camera_->trackHandle = unit_->handle;
    struct Case {
        const char* name;
        SlgHandle speaker;
        uint32_t targetView;
        uint32_t overview;
        int32_t playerId;
        bool placed;
    };
    // The first case meets every condition, and each later one breaks just one of them. Player id
    // 5 is the id that SetUp gave to unit_, and -1 stands for no player unit.
    const Case cases[] = {
        {"tracked unit in the target view", unit_->handle, 1, 0, -1, true},
        {"target view off", unit_->handle, 0, 0, -1, false},
        {"overview camera", unit_->handle, 1, 1, -1, false},
        {"the player's own unit", unit_->handle, 1, 0, 5, false},
        {"another unit", other->handle, 1, 0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera_->fadeList.clear();
        world_->targetView = c.targetView;
        world_->overviewActive = c.overview;
        world_->playerUnitId = c.playerId;
        // A value other than 0 shows that PlayVoice writes the handle even when nothing plays.
        uint32_t handle = 123;
        EXPECT_EQ(camera_->PlayVoice(&handle, "voice.ogg", 0, c.speaker), &handle);
        EXPECT_EQ(handle, 0u) << "no sound manager: nothing plays";
        EXPECT_EQ(camera_->fadeList.size(), c.placed ? 1u : 0u);
    }
    world_->playerUnitId = -1;
}

TEST_F(HudPassTest, UnitVoicesOfTheHudGoThroughTheActiveCamera) {
    test::RecordingSoundOutput out;
    world_->soundManager = new BattleSoundManager(&out, 0);
    CIdxRead none;
    world_->soundManager->LoadSoundElementTable(none, "");
    SlgUnit* other = test::MakeUnit(world_.get(), 0x40, 9);
    ASSERT_NE(other, nullptr);
    camera_->trackHandle = unit_->handle;
    world_->targetView = 1;
    // HudSoundOf starts from an empty pointer here and must still return a sound port.
    world_->hudSound = nullptr;
    HudSound* sound = HudSoundOf(*world_);
    ASSERT_NE(sound, nullptr);
    // The camera keeps the voice of the unit it rides with for its fade; another unit's voice
    // plays plain.
    (void)sound->PlayUnitVoice("voice.wav", 0, other->handle);
    EXPECT_TRUE(camera_->fadeList.empty());
    (void)sound->PlayUnitVoice("voice.wav", 0, unit_->handle);
    EXPECT_EQ(camera_->fadeList.size(), 1u);
    // Without an active camera the voice still plays, unplaced.
    world_->activeCamera = nullptr;
    camera_->fadeList.clear();
    (void)sound->PlayUnitVoice("voice.wav", 0, unit_->handle);
    EXPECT_TRUE(camera_->fadeList.empty());
    world_->activeCamera = camera_.get();
    world_->targetView = 0;
    // The manager was built on the address of out, a local of this test, so it is deleted while
    // out still exists. The pointer is then cleared so that the world's teardown does not meet a
    // deleted manager.
    delete world_->soundManager;
    world_->soundManager = nullptr;
}

TEST(IsPlayerControlled, ComparesTheSixteenBitId) {
    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    SlgUnit* unit = test::MakeUnit(world.get(), 0x40, 0xFFFF);
    ASSERT_NE(unit, nullptr);
    struct Case {
        int32_t playerId;
        uint32_t expected;
    };
    // Cut to sixteen bits, -1 would be 0xFFFF and match this unit. The expected 0 shows that the
    // player id is compared at full width, so only 65535 matches and -1 never does.
    for (const Case& c : {Case{-1, 0}, Case{0xFFFF, 1}, Case{0xFFFE, 0}}) {
        SCOPED_TRACE(c.playerId);
        world->playerUnitId = c.playerId;
        EXPECT_EQ(IsPlayerControlled(*world, *unit), c.expected);
    }
}

}  // namespace
}  // namespace kivo::game
