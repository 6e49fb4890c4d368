// The ending on the real 2D library and the loopback sound output, with the demo ending table
// and a background table of its own: the six-flag check, the first viewing that cannot be
// skipped, skipping a later one step by step, the voice and the 10-second wait that must both
// end (the wait on the real timer service), the muted voice, the white cover and the gallery
// unlock.
#include "game/screens/EndingTask.h"

#include <optional>

#include "game/core/Settings.h"
#include "platform/dsound/SoundOutput.h"
#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kEndPictureFlag = 900;
constexpr uint32_t kVoiceMute = setting::kVoiceMute, kBgmMute = setting::kBgmMute;

class EndingTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The demo base table with the music folder and the ending's background table (in
        // place of any other background table).
        std::istringstream in(demoBase_);
        std::string text, line;
        while (std::getline(in, line)) {
            if (line.rfind("BG = ", 0) == 0 || line.rfind("BGM = ", 0) == 0) continue;
            text += line + "\n";
            if (line == "[BASE]") text += "ENTRY = adv\nBGM = \"dat\\zudat002.pak+\"\n";
            if (line == "[TEX32]" || line == "[TEX16]") text += "BG = \"dat\\zudat007.pak+gallery_bg.tbl\"\n";
        }
        WriteFile("base.tbl", text);
        // The millisecond clock, which ManualTimerClock drives.
        WriteFile("config.ini",
                  "[CONFIG]\nUSE_MULTIMEDIA_TIMER = yes\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
        // A recording task stands in for the title, whose logo movie and tune would play on.
        TaskTable table = GetTaskTable();
        table.makers[kTitle] = MakeTestTask<kTitle>;
        SetTaskTable(table);
        ASSERT_EQ(Start(), 0u);
        SetRouteFlags(6);
        // Ctrl held skips a later viewing every frame: a test before this one in the process
        // may have left it down.
        win32_detail::SetKeyDown(VK_CONTROL, false);
    }
    void SetRouteFlags(uint32_t missing) {
        for (uint32_t i = 0; i < EndingTask::kRouteFlags; ++i)
            frame_->SetFlag(EndingTask::kFirstRouteFlag + i, i != missing);
    }
    EndingTask* Open() {
        Push(kEnding, 0);
        return TopAs<EndingTask>();
    }
    // Steps until the roll has appeared (the voice step began), at most `limit` steps.
    bool UntilVoiceStep(EndingTask* t, int limit = 60) {
        for (int i = 0; i < limit && !(t->Flags() & EndingTask::kVoiceStep); ++i) Step();
        return t->Flags() & EndingTask::kVoiceStep;
    }
    bool TitleRequested() {
        return StackIds() == std::vector<uint32_t>{kTitle} && Top().request.mode == kReplaceStack;
    }
    // One update of 0.1 s and the picture drawn (the ending asks for the title when it draws).
    void StepAndDraw() {
        Step(0.1f);
        frame_->OnScene();
    }
    // Mixes the loopback output for `seconds`, dispatching what the mixer posts.
    void Play(double seconds) {
        const uint32_t rate = LoopbackRate();
        std::vector<int16_t> buffer(2 * 4410);
        for (double done = 0; done < seconds && rate; done += 4410.0 / rate) {
            kivo::PullLoopback(buffer.data(), 4410);
            // The mixer's thread notices the end on its own clock.
            Sleep(10);
            Step(0);
        }
    }
};

TEST_F(EndingTaskTest, AMissingRouteFlagSendsThePlayerToTheTitle) {
    for (uint32_t missing = 0; missing < EndingTask::kRouteFlags; ++missing) {
        SCOPED_TRACE(missing);
        SetRouteFlags(missing);
        frame_->SetEventFlag(kEndPictureFlag, false);
        Push(kEnding, 0);
        Step();
        EXPECT_TRUE(TitleRequested());
        EXPECT_FALSE(frame_->TestFlag(EndingTask::kSeenFlag));
        EXPECT_FALSE(frame_->TestEventFlag(kEndPictureFlag));  // nothing was shown
        frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
        Step();
    }
}

