/*
 * Supplies the common shell of the search dialogs: progress display, buttons, abort question and
 * keys. FBusy ties them together: the derived form sets it when its search starts, AskAbort clears
 * it, and the search has to notice that and stop. Cancel and the close guard both go through the
 * same question.
 */
#include "encoder/frames/SearchRunForm.h"

#include "Library/app/AppUtl.h"
#include "Library/ui/DialogUtl.h"
#include "encoder/controls/DialogKeys.h"
#include "platform/win32/Windows.h"

// Clearing the flag does not interrupt anything by itself; the search must look at it regularly,
// as the telecine dialog does in its progress report.
bool TSearchRunForm::AskAbort() {
    if (ShowMessageDlg(this, "Abort now?", "Abort", MsgDlgButtons({mbYes, mbNo}), mtConfirmation) !=
        mrYes)
        return false;
    FBusy = false;
    return true;
}

void TSearchRunForm::CancelButtonClick() {
    // After a Yes the flag is already clear, so the close guard lets Close through without asking
    // again.
    if (FBusy && !AskAbort()) return;
    Close();
}

void TSearchRunForm::MakeProgressRow(int timeWidth, int labelLeft, int width) {
    ProgressTimeLabel = MakeControl<TLabel>(this, this, "ProgressTimeLabel", 8, 8, timeWidth, 14);
    // The width makes the label end where the gauge ends: with labelLeft 200 and width 375 it is
    // 183 wide, and both end at 383.
    ProgressLabel =
        MakeControl<TLabel>(this, this, "ProgressLabel", labelLeft, 8, 8 + width - labelLeft, 14);
    ProgressLabel->SetAlignment(taRightJustify);
    ProgressGauge = MakeControl<TGauge>(this, this, "ProgressGauge", 8, 26, width, 20);
    ProgressGauge->SetForeColor(clNavy);
}

void TSearchRunForm::MakeRunButtons(int startLeft, int top) {
    StartButton = MakeControl<TButton>(this, this, "StartButton", startLeft, top, 75, 25);
    StartButton->SetCaption("Start");
    StartButton->SetDefault(true);
    StartButton->OnClick = [this](TObject*) { StartButtonClick(); };
    CancelButton = MakeControl<TButton>(this, this, "CancelButton", startLeft + 81, top, 75, 25);
    CancelButton->SetCaption("Cancel");
    CancelButton->SetCancel(true);
    CancelButton->OnClick = [this](TObject*) { CancelButtonClick(); };
    OnCloseQuery = [this](TObject*, bool& canClose) {
        // A No leaves FBusy set, and that refuses the close.
        if (FBusy) AskAbort();
        canClose = !FBusy;
    };
}

void TSearchRunForm::BindHelpKeys(TWinControl* edit, const char* anchor, int32_t topic) {
    edit->OnKeyDown = [this](TObject*, WORD& key, TShiftState) {
        DialogEditKey(key, StartButton, CancelButton);
    };
    // F1 asks for the dialog's help wherever the focus is (the buttons too), seen by the form
    // before its controls.
    SetKeyPreview(true);
    OnKeyDown = [anchor, topic](TObject*, WORD& key, TShiftState) {
        if (key != VK_F1) return;
        // Zeroing the key keeps the focused control from handling F1 as well.
        key = 0;
        ShowHtmlHelp(anchor, 0, topic);
    };
}
