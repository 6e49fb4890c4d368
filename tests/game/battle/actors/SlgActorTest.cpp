#include <gtest/gtest.h>

#include <cmath>

#include "../support/BattleTestSupport.h"

namespace kivo::game {

using test::MakeStageWorld;
using test::ProbeActor;

namespace {

class SlgActorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = MakeStageWorld();
        ASSERT_NE(world_, nullptr);
    }
    ProbeActor* Make(float speed, float acceleration, float startTime = 0.0f,
                     float lifetime = -1.0f) {
        ProbeActor* actor =
            ProbeActor::Create(world_.get(), 0x30, startTime, lifetime, speed, acceleration);
        EXPECT_NE(actor, nullptr);
        return actor;
    }
    std::unique_ptr<SlgWorld> world_;
};

TEST_F(SlgActorTest, SpeedIsHeldBetweenItsLimits) {
    ProbeActor* still = Make(0.0f, 5.0f);  // max = min = 0: pinned at 0
    for (int i = 0; i < 5; ++i) still->Update(0.1f);
    EXPECT_EQ(still->speed, 0.0f);

    ProbeActor* slowing = Make(100.0f, -10.0f);
    ASSERT_EQ(slowing->minSpeed, 10.0f);
    slowing->speed = slowing->minSpeed + 0.00005f;
    slowing->Update(0.1f);
    EXPECT_EQ(slowing->speed, slowing->minSpeed);

    ProbeActor* fast = Make(100.0f, 10.0f);  // max 150
    fast->speed = 153.5f;
    fast->Update(0.1f);
    EXPECT_FLOAT_EQ(fast->speed, 152.5f);  // falls by |dt x acceleration|
    fast->Update(0.1f);
    fast->Update(0.1f);
    EXPECT_FLOAT_EQ(fast->speed, 150.5f);
    fast->Update(0.1f);  // within one step: the limit itself
    EXPECT_EQ(fast->speed, 150.0f);
    fast->Update(0.1f);
    EXPECT_EQ(fast->speed, 150.0f);

    ProbeActor* accelerating = Make(100.0f, 20.0f);
    accelerating->Update(0.5f);
    EXPECT_FLOAT_EQ(accelerating->speed, 110.0f);
    // The move uses the speed at the start of the frame, along the forward row.
    EXPECT_FLOAT_EQ(accelerating->position.z, 50.0f);
}

TEST_F(SlgActorTest, PushDecaysAtTheAccelerationRate) {
    ProbeActor* actor = Make(1.0f, 10.0f);
    actor->speed = 0.0f;  // coast on the push alone
    actor->pushActive = 1;
    actor->pushMaxSpeed = 20.0f;
    actor->push = Vec3(30.0f, 0.0f, 0.0f);
    float previousX = actor->position.x;
    for (int i = 0; i < 29; ++i) {
        actor->Update(0.1f);
        const float moved = actor->position.x - previousX;
        EXPECT_LE(moved, 20.0f * 0.1f + 1e-4f);  // never faster than the cap
        previousX = actor->position.x;
    }
    EXPECT_GT(actor->push.x, 0.0f);
    actor->Update(0.1f);
    actor->Update(0.1f);
    EXPECT_NEAR(actor->push.x, 0.0f, 1e-4f);  // gone after 3 s
    // With no push and no speed left the length is held at 0.01: no division by zero, no move.
    const Vec3 before = actor->position;
    actor->speed = actor->prevSpeed = 0.0f;
    actor->push = Vec3(0, 0, 0);
    actor->acceleration = 0.0f;
    actor->minSpeed = actor->maxSpeed = 0.0f;
    actor->Update(1.0f);
    EXPECT_EQ(actor->position.x, before.x);
    EXPECT_FALSE(std::isnan(actor->position.y));
    EXPECT_EQ(actor->position.z, before.z);
}

TEST_F(SlgActorTest, StartDelayAndLifetime) {
    ProbeActor* actor = Make(0.0f, 0.0f, -2.0f, 1.0f);
    for (int frame = 1; frame <= 30; ++frame) {
        SCOPED_TRACE(frame);
        actor->Update(0.1f);
        world_->worldLines.clear();
        actor->Render();
        EXPECT_EQ(world_->worldLines.size(), actor->lifeClock < 0.0f ? 0u : 6u);
        EXPECT_EQ(actor->finished, frame >= 30 ? 1u : 0u);
    }
    // While the event pause holds, the clock stands still but motion goes on.
    ProbeActor* moving = Make(10.0f, 0.0f, 0.0f, 1.0f);
    world_->eventPause = 1;
    for (int i = 0; i < 20; ++i) moving->Update(0.1f);
    EXPECT_EQ(moving->lifeClock, 0.0f);
    EXPECT_EQ(moving->finished, 0u);
    EXPECT_NEAR(moving->position.z, 20.0f, 1e-3f);
}

