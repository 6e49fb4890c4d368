// The fighter marker on an identity view: screen positions, the off-screen arrow, the element
// fades, the ring angles, the lock progress and the owner's end.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "game/battle/hud/SpriteGroup.h"
#include "game/battle/units/FighterMarker.h"
#include "game/battle/units/SlgUnit.h"
#include "game/battle/world/SlgCamera.h"
#include "game/screens/SlgScreenScale.h"
#include "support/BattleTestSupport.h"

namespace kivo::game {
namespace {

class FighterMarkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetScreenScale(640, 480);
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        // Points are their own device coordinates.
        world_->viewProjMatrix = IdentityMatrix();
        world_->projectionMatrix = IdentityMatrix();
        world_->cameraMatrix = IdentityMatrix();
        const Vec3 eye(0, 0, -10), target(0, 0, 0);
        SlgCameraRecord record{world_.get(), &eye, &target};
        camera_.reset(new SlgCamera(record, kFovMiddle));
        ASSERT_NE(camera_, nullptr);
        world_->activeCamera = camera_.get();
        fighter_ = test::MakeUnit(world_.get(), 0x48, 7, 0x1001, 0x00);
        ASSERT_NE(fighter_, nullptr);
        marker_ = FighterMarker::Create(world_.get(), fighter_->handle);
        ASSERT_NE(marker_, nullptr);
    }
    void TearDown() override {
        world_->activeCamera = nullptr;
        camera_.reset();
        world_.reset();
    }

    void Show(const Vec3& point, float valueA = 0.0f, float valueB = 0.0f, uint32_t mode = 1,
              const SlgActor* lock = nullptr) {
        marker_->SetDisplay(fighter_, lock, valueA, valueB, 10000.0f, -1.0f, point, point, mode,
                            nullptr, 0);
    }

    // Whether the strip holds a vertex at the base point (x, y).
    bool StripHas(float x, float y) const {
        for (const ScreenVertex& v : world_->screenStrip)
            if (std::fabs(v.x - x) < 0.01f && std::fabs(v.y - y) < 0.01f) return true;
        return false;
    }

    std::unique_ptr<SlgWorld> world_;
    std::unique_ptr<SlgCamera> camera_;
    SlgUnit* fighter_ = nullptr;
    FighterMarker* marker_ = nullptr;
};

TEST_F(FighterMarkerTest, PointsOnTheViewEdgeCountAsOffScreenAndShowTheArrow) {
    camera_->cameraMode = 1;  // the reticle shows while a unit view is active
    struct Case {
        Vec3 point;
        uint32_t onScreen;
        float dirX, dirY;  // the arrow's direction from the screen centre
    } const cases[] = {
        {{0.5f, 0.0f, 0.5f}, 1, 0, 0},
        {{-1.0f, 0.0f, 0.5f}, 0, -1, 0},
        {{1.0f, 0.0f, 0.5f}, 0, -1, 0},  // from x = 1 on the direction is taken reversed
        {{0.0f, 1.0f, 0.5f}, 0, 0, -1},
        {{0.0f, 0.0f, 1.0f}, 0, 0, 0},  // at the far plane: off screen, centred
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        world_->screenStrip.clear();
        Show(c.point);
        marker_->Update(0.01f);
        EXPECT_EQ(marker_->onScreen, c.onScreen);
        marker_->Render();
        if (c.onScreen == 1 || (c.dirX == 0 && c.dirY == 0)) continue;
        EXPECT_FLOAT_EQ(marker_->offscreenDir[0], c.dirX);
        EXPECT_FLOAT_EQ(marker_->offscreenDir[1], c.dirY);
        EXPECT_TRUE(StripHas(320.0f + c.dirX * 248.0f, 240.0f + c.dirY * 248.0f));
    }
    // Without the unit view there is no reticle and no arrow.
    camera_->cameraMode = 0;
    world_->screenStrip.clear();
    Show({-1.0f, 0.0f, 0.5f});
    marker_->Update(0.01f);
    marker_->Render();
    EXPECT_FALSE(StripHas(320.0f - 248.0f, 240.0f));
}

// The reticle of the unit view draws a spoke from 110 to 211 base pixels out of the screen
// centre for every one of the circle points below 95.
TEST_F(FighterMarkerTest, ReticleDrawsASpokeForEveryCirclePointBelow95) {
    camera_->cameraMode = 1;
    world_->screenLines.clear();
    Show({0.5f, 0.0f, 0.5f});
    marker_->Update(0.01f);
    marker_->Render();
    const auto& lines = world_->screenLines;
    int spokes = 0;
    for (size_t i = 0; i + 1 < lines.size(); i += 2) {
        const float r0 = std::hypot(lines[i].x - 320.0f, lines[i].y - 240.0f);
        const float r1 = std::hypot(lines[i + 1].x - 320.0f, lines[i + 1].y - 240.0f);
        if (std::fabs(r0 - 110.0f) < 0.05f && std::fabs(r1 - 211.0f) < 0.05f) ++spokes;
    }
    EXPECT_EQ(spokes, 95);
}

TEST_F(FighterMarkerTest, ScreenPositionsAreBaseCoordinates) {
    Show({0.5f, -0.5f, 0.5f});
    marker_->Update(0.01f);
    EXPECT_FLOAT_EQ(marker_->markerX, 480.0f);
    EXPECT_FLOAT_EQ(marker_->markerY, 360.0f);
    EXPECT_FLOAT_EQ(marker_->labelX, 476.0f);
    EXPECT_FLOAT_EQ(marker_->labelY, 378.0f);
}

