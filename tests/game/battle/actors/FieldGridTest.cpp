/*
 * Checks the battlefield grid: how its level fades, when an automatic fade may turn round, and
 * which lines it draws at which brightness. Fades are started on the grid, advanced by Update and
 * copied to the world's gridLevel; Render turns the level into coloured vertices in the world's
 * line list. The tests set the level directly where only the drawing matters.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../support/BattleTestSupport.h"
#include "game/battle/actors/FieldGrid.h"

namespace kivo::game {
namespace {

class FieldGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world_ = test::MakeStageWorld();
        ASSERT_NE(world_, nullptr);
        ActorSpawnRecord record;
        grid_ = FieldGrid::Create(world_.get(), &record);
        ASSERT_NE(grid_, nullptr);
    }
    std::unique_ptr<SlgWorld> world_;
    FieldGrid* grid_ = nullptr;
};

TEST_F(FieldGridTest, FadesFollowTheSmoothedFrameTime) {
    // The fade runs on this world value and not on the argument of Update. Two updates give 0.25
    // of 0.5 seconds, so level 0.5; by the passed 0.01 it would hardly have moved.
    world_->smoothedFrameTime = 0.125f;
    grid_->StartFade(1.0f, 0.0f, 0.5f, 1);
    grid_->Update(0.01f);
    grid_->Update(0.01f);
    EXPECT_FLOAT_EQ(grid_->level, 0.5f);
    EXPECT_FLOAT_EQ(world_->gridLevel, 0.5f);
    grid_->Update(0.01f);
    grid_->Update(0.01f);  // the clock would reach the duration: complete
    EXPECT_EQ(grid_->level, 1.0f);

    grid_->StartFade(1.0f, 0.0f, 0.0f, 0);  // no duration: at once
    grid_->Update(0.01f);
    EXPECT_EQ(grid_->level, 0.0f);
    EXPECT_EQ(world_->gridLevel, 0.0f);
}

TEST_F(FieldGridTest, AutoFadeOnlyChangesDirectionWhileAllowed) {
    grid_->StartAutoFade(1.0f, 0.0f, 0.3f, 1);
    EXPECT_EQ(grid_->fadeIn, 1u);
    EXPECT_EQ(grid_->fadeDuration, 0.3f);
    // The clock is put in mid-fade so that a restart would show as a jump back to 0. Callers may
    // therefore repeat the same request every frame.
    grid_->fadeClock = 0.2f;
    grid_->StartAutoFade(1.0f, 0.0f, 0.3f, 1);  // same direction: the fade goes on
    EXPECT_EQ(grid_->fadeClock, 0.2f);
    // With autoShow at 0 the request to fade out is ignored and the old direction stays.
    grid_->autoShow = 0;
    grid_->StartAutoFade(1.0f, 0.0f, 0.3f, 0);
    EXPECT_EQ(grid_->fadeIn, 1u);
}

TEST_F(FieldGridTest, GridLinesAreBrightestInTheMiddle) {
    struct Case {
        const char* name;
        uint32_t width, depth, spacing;
        uint32_t linesX, linesZ;
    } const cases[] = {
        {"square", 8000, 8000, 500, 17, 17},
        {"not square", 8000, 4000, 500, 17, 9},
        {"no spacing", 8000, 8000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_->fieldWidth = c.width;
        world_->fieldDepth = c.depth;
        world_->gridSpacing = c.spacing;
        grid_->level = 1.0f;
        world_->worldLines.clear();
        grid_->Render();
        ASSERT_EQ(world_->worldLines.size(), 2u * (c.linesX + c.linesZ));
        if (c.linesX == 0) continue;
        const uint32_t a = 128;
        for (uint32_t i = 0; i < c.linesX; ++i) {
            SCOPED_TRACE(i);
            // The x lines come first with two vertices each, so line i starts at 2 * i. The first
            // lies at -width / 2, which centres the grid on the origin.
            const LineVertex& v = world_->worldLines[2 * i];
            EXPECT_EQ(v.x, static_cast<float>(500 * i) - c.width / 2.0f);
            EXPECT_EQ(v.z, -(c.depth / 2.0f));
            const bool bright = i % 8 == 0;
            EXPECT_EQ(v.colour & 0xFFFFFFu, bright ? 0x9090C0u : 0x484860u);
        }
        const uint32_t lastX = c.linesX - 1;
        EXPECT_EQ(world_->worldLines[0].colour >> 24, static_cast<uint32_t>(0.15f * a));
        EXPECT_EQ(world_->worldLines[2 * lastX].colour >> 24,
                  static_cast<uint32_t>((1.0f / c.linesX * 1.7f + 0.15f) * a));
        // The z lines have their own profile from their own count.
        const LineVertex& lastZ = world_->worldLines.back();
        EXPECT_EQ(lastZ.colour >> 24,
                  static_cast<uint32_t>((1.0f / c.linesZ * 1.7f + 0.15f) * a));
        EXPECT_EQ(lastZ.x, -(c.width / 2.0f));
    }
}

TEST_F(FieldGridTest, NearlyInvisibleOverlayDrawsNothing) {
    world_->fieldWidth = world_->fieldDepth = 8000;
    world_->gridSpacing = 500;
    // There is a grid and a footprint triangle to draw, so only the tiny level can keep the list
    // empty.
    world_->footprint.vertices = {{0, 5, 0}, {1, 5, 0}, {0, 5, 1}};
    world_->footprint.triangles = {{0, 1, 2}};
    grid_->level = 0.00005f;
    world_->worldLines.clear();
    grid_->Render();
    EXPECT_TRUE(world_->worldLines.empty());
}

TEST(FieldGridProfile, MiddleLineIsTheBrightest) {
    EXPECT_EQ(FieldGrid::LineAlpha(8, 17, 128), static_cast<uint32_t>((8.0f / 17 * 1.7f + 0.15f) * 128));
    EXPECT_EQ(FieldGrid::LineAlpha(8, 17, 128), FieldGrid::LineAlpha(9, 17, 128));  // symmetric
    EXPECT_GT(FieldGrid::LineAlpha(8, 17, 128), FieldGrid::LineAlpha(10, 17, 128));
    EXPECT_GT(FieldGrid::LineAlpha(8, 17, 128), FieldGrid::LineAlpha(7, 17, 128));
}

}  // namespace
}  // namespace kivo::game
