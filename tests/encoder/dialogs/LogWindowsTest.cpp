// The log viewer, the encode log window and the shut-down countdown.
#include <gtest/gtest.h>

#include "encoder/dialogs/LogForms.h"
#include "encoder/dialogs/ShutdownWarning.h"
#include "platform/forms/FormsTesting.h"
#include "tests/platform/forms/FormsTestSupport.h"

namespace {

// Drives the log viewer, the encode log and the shut-down warning through their own controls and
// timer handlers, without waiting for real time. Modal windows are answered by a lambda registered
// beforehand, and the value returned by ShowModal or ShowShutdownWarning tells how they ended. The
// encode log is modeless instead: it is reached through the global MPEGEncodeLogForm, which has to
// follow the window's lifetime.
class LogWindowsTest : public FormsTest {};

TEST_F(LogWindowsTest, LogViewShowsTheLinesAndEscapeInTheTextClosesWithOK) {
    TLogViewForm form(nullptr);
    form.SetCaption("Result of batch encode");
    form.SetLines({"Start: 2026/12/17 10:00:00", "", "  Result: Succeeded"});
    EXPECT_TRUE(form.Memo->ReadOnly());
    EXPECT_GE(form.Width(), 537);
    EXPECT_GE(form.Height(), 370);
    const TStringList lines = form.Memo->Lines();
    ASSERT_EQ(lines.Count(), 3);
    EXPECT_EQ(lines[2], "  Result: Succeeded");
    // The key goes to the read-only memo, which has the text, and must still close the form around
    // it.
    Application->AnswerNextModal([&](TForm&) { SendKey(*form.Memo, VK_ESCAPE); });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST_F(LogWindowsTest, EncodeLogKeepsTheNewest301Lines) {
    // The counts lie on both sides of the 301 line limit, with 1000 far beyond it.
    for (const int added : {1, 300, 301, 302, 1000}) {
        SCOPED_TRACE(added);
        TMPEGEncodeLogForm form(nullptr);
        for (int i = 0; i < added; ++i) form.AddLine("line " + std::to_string(i));
        const TStringList lines = form.Memo->Lines();
        const int kept = std::min(added, TMPEGEncodeLogForm::kMaxLines);
        ASSERT_EQ(lines.Count(), kept);
        EXPECT_EQ(lines[0], "line " + std::to_string(added - kept));
        EXPECT_EQ(lines[kept - 1], "line " + std::to_string(added - 1));
    }
}

TEST_F(LogWindowsTest, ClosedEncodeLogIsFreedAndTheNextDisplayIsFreshAndEmpty) {
    TMPEGEncodeLogForm& first = ShowMPEGEncodeLog();
    EXPECT_EQ(&first, MPEGEncodeLogForm);
    EXPECT_EQ(&ShowMPEGEncodeLog(), &first);  // one window at most
    first.AddLine("from the first run");
    first.Close();
    // Close does not free the window at once; that happens while messages are processed. From here
    // on the reference first is dangling and must not be used.
    Application->ProcessMessages();
    EXPECT_EQ(MPEGEncodeLogForm, nullptr);
    TMPEGEncodeLogForm& second = ShowMPEGEncodeLog();
    // The new window is known by its empty text rather than by its address, which the allocator
    // may hand out again.
    EXPECT_EQ(second.Memo->Text(), "");
    EXPECT_EQ(second.Caption(), "Encode log");
    // Deleting the window directly, without Close, must clear the global pointer too.
    delete &second;
    EXPECT_EQ(MPEGEncodeLogForm, nullptr);
}

TEST_F(LogWindowsTest, CountdownLabelTicksDownAndTurnsWhiteOnTheBar) {
    struct Tick {
        int ticks;
        const char* label;
        bool white;
    };
    const Tick cases[] = {
        {0, "", false},
        {1, "Remaining 29 sec", false},
        {2, "Remaining 29 sec", false},
        {3, "Remaining 28 sec", false},
        {33, "Remaining 13 sec", false},  // 55 % of 60 is 33: not past it yet
        {34, "Remaining 13 sec", true},
        {60, "Remaining 0 sec", true},
    };
    for (const Tick& c : cases) {
        SCOPED_TRACE(c.ticks);
        TShutdownWarningForm form(nullptr);
        EXPECT_EQ(form.Timer->Interval(), 500u);
        EXPECT_TRUE(form.Timer->Enabled());
        // Stops the real timer so that only the calls below count as ticks.
        form.Timer->SetEnabled(false);
        for (int i = 0; i < c.ticks; ++i) form.TimerTimer();
        // A tick is half a second and the countdown has 60 of them, so the label shows (60 -
        // ticks) / 2 rounded down: 59 / 2 gives 29 after the first tick and 57 / 2 gives 28 after
        // the third.
        EXPECT_EQ(form.Label1->Caption(), c.label);
        EXPECT_EQ(form.Label1->Font().Color() == clWhite, c.white);
        EXPECT_EQ(form.ModalResult(), mrNone);
        EXPECT_EQ(form.Gauge->Progress(), c.ticks);
    }
}

TEST_F(LogWindowsTest, CountdownRunningOutEndsWithOKOnThe61stTick) {
    Application->AnswerNextModal([](TForm& f) {
        auto& warning = dynamic_cast<TShutdownWarningForm&>(f);
        warning.Timer->SetEnabled(false);
        // Fires the timer component rather than calling the form's handler, so the link between
        // the two is tested as well.
        for (int i = 0; i < 60; ++i) warning.Timer->Timer();
        EXPECT_EQ(f.ModalResult(), mrNone);
        // After 60 ticks the label reads 0 but the window is still open; this further tick sets
        // the result.
        warning.Timer->Timer();
    });
    EXPECT_TRUE(ShowShutdownWarning(true));
}

TEST_F(LogWindowsTest, AnyKeyOrPressOnTheWarningCancels) {
    struct Cancel {
        const char* name;
        std::function<void(TShutdownWarningForm&)> act;
    };
    // The keys and clicks go to different controls on purpose: each has to reach the same cancel,
    // whichever child receives it.
    const Cancel cases[] = {
        {"letter", [](TShutdownWarningForm& f) { SendKey(f, 'A'); }},
        {"digit", [](TShutdownWarningForm& f) { SendKey(f, '7'); }},
        {"space on the button",
         [](TShutdownWarningForm& f) { SendKey(*f.CancelButton, VK_SPACE); }},
        {"Enter", [](TShutdownWarningForm& f) { SendKey(f, VK_RETURN); }},
        {"Escape", [](TShutdownWarningForm& f) { SendKey(f, VK_ESCAPE); }},
        {"press on the window", [](TShutdownWarningForm& f) { SendMouseClick(f, 4, 90); }},
        {"press on the bar", [](TShutdownWarningForm& f) { SendMouseClick(*f.Gauge, 3, 3); }},
        {"press on the text", [](TShutdownWarningForm& f) { SendMouseClick(*f.Label1, 130, 8); }},
        {"Cancel button",
         [](TShutdownWarningForm& f) { EXPECT_TRUE(ClickComponent(f, "CancelButton")); }},
        {"close box", [](TShutdownWarningForm& f) { f.Close(); }},
    };
    for (const Cancel& c : cases) {
        SCOPED_TRACE(c.name);
        Application->AnswerNextModal([&](TForm& f) {
            auto& warning = dynamic_cast<TShutdownWarningForm&>(f);
            warning.Timer->SetEnabled(false);
            // One tick first, so the cancel meets a countdown that is already under way.
            warning.TimerTimer();
            c.act(warning);
        });
        EXPECT_FALSE(ShowShutdownWarning(true));
    }
}

TEST_F(LogWindowsTest, DisabledWarningAnswersFalseWithoutShowing) {
    // An unanswered modal window would fail the fixture: none may show.
    EXPECT_FALSE(ShowShutdownWarning(false));
}

}  // namespace