TEST_F(SlgActorTest, HeightLimitReflectsTheHeading) {
    world_->fieldWidth = world_->fieldDepth = 16000;
    ProbeActor* actor = Make(0.0f, 0.0f);
    actor->moving = 1;
    actor->boundaryCheck = 1;
    const Vec3 forward = Normalize(Vec3(0.0f, 0.6f, 0.8f));
    SetRow(actor->orientation, 2, forward);
    actor->position = Vec3(0, 4500.5f, 0);
    actor->Update(0.0f);
    EXPECT_EQ(actor->boundaryHit, 1u);
    EXPECT_NEAR(actor->boundaryDirection.y, -forward.y, 1e-6f);
    EXPECT_NEAR(actor->boundaryDirection.z, forward.z, 1e-6f);
    actor->position = Vec3(0, 4500.0f, 0);
    actor->Update(0.0f);
    EXPECT_EQ(actor->boundaryHit, 0u);
    // Past the field's x border: the border's normal and the nearest legal point.
    actor->position = Vec3(8100, 10, 0);
    actor->Update(0.0f);
    EXPECT_EQ(actor->boundaryHit, 1u);
    EXPECT_EQ(actor->boundaryDirection.x, -1.0f);
    EXPECT_EQ(actor->boundaryPoint.x, 8000.0f);
    EXPECT_EQ(actor->boundaryPoint.y, 10.0f);
}

TEST_F(SlgActorTest, PlayerUnitGetsNoModelUpdateFromTheBase) {
    SlgUnit* player = test::MakeUnit(world_.get(), 0x40, 5);
    ProbeActor* other = Make(0.0f, 0.0f);
    ASSERT_TRUE(player && other);
    world_->playerUnitId = 5;
    world_->Update(0.02f);
    EXPECT_EQ(world_->playerUnitObject, player);
    EXPECT_EQ(other->modelUpdates, 1);
    world_->playerUnitId = -1;
    world_->Update(0.02f);
    EXPECT_EQ(world_->playerUnitObject, nullptr);
    EXPECT_EQ(other->modelUpdates, 2);
}

TEST_F(SlgActorTest, AttachmentFadeIsNotRestartedAndHidesAfterItsTime) {
    ProbeActor* actor = Make(0.0f, 0.0f);
    actor->ShowAttachments();
    ASSERT_EQ(actor->attachmentsShown, 1u);
    actor->FadeOutAttachments();
    actor->Update(1.0f);
    actor->FadeOutAttachments();  // a second call does not restart the fade
    EXPECT_NEAR(actor->attachmentFadeTime, 0.6666667f, 1e-6f);
    actor->Update(1.0f);
    EXPECT_EQ(actor->attachmentsShown, 1u);
    actor->Update(0.26f);  // 2.26 s after the first call: 1.5067 of fade time
    EXPECT_EQ(actor->attachmentsShown, 0u);
    EXPECT_EQ(actor->attachmentsFading, 0u);

    // Following the speed: shown when moving, faded when stopped.
    ProbeActor* follower = Make(5.0f, 0.0f);
    follower->attachmentsFollowSpeed = 1;
    follower->Update(0.1f);
    EXPECT_EQ(follower->attachmentsShown, 1u);
    follower->speed = follower->minSpeed = follower->maxSpeed = 0.0f;
    follower->Update(0.1f);
    EXPECT_EQ(follower->attachmentsFading, 1u);
}

TEST_F(SlgActorTest, DefaultRenderIsAWireTriangleInItsColour) {
    ProbeActor* actor = Make(0.0f, 0.0f);
    actor->position = Vec3(100, 0, 0);
    world_->worldLines.clear();
    actor->Render();
    ASSERT_EQ(world_->worldLines.size(), 6u);
    EXPECT_FLOAT_EQ(world_->worldLines[0].y, 20.0f);  // top at 2/3 of 30
    EXPECT_FLOAT_EQ(world_->worldLines[1].x, 115.0f);
    EXPECT_FLOAT_EQ(world_->worldLines[1].y, -10.0f);
    for (const LineVertex& v : world_->worldLines) EXPECT_EQ(v.colour, 0xFF00FF00u);
}

}  // namespace
}  // namespace kivo::game
