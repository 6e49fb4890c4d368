/*
 * Drives one console line through showing, refusal, timing out and fading on a started HUD world.
 * The fixture supplies a layout with two texts, creates the line and stores its handle in the
 * world, so the tests reach it either directly through line_ or through the world's ShowMessage
 * and HideMessage. Time is advanced with Step, and results are read both from the line's own
 * fields and from the effect state that the 2D manager holds for its text.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/battle/hud/ConsoleMessage.h"
#include "tests/game/battle/hud/HudPieceFixture.h"

namespace kivo::game::test {
namespace {

constexpr unsigned long kEffectRunning = 0x10;

class ConsoleMessageTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        // A fatal assertion returns only from the function it stands in, so this check is what
        // stops SetUp before world_ is used.
        ASSERT_FALSE(HasFatalFailure());
        // Only indexes 0 and 3 have a text, which leaves 7 free as the missing entry.
        layout_.console = {{0, "first line"}, {3, "fourth line"}};
        line_ = ConsoleMessage::Create(world_.get());
        ASSERT_NE(line_, nullptr);
        world_->console = line_->handle;
    }
    bool Fading() const { return man_->GetState(line_->text, kEffectRunning) != 0; }
    // Advances the line alone by exact steps (no frame smoothing in between).
    void Step(float dt, int times = 1) {
        for (int i = 0; i < times; ++i) line_->Update(dt);
    }
    ConsoleMessage* line_ = nullptr;
};

TEST_F(ConsoleMessageTest, StartsHiddenAndShowsAnEntry) {
    ASSERT_NE(line_->text, nullptr);
    EXPECT_EQ(man_->IsShow(line_->text), 0);
    EXPECT_EQ(line_->Show(3, 1), 1u);
    EXPECT_NE(man_->IsShow(line_->text), 0);
    EXPECT_EQ(man_->GetPriority(line_->text), 34816u);
    EXPECT_FALSE(Fading());
}

TEST_F(ConsoleMessageTest, StillShownAtExactlyFourSecondsGoneAfter) {
    ASSERT_EQ(line_->Show(0, 1), 1u);
    Step(0.5f, 8);  // exactly 4.0 in binary floating point
    ASSERT_EQ(line_->elapsed, 4.0f);
    EXPECT_EQ(line_->fading, 0u);
    EXPECT_FALSE(Fading());
    // One 64th of a second is exact in binary too and takes elapsed to 4.015625, so the limit
    // itself still counts as shown.
    Step(0.015625f);
    EXPECT_EQ(line_->fading, 1u);
    EXPECT_TRUE(Fading());
}

TEST_F(ConsoleMessageTest, RefusedShowsKeepTheCurrentLine) {
    struct Case {
        const char* name;
        uint32_t index;
        uint32_t held;
    };
    for (const Case& c : {Case{"missing entry", 7, 0}, Case{"battle held", 0, 1}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(line_->Show(3, 1), 1u);
        Step(0.5f, 4);
        world_->battleHeld = c.held;
        EXPECT_EQ(line_->Show(c.index, 0), 0u);
        EXPECT_EQ(line_->elapsed, 2.0f);  // the old line keeps its remaining time
        // The refusals differ here: a missing entry has already taken over the new timed argument
        // 0, while a held battle leaves the earlier 1.
        EXPECT_EQ(line_->timed, c.held ? 1u : 0u);
        world_->battleHeld = 0;
    }
}

TEST_F(ConsoleMessageTest, HoldingTheBattleFadesAVisibleLineOnce) {
    ASSERT_EQ(line_->Show(0, 1), 1u);
    world_->battleHeld = 1;
    Step(0.01f);
    EXPECT_EQ(line_->fading, 1u);
    EXPECT_TRUE(Fading());
    // The next frames do not start the effect again.
    man_->SetEffect(line_->text, GOBJ_EFFECT_NONE, 0, 0, 0);
    // The effect was cleared by hand while fading is still 1, so a restart in these updates would
    // show up as a running effect.
    Step(0.01f, 3);
    EXPECT_FALSE(Fading());
}

TEST_F(ConsoleMessageTest, UntimedLineStaysUntilExpired) {
    ASSERT_EQ(line_->Show(0, 0), 1u);
    Step(1.0f, 20);
    EXPECT_EQ(line_->fading, 0u);
    world_->HideMessage();
    Step(0.01f);
    EXPECT_EQ(line_->fading, 1u);
    // A new Show gives a fresh four seconds.
    world_->ShowMessage(3, 1);
    EXPECT_EQ(line_->fading, 0u);
    EXPECT_EQ(line_->elapsed, 0.0f);
    EXPECT_NE(man_->IsShow(line_->text), 0);
}

}  // namespace
}  // namespace kivo::game::test
