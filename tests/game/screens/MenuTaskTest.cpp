// The system menu on the real 2D library: the enable bits, its score-attack picture, each choice
// and what follows it, Escape, and the simulator question.
#include "game/screens/MenuTask.h"

#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kMenu = 13;

class MenuTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
    }
    // Pushes the menu and steps until its picture waits for input, so that the button presses that
    // follow are taken. Returns null when the menu is not on top or its picture never reaches that
    // state.
    MenuTask* Open(uint32_t param) {
        Push(kMenu, param);
        auto* menu = TopAs<MenuTask>();
        if (!menu) return nullptr;
        IRat* rat = menu->Manager()->GetRatInterface(menu->Picture());
        const bool waiting = rat && UntilWaiting(rat);
        // The interface is released on both outcomes, before the menu can go away.
        if (rat) rat->Release();
        return waiting ? menu : nullptr;
    }
    // Steps until the menu's picture has faded out.
    bool UntilFaded(MenuTask* menu, int limit = 80) {
        // The menu is used on every pass, so it must still be on the stack. That holds because it
        // acts on a choice only in a step after the fade, which is why callers take one more Step
        // once this returns true.
        for (int i = 0; i < limit; ++i) {
            if (!menu->Manager()->IsShow(menu->Picture())) return true;
            Step();
        }
        return false;
    }
};

TEST_F(MenuTaskTest, RequestBitsEnableSaveLoadAndConfiguration) {
    const struct {
        uint32_t param;
        bool save, load, config;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                 {4, false, false, true},  {7, true, true, true}};
    // Each request bit drives one button: 1 is 92 (save), 2 is 91 (load) and 4 is 93
    // (configuration). Button 94 stays enabled even with 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        Push(kMenu, c.param);
        auto* menu = TopAs<MenuTask>();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Flags() & MenuTask::kEnableBits, c.param);
        EXPECT_EQ(ButtonEnabled(menu->Picture(), 92), c.save);
        EXPECT_EQ(ButtonEnabled(menu->Picture(), 91), c.load);
        EXPECT_EQ(ButtonEnabled(menu->Picture(), 93), c.config);
        EXPECT_TRUE(ButtonEnabled(menu->Picture(), 94));
        // Finishing the task by hand takes it off the stack in the next step, so each case starts
        // from task 1 alone.
        Top().request.state = kTaskFinished;
        Step();
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
}

TEST_F(MenuTaskTest, ScoreAttackUsesItsOwnPicture) {
    // Set before the push, since the menu picks its picture when it opens; the second half opens a
    // new menu after clearing it.
    frame_->SetSimulatorPlay(1);
    Push(kMenu, 7);
    auto* menu = TopAs<MenuTask>();
    ASSERT_NE(menu, nullptr);
    // Only the score-attack set has the simulator button.
    EXPECT_TRUE(ButtonEnabled(menu->Picture(), 100));
    frame_->SetSimulatorPlay(0);
    Top().request.state = kTaskFinished;
    Step();
    Push(kMenu, 7);
    EXPECT_FALSE(ButtonEnabled(TopAs<MenuTask>()->Picture(), 100));
}

TEST_F(MenuTaskTest, EachChoicePushesItsScreenAndTheMenuFinishesWhenItReturns) {
    // Button 94 is the odd one out: the menu keeps running beneath task 5, while under the other
    // screens it is covered.
    const struct {
        long button;
        uint32_t task, param, menuState;
    } cases[] = {{91, 10, 0, kTaskCovered}, {92, 19, 0, kTaskCovered}, {93, 4, 1, kTaskCovered},
                 {94, 5, 5, kTaskRunning}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        MenuTask* menu = Open(7);
        ASSERT_NE(menu, nullptr);
        PressButton(c.button, menu->Picture());
        // Had this press replaced the pending choice, the menu would have closed and the stack
        // check below would find only task 1.
        PressButton(95, menu->Picture());  // ignored: a choice is pending
        Step();
        EXPECT_TRUE(menu->Flags() & MenuTask::kChoicePending);
        ASSERT_TRUE(UntilFaded(menu));
        Step();
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kMenu, c.task}));
        EXPECT_EQ(Top().request.param, c.param);
        EXPECT_EQ(Entry(1).request.state, c.menuState);
        // The pushed screen returns; the menu then finishes and hands 0 down.
        Entry(0).request.param = 99;
        Top().request.state = kTaskFinished;
        Top().request.param = 2;
        Step();
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(Entry(0).request.param, 0u);
    }
}

// Opened with parameter 0, so closing does not depend on any of the enable bits.
TEST_F(MenuTaskTest, BackAndEscapeCloseTheMenuAndEscapeFadesOnce) {
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape);
        MenuTask* menu = Open(0);
        ASSERT_NE(menu, nullptr);
        if (escape) {
            frame_->OnKeyDown(VK_ESCAPE, 0);
            Step();
            frame_->OnKeyDown(VK_ESCAPE, 0);  // a second Escape starts no second fade
            EXPECT_TRUE(menu->Flags() & MenuTask::kEscapeTaken);
        } else {
            PressButton(95, menu->Picture());
        }
        ASSERT_TRUE(UntilFaded(menu));
        Step();
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
}

// Button 100 opens the same task as button 94 does, but with parameter 7 instead of 5. Answer 111
// removes both question and menu, while 110 swaps the whole stack for task 20.
TEST_F(MenuTaskTest, SimulatorQuestion) {
    for (const long answer : {111L, 110L}) {
        SCOPED_TRACE(answer);
        frame_->SetSimulatorPlay(1);
        MenuTask* menu = Open(7);
        ASSERT_NE(menu, nullptr);
        PressButton(100, menu->Picture());
        Step();
        ASSERT_TRUE(UntilFaded(menu));
        Step();
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kMenu, 5}));
        EXPECT_EQ(Top().request.param, 7u);
        ASSERT_TRUE(AnswerDialog(answer));
        Step();
        if (answer == 111) {
            EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));  // back to the scene
        } else {
            EXPECT_EQ(StackIds(), (std::vector<uint32_t>{20}));  // the simulator replaces all
            // Task 1 is gone after the replacement, so it is requested again to restore the stack
            // the test began with.
            frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
            Step(0);
        }
    }
}

}  // namespace
}  // namespace kivo::game::testing
