// The modal window "Judging field order..." that runs the field-order measurement on a video
// reader with a progress bar and an Abort button. The measurement starts from a one-shot timer
// once the window shows; it ends with mrOk and TopFieldFirst set, or with mrCancel after an
// abort the user confirmed ("Abort now?").
#pragma once

#include "encoder/wizard/FieldOrderCheck.h"
#include "platform/forms/Forms.h"

class TButton;
class TGauge;
class TTimer;
class TVideoReader;

class TJobWizard_CheckFieldOrderForm : public TForm {
  public:
    explicit TJobWizard_CheckFieldOrderForm(TComponent* owner);

    TGauge* ProgressGauge = nullptr;
    TButton* CancelButton = nullptr;
    TTimer* StartupTimer = nullptr;

    TVideoReader* Reader = nullptr;  // set before showing; not owned
    bool Done = false;
    bool TopFieldFirst = false;
    // The sums of the last measurement (for the log and tests).
    TFieldOrderResult Result;

    void StartupTimerTimer();
    void CancelButtonClick();
    void FormCloseQuery(bool& canClose);

  private:
    bool ConfirmAbort();
};
