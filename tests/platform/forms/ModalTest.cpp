/*
 * Runs forms through ShowModal and checks which result comes back, and what keeps working while
 * the loop waits. ShowModal does not return until the form has a result, so a test that enters the
 * loop first queues a function with AnswerNextModal. That function gets the form once it is modal
 * and clicks, types, closes or starts something. Tests that queue an empty function leave the
 * ending to a timer owned by the form. The last tests cover the error box, unattended runs and
 * refused calls.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <QWidget>
#include <atomic>

#include "FormsTestSupport.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/forms/StdCtrls.h"
#include "platform/vcl/Thread.h"

namespace {

using ModalTest = FormsTest;

// A dialog with an edit, a memo, OK (default), Cancel (cancel) and Other (result 8).
struct Dialog {
    // Owns the controls created below, which is why nothing here deletes them.
    TForm form{nullptr};
    TEdit* edit;
    TMemo* memo;
    TButton* ok;
    TButton* cancel;
    TButton* other;
    Dialog() {
        form.SetBorderStyle(bsDialog);
        edit = new TEdit(&form);
        edit->SetName("Edit");
        edit->SetParent(&form);
        memo = new TMemo(&form);
        memo->SetParent(&form);
        memo->SetTop(30);
        ok = AddButton("OK", mrOk);
        ok->SetDefault(true);
        cancel = AddButton("Cancel", mrCancel);
        cancel->SetCancel(true);
        other = AddButton("Other", mrAll);
    }
    // The one string serves as name and caption; the name is what the tests pass to ClickComponent
    // and FindComponent.
    TButton* AddButton(const char* name, TModalResult result) {
        auto* b = new TButton(&form);
        b->SetName(name);
        b->SetCaption(name);
        b->SetModalResult(result);
        b->SetParent(&form);
        return b;
    }
};

TEST_F(ModalTest, LoopRunsUntilAButtonSetsTheResult) {
    Dialog d;
    bool sawModal = false;
    Application->AnswerNextModal([&](TForm& f) {
        EXPECT_EQ(&f, &d.form);
        // Has to be read inside the answer, because the form is modal and visible only while
        // ShowModal runs.
        sawModal = f.Modal() && f.Widget()->isVisible();
        EXPECT_TRUE(ClickComponent(f, "Other"));
    });
    EXPECT_EQ(d.form.ShowModal(), mrAll);
    EXPECT_TRUE(sawModal);
    EXPECT_FALSE(d.form.Visible());
    EXPECT_FALSE(d.form.Widget()->isVisible());
    EXPECT_FALSE(d.form.Modal());
}

TEST_F(ModalTest, ClosingGivesCancel) {
    {
        Dialog d;
        Application->AnswerNextModal([](TForm& f) { f.Close(); });
        EXPECT_EQ(d.form.ShowModal(), mrCancel);
    }
    {
        Dialog d;  // the title bar's close box
        Application->AnswerNextModal([](TForm& f) { f.Widget()->close(); });
        EXPECT_EQ(d.form.ShowModal(), mrCancel);
    }
}

TEST_F(ModalTest, DialogKeysPressTheDefaultAndCancelButtons) {
    struct Case {
        const char* what;
        WORD key;
        const char* control;  // where the key is pressed
        TModalResult expected;
    };
    const Case cases[] = {
        {"Enter in an edit presses the default button", VK_RETURN, "Edit", mrOk},
        {"Escape presses the cancel button", VK_ESCAPE, "Edit", mrCancel},
        {"Enter on a focused button presses that button", VK_RETURN, "Other", mrAll},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh dialog for each case, so no result or focus carries over from the one before.
        Dialog d;
        Application->AnswerNextModal([&](TForm& f) {
            auto* target = dynamic_cast<TWinControl*>(f.FindComponent(c.control));
            // A failed ASSERT in a lambda leaves the lambda, not the test.
            ASSERT_NE(target, nullptr);
            SendKey(*target, c.key);
        });
        EXPECT_EQ(d.form.ShowModal(), c.expected);
    }
}

TEST_F(ModalTest, EnterInAMemoStaysInTheMemo) {
    Dialog d;
    Application->AnswerNextModal([&](TForm& f) {
        SendText(*d.memo, "a");
        SendKey(*d.memo, VK_RETURN);
        SendText(*d.memo, "b");
        // Still mrNone after Enter: the memo kept the key and the default button was not pressed.
        // The Escape that follows goes to the edit and ends the loop.
        EXPECT_EQ(f.ModalResult(), mrNone);
        SendKey(*d.edit, VK_ESCAPE);
    });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    // Two lines, "a" and "b", show that Enter broke the line.
    EXPECT_EQ(d.memo->Lines().Count(), 2);
}

TEST_F(ModalTest, CloseQueryCanRefuseAndTimersKeepTicking) {
    Dialog d;
    int queries = 0;
    // Refuses the first two requests and allows the third: queries goes 1, 2, 3 and canClose
    // false, false, true.
    d.form.OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++queries >= 3; };
    // Starts at a value other than the expected caHide, so the last check also proves that OnClose
    // ran.
    TCloseAction seen = caNone;
    d.form.OnClose = [&](TObject*, TCloseAction& action) { seen = action; };
    auto* timer = new TTimer(&d.form);
    timer->SetInterval(1);
    timer->OnTimer = [&](TObject*) { d.form.Close(); };
    // The empty answer sets no result, so the loop goes on until the timer's third Close is
    // allowed.
    Application->AnswerNextModal([](TForm&) {});
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    EXPECT_EQ(queries, 3);
    EXPECT_EQ(seen, caHide);
}

TEST_F(ModalTest, ProcessMessagesCanBeReentered) {
    Dialog d;
    auto* outer = new TTimer(&d.form);
    auto* inner = new TTimer(&d.form);
    outer->SetInterval(1);
    inner->SetInterval(1);
    inner->SetEnabled(false);
    int innerTicks = 0;
    inner->OnTimer = [&](TObject*) { ++innerTicks; };
    outer->OnTimer = [&](TObject*) {
        // Switched off before pumping messages, or the nested ProcessMessages could enter this
        // same handler again.
        outer->SetEnabled(false);
        inner->SetEnabled(true);
        // A long job inside a handler keeps the other timers and windows alive.
        while (innerTicks < 3) Application->ProcessMessages();
        // Reached once the nested pumping has seen three inner ticks; the modal loop can then end.
        d.form.SetModalResult(mrOk);
    };
    Application->AnswerNextModal([](TForm&) {});
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_GE(innerTicks, 3);
}

// Created suspended, so the test decides when it runs. The destructor waits for a thread that was
// started and skips the wait for one still suspended.
class SyncThread : public TThread {
  public:
    SyncThread() : TThread(true) {}
    ~SyncThread() override {
        Terminate();
        if (!Suspended()) WaitFor();
    }
    // Atomic because one thread writes these flags while another may be reading them.
    std::atomic<bool> ranOnMainThread{false};
    std::atomic<bool> done{false};

  protected:
    void Execute() override {
        // The lambda compares the thread it runs on with the application's own; done is set after
        // Synchronize has returned.
        Synchronize([this] { ranOnMainThread = QThread::currentThread() == qApp->thread(); });
        done = true;
    }
};

TEST_F(ModalTest, SynchronizeRunsOnTheInterfaceThreadDuringAModalLoop) {
    Dialog d;
    SyncThread thread;
    auto* poll = new TTimer(&d.form);
    poll->SetInterval(1);
    poll->OnTimer = [&](TObject*) {
        if (thread.done) d.form.SetModalResult(mrOk);
    };
    // Started from the answer, so the modal loop is already running when the thread asks for its
    // synchronised call.
    Application->AnswerNextModal([&](TForm&) { thread.Start(); });
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    // done is set before Execute returns, so the thread may still be finishing when the dialog
    // closes.
    thread.WaitFor();
    EXPECT_TRUE(thread.ranOnMainThread);
}

TEST_F(ModalTest, ErrorBoxShowsTheMessageWithAFullStop) {
    Application->OnException = nullptr;  // the real error box
    Application->SetTitle("Vidrune");
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetName("Go");
    button->SetParent(&form);
    button->OnClick = [](TObject*) { throw Exception("Could not open the file"); };
    std::string shownText, shownCaption;
    Application->AnswerNextModal([&](TForm& box) {
        auto* label = dynamic_cast<TLabel*>(box.FindComponent("Message"));
        ASSERT_NE(label, nullptr);
        shownText = label->Caption();
        shownCaption = box.Caption();
        EXPECT_TRUE(ClickComponent(box, "OK"));
    });
    // The click still reports success although its handler throws: the exception is caught on the
    // way and shown as a box, which the queued answer closes.
    ASSERT_TRUE(ClickComponent(form, "Go"));
    EXPECT_EQ(shownText, "Could not open the file.");
    EXPECT_EQ(shownCaption, "Vidrune");
    EXPECT_EQ(beeps, (std::vector<uint32_t>{MB_ICONHAND}));
}

TEST_F(ModalTest, UnattendedRunsNeverWaitForAnAnswer) {
    Application->SetUnattended(true);
    // The fixture makes an unanswered ShowModal throw; that is turned off here to see what
    // unattended mode does by itself.
    Application->SetFailUnansweredModal(false);
    Dialog d;
    bool shown = false;
    d.form.OnShow = [&](TObject*) { shown = true; };
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    // The form is not even shown: ShowModal returns mrCancel without firing OnShow.
    EXPECT_FALSE(shown);
    // The error box prints instead of showing.
    Application->OnException = nullptr;
    Application->SetTitle("Vidrune");
    testing::internal::CaptureStderr();
    try {
        throw Exception("disk full");
    } catch (...) {
        // Called inside the catch block, while the exception is still the current one.
        Application->HandleException(nullptr);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Vidrune: disk full.\n");
    EXPECT_TRUE(beeps.empty());
    Application->SetUnattended(false);
}

TEST_F(ModalTest, MisuseIsRefused) {
    Dialog d;
    d.form.Show();
    EXPECT_THROW(d.form.ShowModal(), EInvalidOperation);
    // Hidden again so that the next refusal cannot come from the form being visible.
    d.form.Hide();
    // No answer queued: the fixture turns waiting forever into an error.
    EXPECT_THROW(d.form.ShowModal(), EInvalidOperation);
}

}  // namespace
