// The title screen on the real 2D library: the logo movie before the title, restarts, the
// buttons, the attract loop with and without music, the quit question and a new game.
#include "game/screens/TitleTask.h"

#include "engine/base/MMTimer.h"
#include "engine/frame/D3DFrame.h"
#include "game/core/Settings.h"
#include "game/script/SaveSlots.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

class TitleTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The logo cannot be opened, so the movie screen ends at once and the title follows.
        UseBase("", {"MOVIE = \"dat\\movie\\none%02d.pak\""});
    }
    TitleTask* Title() { return dynamic_cast<TitleTask*>(Entry(0).task.get()); }
    // Starts the frame and plays the logo (which fails to open) until the title waits for input.
    void StartToIdle() {
        ASSERT_EQ(Start(), 0u);
        Step(0);
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22, kMovie}));
        Steps(3);
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22}));
        ASSERT_NE(Title()->ButtonSet(), nullptr);
        rat_ = Title()->Manager()->GetRatInterface(Title()->ButtonSet());
        ASSERT_TRUE(UntilWaiting(rat_));
        ASSERT_TRUE(Title()->Flags() & TitleTask::kIdle);
    }
    void TearDown() override {
        if (rat_) rat_->Release();
        ScreenTest::TearDown();
    }
    // Steps until the title's set has played its closing animation out.
    bool UntilClosed(int limit = 80) {
        for (int i = 0; i < limit && frame_->GetCore().tasks.size() && Title(); ++i) {
            if (!rat_->IsShow()) return true;
            Step();
        }
        return !rat_->IsShow();
    }

    IRat* rat_ = nullptr;
};

TEST_F(TitleTaskTest, FirstStartPlaysTheSkippableLogoFirst) {
    ASSERT_EQ(Start(), 0u);
    Step(0);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22, kMovie}));
    EXPECT_EQ(Entry(0).request.state, kTaskCovered);
    EXPECT_EQ(Entry(1).request.param, 0x10000u | static_cast<uint16_t>(Title()->LogoMovie()));
    EXPECT_TRUE(Title()->Flags() & TitleTask::kPushedOver);
    EXPECT_FALSE(Title()->Flags() & TitleTask::kIdle);
    // The movie fails to open: the title comes back and plays its opening.
    Steps(3);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22}));
    EXPECT_EQ(Entry(0).request.state, kTaskRunning);
    EXPECT_TRUE(Title()->Flags() & TitleTask::kIdle);
    EXPECT_FALSE(Title()->Flags() & TitleTask::kPushedOver);
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kPaused);
}

TEST_F(TitleTaskTest, RestartWithParameterOneShowsTheTitleAtOnce) {
    UseBase("ENTRY = adv\n", {"MOVIE = \"dat\\movie\\none%02d.pak\""});
    ASSERT_EQ(Start(), 0u);
    frame_->RequestTask(TaskRequest{22, kReplaceStack, kTaskInit, 1});
    Step(0);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22}));
    EXPECT_TRUE(Title()->Flags() & TitleTask::kIdle);
    rat_ = Title()->Manager()->GetRatInterface(Title()->ButtonSet());
    EXPECT_TRUE(UntilWaiting(rat_));
}

TEST_F(TitleTaskTest, OnlyTheFirstButtonOfAFrameIsTaken) {
    StartToIdle();
    PressButton(4, Title()->ButtonSet());  // gallery
    PressButton(2, Title()->ButtonSet());  // load, in the same frame
    Step();
    EXPECT_TRUE(Title()->Flags() & TitleTask::kClosing);
    ASSERT_TRUE(UntilClosed());
    Step();
    // The gallery replaces the stack; the load screen never came.
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{2}));
}

