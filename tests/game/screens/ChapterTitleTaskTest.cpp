// The chapter title on the real 2D library: the picture of the route and chapter, the wait for
// the player, fast mode, the auto-mode timer on the real timer service and a picture that cannot be
// opened.
#include "game/screens/ChapterTitleTask.h"

#include <chrono>

#include "platform/win32/WindowLocal.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/support/Poll.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kChapter = 3;

class ChapterTitleTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        // The millisecond clock, which ManualTimerClock drives.
        WriteFile("config.ini",
                  "[CONFIG]\nUSE_MULTIMEDIA_TIMER = yes\n[SCREEN_ADV]\nREFRESH_RATE = 60\n");
        ASSERT_EQ(Start(), 0u);
        // Ctrl held is fast mode, which leaves without the timer: the Ctrl test may have left it
        // down.
        win32_detail::SetKeyDown(VK_CONTROL, false);
        const uint32_t header[kHeaderWords] = {1, 0, 0, 0, 0, 0};
        frame_->SetStateHeader(header);
    }
    ChapterTitleTask* Open(uint32_t param) {
        Push(kChapter, param);
        return TopAs<ChapterTitleTask>();
    }
    // Steps until the picture waits for the player.
    bool UntilWaits(ChapterTitleTask* t, int limit = 80) {
        for (int i = 0; i < limit; ++i) {
            if (t->Flags() & ChapterTitleTask::kWaiting) return true;
            Step();
        }
        return false;
    }
    bool UntilPopped(int limit = 80) {
        for (int i = 0; i < limit && StackIds().size() > 1; ++i) Step();
        return StackIds() == std::vector<uint32_t>{1};
    }
};

TEST_F(ChapterTitleTaskTest, WaitsForThePlayerAndIgnoresKeysBeforeThat) {
    for (const int key : {int{VK_RETURN}, int{VK_ESCAPE}, int{' '}, -1}) {
        SCOPED_TRACE(key);
        ChapterTitleTask* t = Open(0);
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(Top().request.state, kTaskRunning);
        // During the opening animation the key is ignored.
        if (key >= 0)
            frame_->OnKeyDown(key, 0);
        else
            frame_->OnLButtonDown(0, POINT{5, 5});
        Step();
        EXPECT_FALSE(t->Flags() & ChapterTitleTask::kLeave);
        ASSERT_TRUE(UntilWaits(t));
        Steps(5);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kChapter}));  // it keeps waiting
        EXPECT_FALSE(t->TimerArmed());                                // auto mode is off
        Entry(0).request.param = 9;
        if (key >= 0)
            frame_->OnKeyDown(key, 0);
        else
            frame_->OnLButtonDown(0, POINT{5, 5});
        Step();
        EXPECT_FALSE(t->Flags() & ChapterTitleTask::kWaiting);
        ASSERT_TRUE(UntilPopped());
        EXPECT_EQ(Entry(0).request.param, 0u);
    }
}

TEST_F(ChapterTitleTaskTest, FastModeLeavesAsSoonAsThePictureWaits) {
    ChapterTitleTask* t = Open(1);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->Flags() & ChapterTitleTask::kFast);
    // Without a key it leaves at all only in fast mode; and 20 frames of 20 ms are less than
    // the half second the opening alone takes at normal speed.
    for (int i = 0; i < 20 && StackIds().size() > 1; ++i) Step(0.02f);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
}

TEST_F(ChapterTitleTaskTest, HoldingCtrlIsFastMode) {
    ASSERT_NE(RunTool("xdotool version"), "") << "xdotool is needed";
    ChapterTitleTask* t = Open(0);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->Flags() & ChapterTitleTask::kFast);
    RunTool("xdotool mousemove --window $(xdotool search --name game-frame | head -1) 100 100");
    RunTool("xdotool keydown Control_L");
    // The key arrives a moment after xdotool returns: pump until it has (the bound only ends a
    // run where it never comes).
    PollUntil(
        [] {
            Pump();
            return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(5));
    const bool ctrl = (GetAsyncKeyState(VK_CONTROL) & 0x8000) &&
                      GetActiveWindow() == static_cast<HWND>(*frame_);
    if (ctrl)
        for (int i = 0; i < 20 && StackIds().size() > 1; ++i) Step(0.02f);
    RunTool("xdotool keyup Control_L");
    if (!ctrl) GTEST_SKIP() << "the game window did not take the key";
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
}

TEST_F(ChapterTitleTaskTest, AutoModeLeavesWhenItsTimerFires) {
    ManualTimerClock clock;
    frame_->StoreAutoMode(1);
    ChapterTitleTask* t = Open(0);
    ASSERT_NE(t, nullptr);
    clock.Advance(0);
    ASSERT_TRUE(UntilWaits(t));
    ASSERT_TRUE(t->TimerArmed());
    clock.Advance(ChapterTitleTask::kAutoLeaveMs - 1);
    Steps(5);
    EXPECT_TRUE(t->Flags() & ChapterTitleTask::kWaiting);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kChapter}));
    clock.Advance(1);
    Step();
    EXPECT_FALSE(t->TimerArmed());
    EXPECT_FALSE(t->Flags() & ChapterTitleTask::kWaiting);
    EXPECT_TRUE(UntilPopped());
}

TEST_F(ChapterTitleTaskTest, MissingEntriesAndPictures) {
    const struct {
        const char* name;
        uint32_t route, chapter;
        int32_t result;  // of the update that starts the task
        bool finished;   // the task ran and finished at once
    } cases[] = {
        {"route without a section entry", 7, 0, static_cast<int32_t>(kMissingEntry), false},
        {"chapter without a picture number", 1, 9, static_cast<int32_t>(kMissingEntry), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t header[kHeaderWords] = {c.route, c.chapter, 0, 0, 0, 0};
        frame_->SetStateHeader(header);
        frame_->RequestTask(TaskRequest{kChapter, kPushTask2, kTaskInit, 0});
        EXPECT_EQ(frame_->OnUpdateFrame(0), c.result);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
}

TEST_F(ChapterTitleTaskTest, APictureThatCannotBeOpenedFinishesAtOnce) {
    WriteFile("chapter.tbl", "[CHAPTER]\nCHAPTER = \"dat\\nothing%02d.rat\"\n#1 = R\n[R]\n#0 = 4\n");
    CIdxRead& base = frame_->GetBaseTbl();
    UseBase("ENTRY = adv\n", {"CHAPTER = chapter.tbl"});
    ASSERT_GT(base.Open((dir_ / "base.tbl").c_str()), 0);
    Entry(0).request.param = 5;
    Push(kChapter, 0);
    Step();
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(Entry(0).request.param, 0u);
}

}  // namespace
}  // namespace kivo::game::testing
