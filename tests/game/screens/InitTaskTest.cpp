// The initialisation screen: its two lines, the engine made between them, the 800 ms fade and
// the title requested afterwards.
#include "game/screens/InitTask.h"

#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

TEST_F(ScreenTest, InitScreenShowsItsLinesFadesAndAsksForTheTitle) {
    UseBase("ENTRY = init\n");
    ASSERT_EQ(Start(), 0u);
    Step(0);
    auto* init = TopAs<InitTask>();
    ASSERT_NE(init, nullptr);
    InitScreen& s = init->Screen();
    // The Start's own first update drew the first line; the second comes one frame later.
    EXPECT_EQ(s.Step(), InitScreen::kSecondLine);
    ASSERT_NE(s.FirstLine(), nullptr);
    EXPECT_EQ(s.SecondLine(), nullptr);
    EXPECT_TRUE(s.Manager().IsShow(s.FirstLine()));
    Step(0.02f);
    EXPECT_EQ(s.Step(), InitScreen::kFading);
    ASSERT_NE(s.SecondLine(), nullptr);
    // The 800 ms fade: still there after 700 ms of frames; the title once the line is gone.
    Steps(7, 0.1f);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{9}));
    EXPECT_TRUE(s.Manager().IsShow(s.SecondLine()));
    for (int i = 0; i < 40 && StackIds() == std::vector<uint32_t>{9}; ++i) Step(0.1f);
    // The title replaced the stack (and asked for its logo movie).
    ASSERT_FALSE(StackIds().empty());
    EXPECT_EQ(StackIds().front(), 22u);
}

}  // namespace
}  // namespace kivo::game::testing