// The label's digits are objects of the 2D manager, which stretches its 640 x 480 layout to the
// screen: they are placed in base coordinates on every screen, not scaled a second time.
TEST_F(FighterMarkerTest, LabelIsPlacedInBaseCoordinatesOnEveryScreen) {
    for (const auto& [width, height] : {std::pair{640, 480}, {800, 600}, {1024, 768}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        SetScreenScale(width, height);
        Show({0.5f, -0.5f, 0.5f});
        marker_->Update(0.01f);
        ASSERT_NE(marker_->label, nullptr);
        EXPECT_FLOAT_EQ(marker_->label->x, 476.0f);
        EXPECT_FLOAT_EQ(marker_->label->y, 378.0f);
    }
    SetScreenScale(640, 480);
}

TEST_F(FighterMarkerTest, ElementsFadeInAndOutOverAQuarterSecond) {
    world_->hudDetail = 1;
    const float barRadius = marker_->layout.barRadius;
    Show({0, 0, 0.5f});
    marker_->Update(0.1f);
    EXPECT_EQ(marker_->shown[FighterMarker::kBar], 1u);
    EXPECT_NEAR(marker_->barLevel, 0.1f * 4.0f * barRadius, 1e-4f);
    Show({0, 0, 0.5f});
    marker_->Update(0.1f);
    EXPECT_NEAR(marker_->barLevel, 0.2f * 4.0f * barRadius, 1e-4f);
    // Off within the fade: the timer starts from the full quarter second again.
    marker_->Update(0.1f);
    EXPECT_EQ(marker_->shown[FighterMarker::kBar], 0u);
    EXPECT_NEAR(marker_->fade[FighterMarker::kBar], 0.15f, 1e-5f);
    EXPECT_NEAR(marker_->barLevel, 0.15f * 4.0f * barRadius, 1e-4f);
    for (int i = 0; i < 3; ++i) marker_->Update(0.1f);
    EXPECT_EQ(marker_->barLevel, 0.0f);
    EXPECT_EQ(marker_->step[FighterMarker::kBar], FighterMarker::FadeStep::kNone);
    // Requests last one frame: nothing is wanted after an update.
    for (uint32_t w : marker_->wanted) EXPECT_EQ(w, 0u);
}

TEST_F(FighterMarkerTest, RingAnglesWrapWithTheirValues) {
    constexpr float kTwoPi = 6.2831855f;
    struct Case {
        float a, b;
        float angleA, angleA2, angleB, angleB2;
        uint32_t positive;
    } const cases[] = {
        {2500.0f, 250.0f, -0.25f * kTwoPi, -0.5f * kTwoPi, 0.25f * kTwoPi, 0.5f * kTwoPi, 1},
        {12500.0f, -250.0f, -0.25f * kTwoPi, -0.5f * kTwoPi, 0.25f * kTwoPi, 0.5f * kTwoPi, 0},
        {10000.0f, 1000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        Show({0, 0, 0.5f}, c.a, c.b);
        EXPECT_NEAR(marker_->angleA, c.angleA, 1e-4f);
        EXPECT_NEAR(marker_->angleA2, c.angleA2, 1e-4f);
        EXPECT_NEAR(marker_->angleB, c.angleB, 1e-4f);
        EXPECT_NEAR(marker_->angleB2, c.angleB2, 1e-4f);
        EXPECT_EQ(marker_->valueBPositive, c.positive);
        EXPECT_GE(marker_->valueB, 0.0f);
    }
}

TEST_F(FighterMarkerTest, LockProgressFollowsTheWorldsLock) {
    camera_->cameraMode = 1;
    world_->lockedTarget = fighter_->handle;
    world_->lockTimeLeft = 0.75f;
    marker_->Update(0.1f);
    EXPECT_EQ(marker_->lockFlag, 1u);
    EXPECT_FLOAT_EQ(marker_->lockProgress, 0.25f);
    world_->lockTimeLeft = 0.0f;
    world_->hudDetail = 1;
    marker_->Update(0.5f);
    EXPECT_FLOAT_EQ(marker_->lockProgress, 0.75f);
    marker_->Update(0.5f);
    EXPECT_FLOAT_EQ(marker_->lockProgress, 1.0f);
    world_->lockedTarget = {};
    marker_->Update(0.1f);
    EXPECT_EQ(marker_->lockFlag, 0u);
    EXPECT_EQ(marker_->lockProgress, 0.0f);
}

TEST_F(FighterMarkerTest, LockTargetIsResolvedByHandleEveryFrame) {
    SlgUnit* other = test::MakeUnit(world_.get(), 0x48, 8, 0x2000, 0x10);
    ASSERT_NE(other, nullptr);
    other->position = Vec3(0.5f, 0.5f, 0.5f);
    Show({0, 0, 0.5f}, 0, 0, 1, other);
    marker_->Update(0.01f);
    EXPECT_FLOAT_EQ(marker_->markerX, 480.0f);
    // Once the locked unit is gone the marker keeps the point it was given.
    delete other;
    marker_->markerPoint = Vec3(0, 0, 0.5f);
    marker_->Update(0.01f);
    EXPECT_FLOAT_EQ(marker_->markerX, 320.0f);
}

TEST_F(FighterMarkerTest, MarkerFinishesWithItsFighter) {
    marker_->Update(0.01f);
    EXPECT_EQ(marker_->finished, 0u);
    delete fighter_;
    marker_->Update(0.01f);
    EXPECT_EQ(marker_->finished, 1u);
}

}  // namespace
}  // namespace kivo::game
