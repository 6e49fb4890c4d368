/*
 * Checks the timing, placement and failed creation of a beam drawn between two points. The alpha
 * and matrix functions are static and are tested with plain numbers; only the creation test needs
 * a world.
 */
#include <gtest/gtest.h>

#include <memory>

#include "../support/BattleTestSupport.h"
#include "game/battle/actors/BeamLink.h"

namespace kivo::game {
namespace {

TEST(BeamLink, AlphaFadesInForAQuarterSecondAndOutOverTheLastHalf) {
    struct Case {
        float t, life;
        uint32_t alpha;
    } const cases[] = {
        {0.0f, 0.6f, 0},     {0.1f, 0.6f, 102},  {0.25f, 0.6f, 178}, {0.6f, 0.6f, 0},
        {0.7f, 0.6f, 255},   {1.0f, 2.0f, 255},  {1.75f, 2.0f, 127}, {0.2f, 2.0f, 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t " << c.t << " of " << c.life);
        EXPECT_EQ(BeamLink::Alpha(c.t, c.life), c.alpha);
    }
}

TEST(BeamLink, ModelIsTurnedOntoTheLinkAndScaledByItsLength) {
    struct Case {
        Vec3 start, end;
        Vec3 along;  // the scaled +z row
    } const cases[] = {
        {{0, 0, 0}, {0, 0, 2500}, {0, 0, 2.5f}},
        {{100, 0, 0}, {100, 0, -500}, {0, 0, -0.5f}},
        {{0, 10, 0}, {1000, 10, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end.x << " " << c.end.z);
        const D3DXMATRIX m = BeamLink::LinkMatrix(c.start, c.end);
        // The model is 1000 long, so a link of 2500 scales the z row to 2.5. The x row keeps
        // length 1: the beam gets longer but not thicker.
        const Vec3 z = Row(m, 2);
        EXPECT_NEAR(z.x, c.along.x, 1e-4f);
        EXPECT_NEAR(z.y, c.along.y, 1e-4f);
        EXPECT_NEAR(z.z, c.along.z, 1e-4f);
        EXPECT_NEAR(Length(Row(m, 0)), 1.0f, 1e-5f);
        EXPECT_EQ(Row(m, 3).x, c.start.x);
        EXPECT_EQ(Row(m, 3).y, c.start.y);
        // The model's far end (0, 0, 1000) lands on the target.
        const Vec3 tip = TransformCoord(Vec3{0, 0, 1000}, m);
        EXPECT_NEAR(tip.x, c.end.x, 0.05f);
        EXPECT_NEAR(tip.z, c.end.z, 0.05f);
    }
}

TEST(BeamLink, WithoutAModelCopyTheLinkRemovesItself) {
    auto world = test::MakeStageWorld();
    ASSERT_NE(world, nullptr);
    BeamLink* link = BeamLink::Create(world.get(), {}, SlgHandle{}, 0, SlgHandle{}, 1.0f);
    EXPECT_EQ(link, nullptr);
    // A null result isn't enough; the world must not keep a half-made link either.
    EXPECT_TRUE(world->FindFirstObject(kBeamLinkKind >> 4).IsEmpty());
}

}  // namespace
}  // namespace kivo::game
