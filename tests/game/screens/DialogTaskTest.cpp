// The yes/no dialog on the real 2D library: the answer each button hands down, a click of
// another button set, and message 5's yes that goes straight to the title.
#include "game/screens/DialogTask.h"

#include "game/screens/TitleTask.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

// Pushes the dialog over task 1 with a message number, presses a button in its picture and reads
// what is left on the stack. The dialog hands its answer down by changing the parameter of the
// task below, so the tests look at the top entry after it has closed. Yes to the return-to-title
// message is the exception, where the whole stack is replaced. The last test requests the dialog
// without the usual helper, to see the result of a failed init.
class DialogTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
};

TEST_F(DialogTaskTest, TheAnswerTravelsDownWithTheParameter) {
    // Buttons 110 and 112 both mean yes and 111 means no. Button 113 is neither, so the message
    // number 6 itself arrives below.
    const struct {
        long button;
        uint32_t message;
        uint32_t answer;
    } cases[] = {
        {110, 0, kAnswerYes}, {112, 3, kAnswerYes}, {111, 4, kAnswerNo},
        {111, kReturnToTitleMessage, kAnswerNo},  // message 5's no closes as usual
        {113, 6, 6},                              // another button leaves the message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        Push(kDialogTask, c.message);
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kDialogTask}));
        EXPECT_EQ(Top().request.state, kTaskRunning);
        ASSERT_TRUE(AnswerDialog(c.button));
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(Top().request.param, c.answer);
    }
}

TEST_F(DialogTaskTest, ButtonsOfAnotherSetAreIgnored) {
    Push(kDialogTask, 0);
    auto* dialog = TopAs<DialogTask>();
    ASSERT_NE(dialog, nullptr);
    IRat* rat = dialog->Screen().Manager()->GetRatInterface(dialog->Screen().Picture());
    ASSERT_NE(rat, nullptr);
    ASSERT_TRUE(UntilWaiting(rat));
    // Only the address matters: it serves as a set handle that cannot equal the dialog's own
    // picture.
    int other = 0;
    PressButton(110, &other);
    // Twenty updates leave room for a wrongly accepted press to play out and close the dialog.
    Steps(20);
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1, kDialogTask}));
    EXPECT_EQ(rat->GetPos(), rat->GetWaitPos());
    rat->Release();
    ASSERT_TRUE(AnswerDialog(111));
    EXPECT_EQ(Top().request.param, kAnswerNo);
}

TEST_F(DialogTaskTest, ReturnToTitleAnsweredYesReplacesTheStackAtOnce) {
    Push(kDialogTask, kReturnToTitleMessage);
    ASSERT_TRUE(AnswerDialog(110));
    EXPECT_EQ(StackIds(), (std::vector<uint32_t>{22}));
    // The title restarts without its logo movie.
    auto* title = TopAs<TitleTask>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(Top().request.param, 1u);
    EXPECT_TRUE(title->Flags() & TitleTask::kIdle);
}

TEST_F(DialogTaskTest, MissingOrUnusableFormatFailsInit) {
    // The first pass writes only an unrelated X entry, so the format is missing; the second writes
    // one with %s, which init must refuse.
    for (const char* format : {"", "\"dat\\zudat004.pak+dialog%s.rat\""}) {
        SCOPED_TRACE(format);
        WriteFile("dialog.tbl", std::string("[DIALOG]\n") + (*format ? "\"\" = " : "X = ") +
                                    (*format ? format : "1") + "\n");
        frame_->GetBaseTbl().Close();
        UseBase("ENTRY = adv\n", {"DIALOG = dialog.tbl"});
        // The table is opened in a local object first and handed to the frame only once the open
        // has succeeded.
        CIdxRead base;
        ASSERT_GT(base.Open((dir_ / "base.tbl").c_str()), 0);
        frame_->GetBaseTbl() = base;
        frame_->RequestTask(TaskRequest{kDialogTask, kPushTask2, kTaskInit, 0});
        EXPECT_EQ(frame_->OnUpdateFrame(0), static_cast<int32_t>(kMissingEntry));
        // A failed init must leave no entry of the dialog behind.
        EXPECT_EQ(StackIds(), (std::vector<uint32_t>{1}));
    }
}

}  // namespace
}  // namespace kivo::game::testing