TEST_F(TitleTaskTest, NewGameResetsThePlayState) {
    StartToIdle();
    const uint32_t header[kHeaderWords] = {3, 7, 9, 9, 9, 9};
    frame_->SetStateHeader(header);
    frame_->StoreAutoMode(1);
    frame_->GetCore().play.table[10] = 5;
    SaveSlotMap::Instance().Get(kReturnPointSlot).valid = 1;
    PressButton(1, Title()->ButtonSet());
    Step();
    ASSERT_TRUE(UntilClosed());
    Step();
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{15}));
    EXPECT_EQ(Entry(0).request.param, TitleTask::kFirstScript);
    uint32_t now[kHeaderWords];
    frame_->GetStateHeader(now);
    EXPECT_EQ(std::vector<uint32_t>(now, now + kHeaderWords), (std::vector<uint32_t>{1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frame_->GetCore().play.autoMode, 0u);
    EXPECT_EQ(frame_->GetCore().play.table[10], 0u);
    EXPECT_FALSE(SaveSlotMap::Instance().Contains(kReturnPointSlot));
}

TEST_F(TitleTaskTest, MutedTitleClosesOnItsAttractTimerAndReplaysTheLogo) {
    ASSERT_EQ(Start(), 0u);
    frame_->GetCore().GetSetting(setting::kBgmMute) = 1;
    Steps(4);
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22}));
    EXPECT_EQ(Title()->Wave(), nullptr);
    // The title made the timer service; once it ticks the next update arms the event.
    FundaraImpl::WaitForTimerRunning();
    Step();
    EXPECT_TRUE(Title()->TimerArmed());
    rat_ = Title()->Manager()->GetRatInterface(Title()->ButtonSet());
    ASSERT_TRUE(UntilWaiting(rat_));
    // What the one-shot 15 s timer posts.
    Post(kAttractTimer, 0, 0);
    Step();
    EXPECT_FALSE(Title()->TimerArmed());
    EXPECT_TRUE(Title()->Flags() & TitleTask::kClosing);
    ASSERT_TRUE(UntilClosed());
    Step();
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{22, kMovie}));
}

TEST_F(TitleTaskTest, TitleWithMusicClosesWhenItsTuneEnds) {
    StartToIdle();
    ASSERT_NE(Title()->Wave(), nullptr);
    EXPECT_FALSE(Title()->TimerArmed());
    // The end of another sound changes nothing.
    Post(kWaveEnded, reinterpret_cast<WPARAM>(Title()->Wave()) + 100, 0);
    Step();
    EXPECT_TRUE(Title()->Flags() & TitleTask::kIdle);
    Post(kWaveEnded, reinterpret_cast<WPARAM>(Title()->Wave()), 0);
    Step();
    EXPECT_TRUE(Title()->Flags() & TitleTask::kClosing);
    EXPECT_EQ(Title()->Wave(), nullptr);
    ASSERT_TRUE(UntilClosed());
    Step();
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{22, kMovie}));
}

TEST_F(TitleTaskTest, QuitAnsweredNoReopensTheTitle) {
    StartToIdle();
    PressButton(5, Title()->ButtonSet());
    Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{22, 5}));
    ASSERT_TRUE(AnswerDialog(111));
    Step();
    EXPECT_TRUE(Title()->Flags() & TitleTask::kIdle);
    EXPECT_FALSE(Title()->Flags() & (TitleTask::kQuitAsked | TitleTask::kPushedOver));
    EXPECT_TRUE(rat_->IsShow());
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kClosePosted);
}

TEST_F(TitleTaskTest, QuitAnsweredYesClosesTheTitleAndEndsTheGame) {
    StartToIdle();
    PressButton(5, Title()->ButtonSet());
    Step();
    ASSERT_TRUE(AnswerDialog(110));
    Step();
    EXPECT_TRUE(Title()->Flags() & TitleTask::kClosing);
    EXPECT_FALSE(frame_->GetFrameState() & d3dframe::kClosePosted);
    // The end of the closing animation posts the close, which the next dispatch carries out.
    bool closed = false;
    for (int i = 0; i < 80 && !closed; ++i) {
        closed = (frame_->GetFrameState() & d3dframe::kClosePosted) || frame_->GetCore().tasks.empty();
        if (!closed) Step();
    }
    EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace kivo::game::testing
