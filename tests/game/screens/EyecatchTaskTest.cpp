// The eyecatch on the real 2D library with the demo tables: the picture by route and chapter,
// the screens its buttons push while its input stays locked, the capture taken two updates
// before the save screen, continuing (answered no, then yes), the rebuild after a configuration
// change, and the tables' faults.
#include "game/screens/EyecatchTask.h"

#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

// Drives the eyecatch through the real task stack: a state header picks the picture, a button
// press pushes another screen, and the test then plays that screen's part by finishing it with a
// chosen parameter. The flags, the chosen button and the picture's visibility are read between
// these steps. The header has to be set before the task is pushed, and the set has to be waiting
// before a press counts. The yes/no dialog is answered through its own buttons.
constexpr uint32_t kEyecatch = 7;

// Starts each test with task 1 at the bottom of the stack and a header of route 0, chapter 1.
class EyecatchTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        SetHeader(0, 1);
    }
    // Route and chapter are the first two header words; the other four are zeroed.
    void SetHeader(uint32_t route, uint32_t chapter) {
        const uint32_t header[kHeaderWords] = {route, chapter, 0, 0, 0, 0};
        frame_->SetStateHeader(header);
    }
    // Opens the eyecatch and waits until its set takes input.
    EyecatchTask* OpenWaiting(uint32_t param = 0) {
        Push(kEyecatch, param);
        auto* t = TopAs<EyecatchTask>();
        if (!t) return nullptr;
        // Null also covers a picture without a button set or one that never comes to rest, so
        // callers need a single check.
        RatPtr rat(t->Manager()->GetRatInterface(t->Picture()));
        return rat && UntilWaiting(rat.get()) ? t : nullptr;
    }
    // Finishes the screen on top as if it returned `param`, and steps once.
    void Return(uint32_t param) {
        // Nothing is pressed here: the entry is marked finished by hand and the next update
        // removes it, passing the parameter to the task below. With the eyecatch itself on top,
        // the same call closes the eyecatch.
        Top().request.state = kTaskFinished;
        Top().request.param = param;
        Step();
    }
};

TEST_F(EyecatchTaskTest, ButtonsPushTheirScreensWithTheInputLocked) {
    // Tasks 10 and 5 are pushed in one mode and task 4 in the other. Only the configuration screen
    // hides the eyecatch's picture, as the visibility check below expects.
    const struct {
        long button;
        uint32_t task, mode, param;
    } cases[] = {
        {EyecatchTask::kLoad, 10, kPushTask2, 0},
        {EyecatchTask::kTitle, 5, kPushTask2, 5},
        {EyecatchTask::kConfig, 4, kPushTask, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        EyecatchTask* t = OpenWaiting();
        ASSERT_NE(t, nullptr);
        PressButton(c.button, t->Picture());
        Step();
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch, c.task}));
        EXPECT_EQ(Top().request.mode, c.mode);
        EXPECT_EQ(Top().request.param, c.param);
        EXPECT_EQ(t->ChosenButton(), c.button);
        EXPECT_TRUE(t->Flags() & EyecatchTask::kInputLocked);
        EXPECT_EQ(t->Manager()->IsShow(t->Picture()) != 0, c.button != EyecatchTask::kConfig);
        Return(0);
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch}));
        // Coming back from any of the three screens must release the lock, or the eyecatch would
        // ignore every later button.
        EXPECT_FALSE(t->Flags() & EyecatchTask::kInputLocked);
        EXPECT_TRUE(t->Manager()->IsShow(t->Picture()));
        Return(0);  // leave the eyecatch itself
    }
}

TEST_F(EyecatchTaskTest, SaveTakesTheCaptureTwoUpdatesBeforeTheSaveScreen) {
    EyecatchTask* t = OpenWaiting();
    ASSERT_NE(t, nullptr);
    PressButton(EyecatchTask::kSave, t->Picture());
    Step();
    // The capture is taken when this update's picture is drawn; the save screen comes next.
    EXPECT_TRUE(frame_->GetFlags() & frameflag::kCaptureRequested);
    // The flag is already set in the update that asks for the capture, while the stack is still
    // unchanged.
    EXPECT_TRUE(t->Flags() & EyecatchTask::kCaptureDone);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch}));
    // A second button while the save is pending is ignored.
    PressButton(EyecatchTask::kLoad, t->Picture());
    Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch, 19}));
    // Had the second press been taken, the chosen button would be load and task 10 would be on top
    // instead of 19.
    EXPECT_EQ(t->ChosenButton(), EyecatchTask::kSave);
    EXPECT_EQ(Top().request.mode, kPushTask);
}

