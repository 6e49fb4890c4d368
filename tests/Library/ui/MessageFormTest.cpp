/*
 * Exercises message boxes at two levels: forms built by CreateMessageForm and inspected directly,
 * and complete calls through ShowMessageDlg and ShowModalOver. Modal runs are driven by a callback
 * queued beforehand, which clicks or sends keys while the form is up. An answer can come back by
 * two routes, the modal result and the form's Tag, and several tests pin down which one carries
 * what. The layout tests recompute expected sizes from the form's own canvas, so they hold for
 * whatever font is in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Library/ui/DialogUtl.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/FormsTesting.h"
#include "platform/win32/Windows.h"
#include "tests/Library/ui/DialogUnitsTestUtil.h"
#include "tests/platform/forms/FormsTestSupport.h"

using uitest::DialogUnitsX;
using uitest::DialogUnitsY;

namespace {

using MessageFormTest = FormsTest;

// The result is null both when no component has that name and when it is not a button.
TButton* ButtonNamed(const TForm& form, const char* name) {
    return dynamic_cast<TButton*>(form.FindComponent(name));
}

// The control the user's keys go to in the shown form.
TWinControl& KeyTarget(TForm& form) {
    // A form without an active control receives the keys itself.
    return form.ActiveControl() ? *form.ActiveControl() : static_cast<TWinControl&>(form);
}

TEST_F(MessageFormTest, YesNoConfirmationAnswersEscapeWithNo) {
    struct Case {
        const char* what;
        WORD key;
        int32_t expected;
    };
    // Yes has the focus in both rounds, so getting mrNo from Escape shows that the Cancel flag
    // decides and not the focused button.
    for (const Case c : {Case{"Escape presses No", VK_ESCAPE, mrNo},
                         Case{"Enter presses Yes", VK_RETURN, mrYes}}) {
        SCOPED_TRACE(c.what);
        Application->AnswerNextModal([&](TForm& form) {
            EXPECT_EQ(form.Caption(), "Overwrite");
            TButton* yes = ButtonNamed(form, "Yes");
            TButton* no = ButtonNamed(form, "No");
            ASSERT_TRUE(yes && no);
            EXPECT_TRUE(yes->Default());
            EXPECT_FALSE(yes->Cancel());
            EXPECT_TRUE(no->Cancel());
            EXPECT_EQ(yes->Caption(), "&Yes");
            EXPECT_EQ(form.ActiveControl(), yes) << "the default button has the focus";
            SendKey(KeyTarget(form), c.key);
        });
        EXPECT_EQ(ShowMessageDlg(nullptr, "Replace the file?", "Overwrite",
                                 MsgDlgButtons({mbYes, mbNo}), mtConfirmation),
                  c.expected);
    }
}

TEST_F(MessageFormTest, CustomTypeTakesTheTitleAndShowsNoIcon) {
    // The dialog below is given an empty title. For mtCustom the caption then comes from the
    // application title, whereas the other types tested further down have a caption of their own.
    Application->SetTitle("Vidrune");
    Application->AnswerNextModal([](TForm& form) {
        EXPECT_EQ(form.Caption(), "Vidrune");
        EXPECT_EQ(form.FindComponent("Image"), nullptr);
        EXPECT_TRUE(ClickComponent(form, "OK"));
    });
    EXPECT_EQ(ShowMessageDlg(nullptr, "Done", "", MsgDlgButtons({mbOK}), mtCustom), mrOk);
    EXPECT_TRUE(beeps.empty());
}

TEST_F(MessageFormTest, IconCaptionAndBeepFollowTheType) {
    struct Case {
        TMsgDlgType type;
        const char* caption;
        TSystemIcon icon;
        uint32_t beep;
    };
    const Case cases[] = {
        {mtWarning, "Warning", siExclamation, MB_ICONEXCLAMATION},
        {mtError, "Error", siHand, MB_ICONHAND},
        {mtInformation, "Information", siAsterisk, MB_ICONASTERISK},
        {mtConfirmation, "Confirm", siQuestion, MB_ICONQUESTION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // The recorded beeps pile up across cases, so they are cleared before each form is built;
        // the exact comparison at the end of the loop would otherwise see the earlier ones too.
        beeps.clear();
        auto form = CreateMessageForm("Text", c.type, "", 0, 0, {StdMessageButton(mbOK, 0, false)});
        EXPECT_EQ(form->Caption(), c.caption);
        auto* image = dynamic_cast<TImage*>(form->FindComponent("Image"));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->SystemIcon(), c.icon);
        EXPECT_TRUE(beeps.empty()) << "beeps when shown, not when built";
        Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "OK")); });
        EXPECT_EQ(form->ShowModal(), mrOk);
        EXPECT_EQ(beeps, (std::vector<uint32_t>{c.beep}));
    }
}

TEST_F(MessageFormTest, CustomButtonClosesWithCancelAndItsValue) {
    auto form =
        CreateMessageForm("Which one?", mtConfirmation, "Pick", 0, 0,
                          {StdMessageButton(mbYes, 1, false), StdMessageButton(mbNo, 0, false),
                           CustomMessageButton("Later", 2, false)});
    // A custom button has no modal result of its own. Clicking it ends the loop with mrCancel and
    // leaves its value in Tag, so a caller that looks only at the modal result cannot tell it from
    // a cancelled dialog.
    TButton* custom = ButtonNamed(*form, "CustomButton2");
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->Caption(), "Later");
    EXPECT_EQ(custom->ModalResult(), mrNone);
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "CustomButton2")); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(form->Tag(), 2);

    // The same form is shown a second time: a standard button returns its own result, and Tag
    // changes from 2 to 1, so nothing is left over from the first run.
    Application->AnswerNextModal([](TForm& f) { EXPECT_TRUE(ClickComponent(f, "Yes")); });
    EXPECT_EQ(form->ShowModal(), mrYes);
    EXPECT_EQ(form->Tag(), 1);
}

TEST_F(MessageFormTest, DefaultAndCancelButtonsByRule) {
    struct Case {
        const char* what;
        std::vector<TCustomMessageDialogButton> buttons;
        const char* defaultName;
        const char* cancelName;
    };
    // A button marked as default comes first, then Yes, OK and Retry in that order. For Escape the
    // order is Cancel, No, then the first button. The second case lists OK before Yes and No
    // before Cancel, so rank and not position has to decide.
    const Case cases[] = {
        {"a single OK is both", {StdMessageButton(mbOK, 0, false)}, "OK", "OK"},
        {"Yes before OK; Cancel before No",
         {StdMessageButton(mbOK, 0, false), StdMessageButton(mbNo, 0, false),
          StdMessageButton(mbYes, 0, false), StdMessageButton(mbCancel, 0, false)},
         "Yes",
         "Cancel"},
        {"Retry when neither Yes nor OK; the first when neither Cancel nor No",
         {StdMessageButton(mbAbort, 0, false), StdMessageButton(mbRetry, 0, false),
          StdMessageButton(mbIgnore, 0, false)},
         "Retry",
         "Abort"},
        {"a button marked default wins",
         {StdMessageButton(mbYes, 0, false), StdMessageButton(mbNo, 0, true)},
         "No",
         "No"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto form = CreateMessageForm("?", mtConfirmation, "", 0, 0, c.buttons);
        ASSERT_NE(form->DefaultButton(), nullptr);
        ASSERT_NE(form->CancelButton(), nullptr);
        EXPECT_EQ(form->DefaultButton()->Name(), c.defaultName);
        EXPECT_EQ(form->CancelButton()->Name(), c.cancelName);
        // DefaultButton names a single button, so the flags are counted as well to show that no
        // second button is also marked as default.
        int defaults = 0;
        for (int i = 0; i < form->ComponentCount(); ++i)
            if (auto* b = dynamic_cast<TButton*>(form->Components(i)); b && b->Default())
                ++defaults;
        EXPECT_EQ(defaults, 1);
    }
}

TEST_F(MessageFormTest, SizesFollowDialogUnits) {
    const std::string longCaption = "A much longer caption than any standard one";
    auto form =
        CreateMessageForm("Short", mtWarning, "", 0, 0,
                          {StdMessageButton(mbYes, 0, false), StdMessageButton(mbNo, 0, false),
                           CustomMessageButton(longCaption, 5, false)});
    const TPoint ave = GetAveCharSize(form->Canvas());
    ASSERT_GT(ave.X, 0);
    TButton* yes = ButtonNamed(*form, "Yes");
    TButton* no = ButtonNamed(*form, "No");
    // The 2 in the name is the button's zero-based position in the list; its value here is 5.
    TButton* custom = ButtonNamed(*form, "CustomButton2");
    // Each caption needs its text width plus 24 pixels, before any evening out between the
    // buttons.
    const int yesText = form->Canvas().TextWidth("Yes") + 24;
    const int noText = form->Canvas().TextWidth("No") + 24;
    const int customText = form->Canvas().TextWidth(longCaption) + 24;
    // Standard captions set the minimum; the narrow buttons grow to the target and the wide
    // custom one grows by their average shortfall.
    const int minimum = std::max({DialogUnitsX(50, ave), yesText, noText});
    // The target is the average caption need, but not less than the minimum. If the captions need
    // 50, 46 and 300 and the minimum is 75, it is 396 / 3 = 132.
    const int target = std::max(minimum, (yesText + noText + customText) / 3);
    // The width expected for the custom button below only applies to a button wider than the
    // target, so the test stops here if the font makes that untrue.
    ASSERT_GT(customText, target);
    EXPECT_EQ(yes->Width(), target);
    EXPECT_EQ(no->Width(), target);
    // With the same numbers Yes lacks 82 and No lacks 86, so the custom button grows by 168 / 2 =
    // 84 to 384.
    EXPECT_EQ(custom->Width(), customText + ((target - yesText) + (target - noText)) / 2);
    EXPECT_EQ(yes->Height(), DialogUnitsY(14, ave));

    // Margins, spacing and the centred row.
    const int margin = DialogUnitsX(8, ave);
    const int gap = DialogUnitsX(4, ave);
    EXPECT_EQ(no->Left(), yes->Left() + yes->Width() + gap);
    const int row = custom->Left() + custom->Width() - yes->Left();
    EXPECT_EQ(form->ClientWidth(), row + 2 * margin) << "the buttons are wider than the text";
    EXPECT_EQ(yes->Left(), margin);
    // The row starts below the 32 pixel icon and not below the text, because a single line of text
    // is lower than the icon.
    EXPECT_EQ(yes->Top(), DialogUnitsY(8, ave) + 32 + DialogUnitsY(10, ave));
    EXPECT_EQ(form->ClientHeight(), yes->Top() + yes->Height() + DialogUnitsY(8, ave));
    auto* message = dynamic_cast<TLabel*>(form->FindComponent("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->Left(), margin + 32 + DialogUnitsX(10, ave));
}

TEST_F(MessageFormTest, LongMessagesWrapAtHalfTheScreen) {
    std::string text;
    // The text contains spaces but no line breaks, so a label taller than two lines can only come
    // from wrapping.
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    auto form =
        CreateMessageForm(text, mtInformation, "", 0, 0, {StdMessageButton(mbOK, 0, false)});
    auto* message = dynamic_cast<TLabel*>(form->FindComponent("Message"));
    ASSERT_NE(message, nullptr);
    EXPECT_LE(message->Width(), Screen->Width() / 2);
    EXPECT_GT(message->Height(), 2 * form->Canvas().TextHeight(text));
    EXPECT_GE(form->ClientWidth(), message->Left() + message->Width());
    // Centred on the screen.
    EXPECT_EQ(form->Left(), Screen->Width() / 2 - form->Width() / 2);
    // Both halves are rounded down separately. For a screen height of 768 and a form height of 201
    // this gives 384 - 100 = 284, while (768 - 201) / 2 would give 283.
    EXPECT_EQ(form->Top(), Screen->Height() / 2 - form->Height() / 2);
}

TEST_F(MessageFormTest, EmptyMessageAndNoButtons) {
    auto form = CreateMessageForm("", mtCustom, "Empty", 0, 0, {});
    EXPECT_EQ(form->DefaultButton(), nullptr);
    // With no button to click, closing the form is what ends the loop, and that counts as Cancel.
    Application->AnswerNextModal([](TForm& f) { f.Close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
}

TEST_F(MessageFormTest, AutomaticAnswerPressesTheButtonWithThatValue) {
    auto form =
        CreateMessageForm("Continue?", mtConfirmation, "", 7, 1,
                          {StdMessageButton(mbYes, 6, false), StdMessageButton(mbNo, 7, false)});
    // The arguments 7 and 1 are the value to answer with and the delay: the value is kept in the
    // timer's Tag, and the timer ticks once a second.
    auto* timer = dynamic_cast<TTimer*>(form->FindComponent("Timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->Interval(), 1000u);
    EXPECT_EQ(timer->Tag(), 7);
    Application->AnswerNextModal([timer](TForm& f) {
        // The handler is called directly, so the test does not have to wait for real one-second
        // ticks.
        timer->Timer();  // the first tick starts the delay
        EXPECT_EQ(f.ModalResult(), mrNone);
        // The unsigned difference of two tick counts stays correct even if the counter wraps to
        // zero during the wait.
        const DWORD start = GetTickCount();
        while (GetTickCount() - start <= 2) Sleep(1);
        timer->Timer();
    });
    // The button is pressed and the form then closed, so the loop ends with Cancel; callers
    // learn the answer from the tag.
    EXPECT_EQ(form->ShowModal(), mrCancel);
    EXPECT_EQ(form->Tag(), 7);
    // The timer is switched off once it has answered, and with a delay of 0, as below, it is not
    // created at all.
    EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(CreateMessageForm("x", mtCustom, "", 0, 0, {})->FindComponent("Timer"), nullptr);
}

TEST_F(MessageFormTest, UnattendedRunsTakeTheDefaultAnswer) {
    // No modal answer is queued in this test: the calls have to return by themselves, with the
    // default button's result if there is one.
    Application->SetUnattended(true);
    EXPECT_EQ(
        ShowMessageDlg(nullptr, "Overwrite?", "", MsgDlgButtons({mbYes, mbNo}), mtConfirmation),
        mrYes);
    EXPECT_EQ(ShowMessageDlg(nullptr, "Failed", "", MsgDlgButtons({mbAbort, mbIgnore}), mtError),
              mrCancel)
        << "no default button: cancelled";
    Application->SetUnattended(false);
}

TEST_F(MessageFormTest, ShowsCentredOverItsOwnerInsideTheWorkArea) {
    Screen->SetGeometryForTesting(Bounds(0, 0, 1024, 768), Bounds(0, 0, 1024, 728));
    struct Case {
        const char* what;
        TRect owner;
        bool atRightEdge;
    };
    for (const Case c : {Case{"centred", Bounds(200, 200, 400, 300), false},
                         Case{"pushed back inside", Bounds(900, 650, 400, 300), true}}) {
        SCOPED_TRACE(c.what);
        TForm owner(nullptr);
        owner.SetBounds(c.owner.Left, c.owner.Top, c.owner.Width(), c.owner.Height());
        owner.Show();
        TRect shown;
        Application->AnswerNextModal([&](TForm& f) {
            shown = f.BoundsRect();
            // ShowModalOver switches the form to poDesigned during the loop; with poScreenCenter
            // still in force, the position worked out from the owner would not be the one shown.
            EXPECT_EQ(f.Position(), poDesigned);
            EXPECT_TRUE(ClickComponent(f, "OK"));
        });
        auto form =
            CreateMessageForm("Owned", mtInformation, "", 0, 0, {StdMessageButton(mbOK, 0, false)});
        form->SetPosition(poScreenCenter);
        EXPECT_EQ(ShowModalOver(&owner, *form), mrOk);
        EXPECT_EQ(form->Position(), poScreenCenter) << "restored after the loop";
        if (c.atRightEdge) {
            // The owner's centre is (1100, 800), outside the 1024 x 728 work area, so the form
            // ends flush with both the right and the bottom edge.
            EXPECT_EQ(shown.Right, 1024);
            EXPECT_EQ(shown.Bottom, 728);
        } else {
            // Here the difference is halved as a whole: a form 181 wide gets left 200 + 219 / 2 =
            // 309.
            EXPECT_EQ(shown.Left, 200 + (400 - shown.Width()) / 2);
            EXPECT_EQ(shown.Top, 200 + (300 - shown.Height()) / 2);
        }
    }
}

TEST_F(MessageFormTest, HelpButtonAsksForTheFormsHelpContext) {
    auto form =
        CreateMessageForm("Help?", mtInformation, "", 0, 0,
                          {StdMessageButton(mbOK, 0, false), StdMessageButton(mbHelp, 0, false)});
    form->SetHelpContext(1234);
    std::vector<int32_t> asked;
    Application->OnHelp = [&](uint16_t command, int32_t context) {
        EXPECT_EQ(command, HELP_CONTEXT);
        asked.push_back(context);
    };
    Application->AnswerNextModal([](TForm& f) {
        EXPECT_TRUE(ClickComponent(f, "Help"));
        EXPECT_EQ(f.ModalResult(), mrNone) << "help leaves the form open";
        EXPECT_TRUE(ClickComponent(f, "OK"));
    });
    EXPECT_EQ(form->ShowModal(), mrOk);
    // The handler holds a reference to the local vector, so it must not stay installed after the
    // test returns.
    Application->OnHelp = nullptr;
    EXPECT_EQ(asked, (std::vector<int32_t>{1234}));
}

}  // namespace