TEST_F(EndingTaskTest, TheFirstViewingCannotBeSkippedLaterOnesCan) {
    ASSERT_FALSE(frame_->TestEventFlag(kEndPictureFlag));
    EndingTask* t = Open();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(frame_->TestFlag(EndingTask::kSeenFlag));
    EXPECT_TRUE(
        frame_->TestEventFlag(kEndPictureFlag));  // the gallery shows the picture from now on
    EXPECT_FALSE(t->Flags() & EndingTask::kSkippable);
    EXPECT_TRUE(t->Flags() & EndingTask::kRollPlaying);
    EXPECT_TRUE(frame_->GetBgm().IsPlaying());
    frame_->OnKeyUp(VK_RETURN, 0);
    frame_->OnLButtonUp(0, POINT{10, 10});
    Step(0.01f);
    EXPECT_TRUE(t->Flags() & EndingTask::kRollPlaying);
    ASSERT_TRUE(UntilVoiceStep(t));
    frame_->OnKeyUp(VK_RETURN, 0);
    Step(0.01f);
    EXPECT_TRUE(t->Flags() & EndingTask::kVoiceStep);
    EXPECT_EQ(t->Cover(), nullptr);

    // The second viewing: each Enter or click walks one step on.
    frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
    Step();
    t = Open();
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Flags() & EndingTask::kSkippable);
    frame_->OnKeyUp(VK_RETURN, 0);
    EXPECT_TRUE(t->Flags() & EndingTask::kVoiceStep);
    EXPECT_TRUE(t->Manager()->IsShow(t->Roll()));
    EXPECT_TRUE(t->TimerArmed());
    frame_->OnLButtonUp(0, POINT{10, 10});
    EXPECT_TRUE(t->Flags() & EndingTask::kFadingOut);
    ASSERT_NE(t->Cover(), nullptr);
    EXPECT_EQ(t->Manager()->GetPriority(t->Cover()), EndingTask::kCoverPriority);
    EXPECT_FALSE(t->TimerArmed());
    EXPECT_EQ(t->Voice(), nullptr);
    frame_->OnKeyUp(VK_RETURN, 0);
    Step();
    EXPECT_TRUE(TitleRequested());
    EXPECT_EQ(frame_->GetBgm().State(), -1);  // stopped at once, not faded
}

TEST_F(EndingTaskTest, TheFadeWaitsForTheVoiceAndTheWaitBoth) {
    // The manual clock only while the wait runs out: the voice then plays on the real clock.
    std::optional<ManualTimerClock> clock(std::in_place);
    EndingTask* t = Open();
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->Voice(), nullptr);
    clock->Advance(0);
    ASSERT_TRUE(UntilVoiceStep(t));
    ASSERT_TRUE(t->TimerArmed());
    // The wait is over, the voice still plays.
    clock->Advance(EndingTask::kWaitMs);
    Steps(3);
    EXPECT_TRUE(t->Flags() & EndingTask::kWaitOver);
    EXPECT_FALSE(t->Flags() & EndingTask::kVoiceOver);
    EXPECT_EQ(t->Cover(), nullptr);
    clock.reset();
    Play(3.0);  // the demo voice lasts 2 s
    EXPECT_TRUE(t->Flags() & EndingTask::kVoiceOver);
    Step();
    EXPECT_TRUE(t->Flags() & EndingTask::kFadingOut);
    ASSERT_NE(t->Cover(), nullptr);
    // The cover comes in over 5 s, then the title is requested.
    for (int i = 0; i < 120 && !TitleRequested(); ++i) StepAndDraw();
    EXPECT_TRUE(TitleRequested());
}

// The first viewing cannot be skipped, so only the timer's firing takes it on to the title.
TEST_F(EndingTaskTest, WithVoicesMutedTheFadeStartsWhenTheWaitsTimerFires) {
    ManualTimerClock clock;
    for (const bool musicMuted : {true, false}) {
        SCOPED_TRACE(musicMuted);
        frame_->GetCore().GetSetting(kVoiceMute) = 1;
        frame_->GetCore().GetSetting(kBgmMute) = musicMuted;
        EndingTask* t = Open();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Sound(), nullptr);
        EXPECT_TRUE(t->Flags() & EndingTask::kVoiceOver);
        EXPECT_EQ(frame_->GetBgm().Name().find("bgm_loop.ogg") != std::string::npos, !musicMuted);
        clock.Advance(0);
        ASSERT_TRUE(UntilVoiceStep(t));
        ASSERT_TRUE(t->TimerArmed());
        clock.Advance(EndingTask::kWaitMs - 1);
        Steps(5);
        EXPECT_FALSE(t->Flags() & EndingTask::kWaitOver);
        EXPECT_EQ(t->Cover(), nullptr);
        clock.Advance(1);
        Step();
        EXPECT_FALSE(t->TimerArmed());
        EXPECT_TRUE(t->Flags() & EndingTask::kFadingOut);
        EXPECT_NE(t->Cover(), nullptr);
        for (int i = 0; i < 120 && !TitleRequested(); ++i) StepAndDraw();
        EXPECT_TRUE(TitleRequested());
        frame_->RequestTask(TaskRequest{1, kReplaceStack, kTaskInit, 0});
        Step();
    }
}

}  // namespace
}  // namespace kivo::game::testing
