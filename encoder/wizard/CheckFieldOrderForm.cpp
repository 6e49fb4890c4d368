/*
 * Runs the field-order measurement inside a modal window and keeps that window responsive. The
 * timer starts the work in the window thread, and the progress callback pumps messages so that a
 * click on Abort can arrive in the middle of it. Done joins the two sides: a confirmed abort sets
 * it, the callback reads it to stop, and the close query lets the window go once it is set.
 */
#include "encoder/wizard/CheckFieldOrderForm.h"

#include "Library/ui/DialogUtl.h"
#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/StdCtrls.h"

TJobWizard_CheckFieldOrderForm::TJobWizard_CheckFieldOrderForm(TComponent* owner) : TForm(owner) {
    SetName("JobWizard_CheckFieldOrderForm");
    SetCaption("Judging field order...");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetClientWidth(320);
    SetClientHeight(80);
    ProgressGauge = new TGauge(this);
    ProgressGauge->SetName("ProgressGauge");
    ProgressGauge->SetParent(this);
    ProgressGauge->SetBounds(12, 14, 296, 20);
    ProgressGauge->SetForeColor(0x800000);  // navy
    ProgressGauge->SetMaxValue(100);
    CancelButton = new TButton(this);
    CancelButton->SetName("CancelButton");
    CancelButton->SetParent(this);
    CancelButton->SetBounds(122, 46, 75, 25);
    CancelButton->SetCaption("Abort");
    CancelButton->SetCancel(true);
    CancelButton->OnClick = [this](TObject*) { CancelButtonClick(); };
    StartupTimer = new TTimer(this);
    StartupTimer->SetName("StartupTimer");
    StartupTimer->SetInterval(1);
    StartupTimer->OnTimer = [this](TObject*) { StartupTimerTimer(); };
    OnCloseQuery = [this](TObject*, bool& canClose) { FormCloseQuery(canClose); };
}

bool TJobWizard_CheckFieldOrderForm::ConfirmAbort() {
    return ShowMessageDlg(this, "Abort now?", "Abort", MsgDlgButtons({mbYes, mbNo}), mtWarning) ==
           mrYes;
}

void TJobWizard_CheckFieldOrderForm::StartupTimerTimer() {
    // The callback below pumps messages, so a timer left running could start a second measurement
    // inside this one.
    StartupTimer->SetEnabled(false);
    // The destructor runs on each way out, exceptions included, so Done is set and the window can
    // be closed afterwards.
    struct Finish {
        TJobWizard_CheckFieldOrderForm* form;
        ~Finish() {
            // An abort confirmed meanwhile wins over a finished measurement.
            if (form->Done) form->SetModalResult(mrCancel);
            form->Done = true;
        }
    } finish{this};
    TWaitCursor wait;
    ProgressGauge->SetMaxValue(100);
    ProgressGauge->SetProgress(0);
    TReaderFieldSource source(*Reader);
    const bool complete = DetectFieldOrder(
        source,
        [this](int position) {
            if (position >= 0) ProgressGauge->SetProgress(position);
            Application->ProcessMessages();
            // A confirmed abort has set Done during ProcessMessages; false then stops the
            // measurement.
            return !Done;
        },
        Result);
    if (!complete) return;
    TopFieldFirst = Result.TopFieldFirst;
    SetModalResult(mrOk);
}

void TJobWizard_CheckFieldOrderForm::CancelButtonClick() {
    if (!ConfirmAbort()) return;
    SetTag(1);
    // Set before Close, so that FormCloseQuery does not ask the question again.
    Done = true;
    Close();
}

void TJobWizard_CheckFieldOrderForm::FormCloseQuery(bool& canClose) {
    // Once the measurement is over Done is true, and the window closes without a question.
    if (!Done && ConfirmAbort()) Done = true;
    canClose = Done;
}
