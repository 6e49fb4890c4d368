// The sharpen-edge dialog: what OK and Cancel write, "Default", the value limits, Enter and
// Escape in its edits, sources of one frame or none, and both dialogs opened from the filter list.
#include <gtest/gtest.h>

#include <memory>

#include "FilterDialogTestSupport.h"
#include "encoder/filters/EdgePowerForm.h"
#include "encoder/filters/NoiseReductionForm.h"
#include "encoder/filters/PreviewFilterDialogs.h"
#include "encoder/mpegsettings/FilterInfo.h"
#include "encoder/mpegsettings/MPEGConfigForm.h"
#include "platform/forms/FormsTesting.h"

namespace {

using namespace filtertest;

// Opens the sharpen-edge dialog on the job source of the base fixture, works its controls and
// checks what reaches the source's video settings. Most tests go through Run, which shows the
// dialog modally and performs the test's actions while it is open. The result and the stored
// values are checked after it has closed, because OK is what writes them. The base fixture skips
// the tests when ffmpeg is missing and makes a modal window without a prepared answer a failure.
class EdgePowerFormTest : public FilterDialogTest {
  protected:
    // Shows the dialog modally over the source; act runs inside.
    TModalResult Run(const std::function<void(TMPEGConfig_EdgePowerForm&)>& act) {
        TMPEGConfig_EdgePowerForm form(nullptr, settings_);
        form.FSource = &Source();
        // Keeps the jog processor off its timer thread, so the preview does not move on its own
        // while the test looks at it.
        form.JogCommandProcessor->UseTimerThread = false;
        // The answer has to be queued before ShowModal, which returns only after the dialog is
        // closed. Capturing act by reference is enough, as Run is still active when the answer is
        // called.
        Application->AnswerNextModal([&](TForm& shown) {
            // The cast to a reference throws if some other window is shown, so act never works on
            // the wrong form.
            act(dynamic_cast<TMPEGConfig_EdgePowerForm&>(shown));
        });
        return form.ShowModal();
    }
    TMainSettings settings_;
};

TEST_F(EdgePowerFormTest, OKWritesTheEditsAndCancelNothing) {
    struct Case {
        const char* what;
        int x, y;
        bool field;
        bool ok;
    };
    for (const Case c : {Case{"both limits", -127, 127, true, true},
                         Case{"other limits", 127, -127, false, true},
                         Case{"cancel", 55, -3, true, false}}) {
        SCOPED_TRACE(c.what);
        // Set again for every case, because an earlier OK has already written its own values here.
        Source().Video.EdgePowerX = 10;
        Source().Video.EdgePowerY = 20;
        Source().Video.EdgePowerField = false;
        const TModalResult result = Run([&](TMPEGConfig_EdgePowerForm& form) {
            EXPECT_EQ(form.EdgeXScrollBar->Position(), 10);
            EXPECT_EQ(form.EdgeYEdit->Value(), 20);
            // X is entered through its edit and Y through its scroll bar, so the two checks below
            // cover the link between the controls in both directions.
            form.EdgeXEdit->SetText(std::to_string(c.x));
            form.EdgeYScrollBar->SetPosition(c.y);
            form.EdgeFieldCheckBox->SetChecked(c.field);
            EXPECT_EQ(form.EdgeXScrollBar->Position(), c.x);
            EXPECT_EQ(form.EdgeYEdit->Value(), c.y);
            (c.ok ? form.OKButton : form.CancelButton)->Click();
        });
        EXPECT_EQ(result, c.ok ? mrOk : mrCancel);
        EXPECT_EQ(Source().Video.EdgePowerX, c.ok ? c.x : 10);
        EXPECT_EQ(Source().Video.EdgePowerY, c.ok ? c.y : 20);
        // The flag starts as false, so it can be true only after an OK with the box checked.
        EXPECT_EQ(Source().Video.EdgePowerField, c.ok && c.field);
    }
}

TEST_F(EdgePowerFormTest, DefaultZeroesTheStrengthsAndKeepsFieldBase) {
    Source().Video.EdgePowerX = -40;
    Source().Video.EdgePowerY = 90;
    Source().Video.EdgePowerField = true;
    Run([](TMPEGConfig_EdgePowerForm& form) {
        ClickComponent(form, "DefaultButton");
        EXPECT_EQ(form.EdgeXEdit->Value(), 0);
        EXPECT_EQ(form.EdgeXScrollBar->Position(), 0);
        EXPECT_EQ(form.EdgeYEdit->Value(), 0);
        EXPECT_EQ(form.EdgeYScrollBar->Position(), 0);
        // Default clears the two strengths only; the field check box keeps what the source had.
        EXPECT_TRUE(form.EdgeFieldCheckBox->Checked());
        form.OKButton->Click();
    });
    EXPECT_EQ(Source().Video.EdgePowerX, 0);
    EXPECT_EQ(Source().Video.EdgePowerY, 0);
    EXPECT_TRUE(Source().Video.EdgePowerField);
}

TEST_F(EdgePowerFormTest, EnterAndEscapeInAnEditCloseTheDialog) {
    for (const WORD key : {VK_RETURN, VK_ESCAPE}) {
        SCOPED_TRACE(key);
        Source().Video.EdgePowerX = 0;
        const TModalResult result = Run([key](TMPEGConfig_EdgePowerForm& form) {
            form.EdgeXEdit->SetText("12");
            // The key is sent to the edit and not to the form, so the test shows that an edit with
            // the focus still lets Enter and Escape close the dialog.
            form.EdgeXEdit->SetFocus();
            SendKey(*form.EdgeXEdit, key);
        });
        EXPECT_EQ(result, key == VK_RETURN ? mrOk : mrCancel);
        EXPECT_EQ(Source().Video.EdgePowerX, key == VK_RETURN ? 12 : 0);
    }
}

TEST_F(EdgePowerFormTest, WithoutAVideoTheSettingsStillSave) {
    // No file name means nothing to preview, but the strengths belong to the job and must still be
    // saved.
    Source().Video.SourceFileName.clear();
    const TModalResult result = Run([](TMPEGConfig_EdgePowerForm& form) {
        EXPECT_TRUE(form.DoubleClickLabel->Visible());
        EXPECT_FALSE(form.VideoScrollBar->Enabled());
        EXPECT_TRUE(form.ResultPicture().Empty());
        form.EdgeYEdit->SetText("-9");
        form.OKButton->Click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(Source().Video.EdgePowerY, -9);
}

TEST_F(EdgePowerFormTest, AnUnreadableSourceOpensWithoutAPicture) {
    const std::string broken = dir_.File("broken.avi");
    // Here the file exists but is no video, so opening is tried and fails. That must end in the
    // same state as no file: no reader, the label visible and OK working.
    WriteWholeFile(broken, "not a video");
    Source().Video.SourceFileName = broken;
    const TModalResult result = Run([](TMPEGConfig_EdgePowerForm& form) {
        EXPECT_EQ(form.PreviewReader(), nullptr);
        EXPECT_TRUE(form.DoubleClickLabel->Visible());
        form.EdgeXEdit->SetText("4");
        form.OKButton->Click();
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(Source().Video.EdgePowerX, 4);
}

TEST_F(EdgePowerFormTest, ASingleFrameKeepsTheBarDisabledAndIgnoresTheWheel) {
    const std::string clip = MakeClip("one.avi", 1);
    SetUpJob(clip, "");
    auto form = std::make_unique<TMPEGConfig_EdgePowerForm>(nullptr, settings_);
    form->FSource = &Source();
    form->JogCommandProcessor->UseTimerThread = false;
    // Shown without ShowModal, so the test itself can drive the open window and needs no queued
    // answer.
    form->Show();
    EXPECT_FALSE(form->VideoScrollBar->Enabled());
    // The bar counts from 0, so a single frame gives a maximum of 0 and leaves nowhere to move.
    EXPECT_EQ(form->VideoScrollBar->Max(), 0);
    // Compares the picture byte for byte with frame 0 as ffmpeg decodes it from the same clip.
    EXPECT_EQ(Rows(form->WorkPicture()), Decode(clip, 0));
    for (int turn = 0; turn < 2; ++turn) {
        // -120 is one notch of the wheel towards the user, which would otherwise step the
        // position. The second turn would show anything the first one left behind, such as focus
        // moved to the disabled bar.
        SendMouseWheel(*form->ResultVideoBox, -120);
        EXPECT_EQ(form->JogCommandProcessor->Position(), 0);
        EXPECT_NE(form->ActiveControl(), form->VideoScrollBar);
    }
}

}  // namespace


namespace {

using namespace filtertest;

using PreviewFilterDialogsTest = FilterDialogTest;

TEST_F(PreviewFilterDialogsTest, FilterListEntriesOpenTheDialogsAndSwitchTheFiltersOn) {
    TMainSettings settings;
    // The filter list finds its dialogs through this registration, so it has to come before the
    // Edit calls below.
    RegisterPreviewFilterDialogs(settings);
    TMPEGConfigForm config(nullptr, settings);
    config.FJob = &job_;
    struct Case {
        TFilterKind kind;
        bool ok;
    };
    for (const Case c : {Case{TFilterKind::EdgePower, true}, Case{TFilterKind::EdgePower, false},
                         Case{TFilterKind::NoiseReduction, true},
                         Case{TFilterKind::NoiseReduction, false}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << (c.ok ? " OK" : " Cancel"));
        TMPEGEncodeJob_Source_Video& video = Source().Video;
        // Both filters start switched off and with strength 5 in every case, so a dialog that
        // writes to the other filter's fields is noticed.
        video.EnableEdgePower = video.EnableNoiseReduction = false;
        video.EdgePowerX = video.NoiseReduction = 5;
        // One answer serves both filters and tells the dialogs apart by type; the check inside
        // each branch makes sure the entry opened its own dialog.
        Application->AnswerNextModal([&](TForm& form) {
            if (auto* edge = dynamic_cast<TMPEGConfig_EdgePowerForm*>(&form)) {
                EXPECT_EQ(c.kind, TFilterKind::EdgePower);
                edge->EdgeXEdit->SetText("77");
                (c.ok ? edge->OKButton : edge->CancelButton)->Click();
            } else if (auto* noise = dynamic_cast<TMPEGConfig_NoiseReductionForm*>(&form)) {
                EXPECT_EQ(c.kind, TFilterKind::NoiseReduction);
                noise->PowerEdit->SetText("77");
                (c.ok ? noise->OKButton : noise->CancelButton)->Click();
            } else {
                ADD_FAILURE() << "unexpected window " << form.Name();
                // Closes the unexpected window as well, since otherwise the modal call would not
                // return.
                form.SetModalResult(mrCancel);
            }
        });
        EXPECT_EQ(FilterInfoOf(c.kind).Edit(config, job_, Source()), c.ok);
        const bool edge = c.kind == TFilterKind::EdgePower;
        // The user never ticks an enable box here: an OK alone switches on the filter that was
        // edited, and a Cancel leaves both off.
        EXPECT_EQ(video.EnableEdgePower, c.ok && edge);
        EXPECT_EQ(video.EnableNoiseReduction, c.ok && !edge);
        EXPECT_EQ(video.EdgePowerX, c.ok && edge ? 77 : 5);
        EXPECT_EQ(video.NoiseReduction, c.ok && !edge ? 77 : 5);
    }
    // The registrations are global and would outlive the settings object of this test, so they are
    // replaced with empty ones before it goes out of scope.
    SetFilterDialog(TFilterKind::EdgePower, {});
    SetFilterDialog(TFilterKind::NoiseReduction, {});
}

}  // namespace
