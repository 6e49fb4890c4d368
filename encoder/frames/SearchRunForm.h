// What the dialogs that run a long search over the owner dialog's video share: the progress row,
// the Start and Cancel buttons, the busy flag with its abort question (closing while busy asks
// it first), the Enter/Escape keys of their value edit and the dialog's F1 help.
#pragma once

#include <cstdint>

#include "platform/forms/Forms.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/StdCtrls.h"

class TSearchRunForm : public TForm {
  public:
    explicit TSearchRunForm(TComponent* owner) : TForm(owner) {}

    bool FBusy = false;

    virtual void StartButtonClick() = 0;
    // Closes, after the abort question while busy.
    void CancelButtonClick();

    TLabel* ProgressTimeLabel = nullptr;
    TLabel* ProgressLabel = nullptr;
    TGauge* ProgressGauge = nullptr;
    TButton* StartButton = nullptr;
    TButton* CancelButton = nullptr;

  protected:
    // Asks "Abort now?" while busy; Yes clears busy.
    bool AskAbort();
    // The remaining-time label (timeWidth wide), the right-aligned count label from labelLeft and
    // the gauge below them, width wide from the left margin.
    void MakeProgressRow(int timeWidth, int labelLeft, int width);
    // Start (the default button) at (startLeft, top) and Cancel beside it; also the close guard.
    void MakeRunButtons(int startLeft, int top);
    // Enter and Escape in the edit press Start and Cancel; F1 anywhere in the dialog opens the
    // help page anchor of topic.
    void BindHelpKeys(TWinControl* edit, const char* anchor, int32_t topic);
};
