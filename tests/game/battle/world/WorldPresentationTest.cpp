// The presentation steps of the frame: the view test in front of the camera, clickable HUD
// objects, the time stop of the open windows, the mission clock's sprites and the close-up view.
#include <gtest/gtest.h>

#include <memory>

#include "../hud/HudFixture.h"
#include "game/battle/world/SlgCamera.h"
#include "game/screens/SlgScreenScale.h"

namespace kivo::game {
namespace {

using test::HudFixture;
using test::MakeStageWorld;
using test::ProbeActor;

// Builds small stage worlds, sets their fields directly, and reads back what the frame's queries
// and Update leave behind. The view test and the close-up viewport run from tables of cases. The
// HUD tests share the world and the sprite manager that HudFixture supplies. In those tests
// counters, handles and the clock carry over from one Update to the next, so the order of the
// calls is part of what is checked.
TEST(WorldPresentation, InFrontOfCameraIsStrictlyBeyondTheNearDistance) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    // With the eye at z = -100 looking along +z, a near distance of 10 puts the near plane at z =
    // -90.
    world->nearDistance = 10.0f;
    EXPECT_EQ(world->IsInFrontOfCamera(D3DXVECTOR3(0, 0, 500)), 0u) << "no camera";

    // The record keeps the addresses of these two vectors, so they are declared before the camera
    // and outlive it.
    Vec3 eye(0, 0, -100), target(0, 0, 0);
    SlgCameraRecord record;
    record.world = world.get();
    record.eye = &eye;
    record.target = &target;
    std::unique_ptr<SlgCamera, test::CameraDeleter> camera(new SlgCamera(record, kFovMiddle));
    camera->forward = Vec3(0, 0, 1);
    world->activeCamera = camera.get();
    struct Case {
        const char* name;
        D3DXVECTOR3 point;
        uint32_t expected;
    };
    // Only the depth along the forward vector counts: z = -90 lies exactly 10 ahead and fails, z =
    // -89.9 lies 10.1 ahead and passes. The point 5000 to the side still passes, because its depth
    // is 500.
    const Case cases[] = {
        {"on the near plane", {0, 0, -90}, 0},
        {"just beyond it", {0, 0, -89.9f}, 1},
        {"far ahead and aside", {5000, -300, 400}, 1},
        {"at the eye", {0, 0, -100}, 0},
        {"behind the eye", {0, 0, -200}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(world->IsInFrontOfCamera(c.point), c.expected);
    }
    // The camera is declared after the world and is destroyed first, so the world must let go of
    // its pointer before the scope ends.
    world->activeCamera = nullptr;
}

TEST(WorldPresentation, CloseupViewportFollowsTheUnitSize) {
    // 1280 x 960 is twice the 640 x 480 base in both directions, which gives the scale 2 used in
    // the expected values.
    SetScreenScale(1280, 960);
    struct Case {
        float size;
        D3DVIEWPORT9 expected;
    };
    // Centre (640, 780) at scale 2; the side is 160 x f x 2.
    const Case cases[] = {
        {0.25f, {560, 700, 160, 160, 0.0f, 1.0f}},
        {0.5f, {480, 620, 320, 320, 0.0f, 1.0f}},
        {3.0f, {480, 620, 320, 320, 0.0f, 1.0f}},
        {0.0f, {640, 780, 0, 0, 0.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The expected values make f twice the size, capped at 1. Size 0.25 gives f = 0.5, a side
        // of 160 and a corner at 640 - 80 = 560, 780 - 80 = 700. Size 0.5 reaches the full side of
        // 320 and 3.0 gets no more; size 0 leaves an empty rectangle at the centre.
        const D3DVIEWPORT9 v = SlgWorld::CloseupViewport(c.size);
        EXPECT_EQ(v.X, c.expected.X);
        EXPECT_EQ(v.Y, c.expected.Y);
        EXPECT_EQ(v.Width, c.expected.Width);
        EXPECT_EQ(v.Height, c.expected.Height);
    }
    // The scale outlives this test, so the base size is put back for the tests that run after it.
    SetScreenScale(640, 480);
}

class WorldHudTest : public HudFixture {};

TEST_F(WorldHudTest, HudPtCanClickFindsTheClickableObject) {
    EXPECT_EQ(HudPtCanClick(nullptr, nullptr), nullptr);
    void* sprite = Sprite();
    ASSERT_NE(sprite, nullptr);
    man_->Show(sprite, 1);
    man_->SetClickMode(sprite, 1, 0);
    const POINT inside{5, 5}, outside{100, 100};
    EXPECT_EQ(HudPtCanClick(man_.get(), &inside), sprite);
    EXPECT_EQ(HudPtCanClick(man_.get(), &outside), nullptr);
    EXPECT_EQ(HudPtCanClick(man_.get(), nullptr), nullptr);
}

TEST_F(WorldHudTest, OpenWindowStopsWorldTimeAndRunsOnlyTheWindows) {
    SlgUnit* unit = test::MakeUnit(world_.get(), 0x40, 1);
    ProbeActor* window = ProbeActor::Create(world_.get(), 0xE0);
    ProbeActor* other = ProbeActor::Create(world_.get(), 0x20);
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(other, nullptr);
    world_->battleHeld = 0;
    // Starts well above zero, so that both the fall in the running frame and the standstill in the
    // stopped one can be seen.
    world_->timeLeft = 100.0f;
    world_->mapWindow = window->handle;

    // A window that exists but is closed stops nothing.
    world_->Update(0.02f);
    EXPECT_EQ(world_->timeRunning, 1u);
    EXPECT_EQ(other->updates, 1);
    EXPECT_LT(world_->timeLeft, 100.0f);

    world_->mapWindowOpen = 1;
    // Marks the actor for retirement just before the stopped frame. It must survive that frame and
    // go only in the last Update, when time runs again.
    other->finished = 1;
    const float left = world_->timeLeft;
    const int modelUpdates = window->modelUpdates;
    world_->Update(0.02f);
    EXPECT_EQ(world_->timeRunning, 0u);
    EXPECT_EQ(world_->frameStep, 0.0f);
    EXPECT_EQ(world_->timeLeft, left);
    // One update in the running frame and one in the stopped frame: an open window keeps being
    // updated while time stands still.
    EXPECT_EQ(window->updates, 2);
    // One from the actor's own Update, one from the world's UpdateModel call.
    EXPECT_EQ(window->modelUpdates, modelUpdates + 2);
    EXPECT_EQ(other->updates, 1) << "the chain does not run";
    EXPECT_NE(world_->GetObject(other->handle), nullptr) << "nothing is retired";
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 1u);

    // The machine-information window stops time the same way; a stale handle does not.
    world_->mapWindowOpen = 0;
    world_->machineInfoOpen = 1;
    world_->machineInfoWindow = window->handle;
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 1u);
    // A changed serial makes the handle stale while machineInfoOpen stays 1, so the open flag
    // alone is not enough to stop time.
    world_->machineInfoWindow.serial += 1;
    EXPECT_EQ(world_->IsTimeStoppedByWindow(), 0u);
    world_->Update(0.02f);
    EXPECT_EQ(world_->GetObject(other->handle), nullptr) << "time runs again: retired";
}

TEST_F(WorldHudTest, TimerSpritesShowTheDigitsOrThePauseMark) {
    // Each position gets ten sprites of its own, one per digit, so the visible sprite tells which
    // digit was chosen there.
    for (auto& position : world_->timerDigitSprites) {
        for (void*& glyph : position) glyph = Sprite();
    }
    world_->timerColonSprite = Sprite();
    world_->pauseSprite = Sprite();
    ASSERT_NE(test::MakeUnit(world_.get(), 0x40, 1), nullptr);
    world_->timeLeft = 125.4f;
    // A step of zero refreshes the sprites without moving the clock away from 125.4.
    world_->Update(0.0f);
    // 125.4 seconds is 2 minutes and 5.40 seconds, so positions 1 to 6 read 0 2, 0 5, 4 0.
    // Position 0 shows no glyph at all, which is why the check below asks for i >= 1.
    const uint32_t expected[7] = {0, 0, 2, 0, 5, 4, 0};
    for (uint32_t i = 0; i < 7; ++i) {
        for (uint32_t g = 0; g < 10; ++g) {
            SCOPED_TRACE(testing::Message() << "position " << i << " glyph " << g);
            const bool shown = i >= 1 && g == expected[i];
            EXPECT_EQ(man_->IsShow(world_->timerDigitSprites[i][g]) != 0, shown);
        }
    }
    EXPECT_NE(man_->IsShow(world_->timerColonSprite), 0);
    EXPECT_EQ(man_->IsShow(world_->pauseSprite), 0);

    // Paused: no digit and no colon, only the pause mark.
    world_->paused = 1;
    world_->Update(0.0f);
    for (const auto& position : world_->timerDigitSprites) {
        for (void* glyph : position) EXPECT_EQ(man_->IsShow(glyph), 0);
    }
    EXPECT_EQ(man_->IsShow(world_->timerColonSprite), 0);
    EXPECT_NE(man_->IsShow(world_->pauseSprite), 0);
}

}  // namespace
}  // namespace kivo::game