TEST_F(EyecatchTaskTest, ContinueAnsweredNoWaitsThenYesRestartsTheAdventure) {
    EyecatchTask* t = OpenWaiting();
    ASSERT_NE(t, nullptr);
    PressButton(EyecatchTask::kContinue, t->Picture());
    Step();
    ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch, 5}));
    EXPECT_EQ(Top().request.param, 6u);
    ASSERT_TRUE(AnswerDialog(111));  // no
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch}));
    // A no has to clear the pending steps as well as the lock; a step left over would carry on
    // with the restart by itself.
    EXPECT_FALSE(t->Flags() & (EyecatchTask::kPendingSteps | EyecatchTask::kInputLocked));
    EXPECT_TRUE(t->Manager()->IsShow(t->Picture()));
    // Ten idle updates show that nothing is still running towards a restart.
    Steps(10);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch}));

    // The same button must work a second time, which also proves that the input is open again.
    PressButton(EyecatchTask::kContinue, t->Picture());
    Step();
    ASSERT_TRUE(AnswerDialog(110));  // yes: the set plays out, then the adventure restarts
    // The bound of 80 updates only ends a run in which the set never finishes playing.
    for (int i = 0; i < 80 && StackIds().size() > 1; ++i) Step();
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    // A plain pop would leave the same single id on the stack, so the request mode is checked too.
    EXPECT_EQ(Top().request.mode, kReplaceStack);
    EXPECT_EQ(Top().request.param, 0u);
}

TEST_F(EyecatchTaskTest, AConfigurationChangeRebuildsWithTheParameterOfInit) {
    // The answer is treated as bits: 0 can never ask for a rebuild, and the other two are tested
    // against the rebuild mask below.
    for (const uint32_t answer : {0u, 0x08u, 0x0Cu}) {
        SCOPED_TRACE(answer);
        EyecatchTask* t = OpenWaiting(3);
        ASSERT_NE(t, nullptr);
        // Kept only to compare addresses; after a rebuild this pointer must not be followed.
        const CGMan* before = t->Manager();
        PressButton(EyecatchTask::kConfig, t->Picture());
        Step();
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch, 4}));
        Return(answer);
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kEyecatch}));
        const bool rebuilt = answer & EyecatchTask::kConfigRebuild;
        EXPECT_EQ(t->Manager() != before, rebuilt);
        // The screen's answer overwrites the eyecatch's parameter on return. A rebuild has to put
        // back the 3 it was opened with, while without one the answer stays, for example 0.
        EXPECT_EQ(Top().request.param, rebuilt ? 3u : answer);
        EXPECT_EQ(Top().request.state, kTaskRunning);
        EXPECT_TRUE(t->Manager()->IsShow(t->Picture()));
        EXPECT_FALSE(t->Flags() & EyecatchTask::kInputLocked);
        Return(0);
    }
}

TEST_F(EyecatchTaskTest, ChapterZeroPictureNumberMeansPictureOne) {
    // Both chapters of route 1 must open a picture.
    for (const uint32_t chapter : {0u, 1u}) {
        SCOPED_TRACE(chapter);
        SetHeader(1, chapter);
        EXPECT_NE(OpenWaiting(), nullptr);
        Return(0);
    }
}

TEST_F(EyecatchTaskTest, TableFaults) {
    // The lookup runs from route to section to picture number: route 0 gives R, chapter 0 in R
    // gives 1, and the last format then makes face01_01.tpc, which opens but has no buttons.
    const struct {
        const char* name;
        const char* table;  // null: the demo table
        uint32_t route, chapter;
        uint32_t result;
    } cases[] = {
        {"route without a section entry", nullptr, 7, 0, kMissingEntry},
        {"chapter without a picture number", nullptr, 0, 9, kMissingEntry},
        {"no table file", "", 0, 0, kNoInterface},
        {"route section missing", "[EYECATCH]\nEYECATCH = \"x%02d.rat\"\n#0 = NONE\n", 0, 0,
         kMissingEntry},
        {"unusable format", "[EYECATCH]\nEYECATCH = \"x%s.rat\"\n#0 = R\n[R]\n#0 = 1\n", 0, 0,
         kMissingEntry},
        {"picture without a button set",
         "[EYECATCH]\nEYECATCH = \"dat\\zudat007.pak+face01_%02d.tpc\"\n#0 = R\n[R]\n#0 = 1\n", 0, 0,
         kNoInterface},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases on the demo table have to come first, because the ones after them replace the
        // base table and nothing puts it back.
        if (c.table) {
            // The old file is removed first, so that an empty table text really means no file.
            std::filesystem::remove(dir_ / "eyecatch.tbl");
            if (*c.table) WriteFile("eyecatch.tbl", c.table);
            UseBase("ENTRY = adv\n", {"EYECATCH = eyecatch.tbl"});
            ASSERT_GT(frame_->GetBaseTbl().Open((dir_ / "base.tbl").c_str()), 0);
        }
        SetHeader(c.route, c.chapter);
        // Requested by hand, so the update's return value can be compared with the expected code.
        frame_->RequestTask(TaskRequest{kEyecatch, kPushTask2, kTaskInit, 0});
        EXPECT_EQ(static_cast<uint32_t>(frame_->OnUpdateFrame(0)), c.result);
        // Whatever the fault, the eyecatch must be gone and task 1 left alone on the stack.
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
}

}  // namespace
}  // namespace kivo::game::testing
