/*
 * Supplies the time, size and gauge arithmetic of a progress display, and the base window that
 * runs a derived Work inside a timer event. Work blocks the modal loop, so ProcessAndCheck pumps
 * messages from within it, and the button and close handlers run nested there. They report back
 * through Closing and Aborted, and ProcessAndCheck turns Closing into the exception that unwinds
 * Work.
 */
#include "encoder/mpegtool/MPEGToolProgressForm.h"

#include <cmath>
#include <cstdlib>

#include "Library/mpegtool/MPEGTool_CutTexts.h"
#include "Library/ui/DialogUtl.h"

bool EstimateRemainingSeconds(uint32_t elapsedMs, int64_t done, int64_t total, int64_t& seconds) {
    if (done <= 0 || total <= 0) return false;
    constexpr double kMiB = 1048576.0;
    // Time per MiB so far, times the MiB left, rounded by the added half: 10000 ms for 5 of 20 MiB
    // gives 10 / 5 * 15 + 0.5 = 30.5, truncated to 30.
    const double estimate = (elapsedMs / 1000.0) / (static_cast<double>(done) / kMiB) *
                                (static_cast<double>(total - done) / kMiB) +
                            0.5;
    seconds = static_cast<int64_t>(std::trunc(estimate));
    // When done has run past total the estimate is negative, and it is reported as 0.
    if (seconds < 0) seconds = 0;
    return true;
}

std::string RemainingTimeText(uint32_t elapsedMs, int64_t done, int64_t total) {
    int64_t seconds = 0;
    if (!EstimateRemainingSeconds(elapsedMs, done, total, seconds)) return std::string();
    return Format(LoadResString(cut_text::SRemaining), {seconds / 60, seconds % 60});
}

std::string OutputSizeText(int64_t bytes) {
    return Format(LoadResString(cut_text::SOutputSize),
                  {static_cast<double>(bytes) / 1024.0 / 1024.0});
}

int GaugePosition(int64_t done, int64_t total, int maxValue) {
    if (total <= 0) return 0;
    // Truncation holds the gauge below its end until done reaches total: 1 of 3 on a gauge of 1000
    // gives 333.
    return static_cast<int>(
        std::trunc(static_cast<double>(done) / static_cast<double>(total) * maxValue));
}

uint32_t TickDistance(uint32_t from, uint32_t to) {
    // Widened to 64 bits so that the difference can be negative: from 500 to 200 gives -300,
    // returned as 300. In 32-bit unsigned arithmetic it would wrap.
    const int64_t d = static_cast<int64_t>(to) - static_cast<int64_t>(from);
    return static_cast<uint32_t>(d < 0 ? -d : d);
}

TMPEGToolProgressFormBase::TMPEGToolProgressFormBase(TComponent* owner) : TForm(owner) {
    SetBorderStyle(bsDialog);
    SetPosition(poOwnerFormCenter);
    AbortButton = new TButton(this);
    AbortButton->SetName("AbortButton");
    AbortButton->SetParent(this);
    AbortButton->SetCaption("Abort");
    AbortButton->SetCancel(true);  // Escape presses it
    AbortButton->OnClick = [this](TObject* sender) { AbortButtonClick(sender); };
    StartupTimer = new TTimer(this);
    StartupTimer->SetName("StartupTimer");
    StartupTimer->SetEnabled(false);
    StartupTimer->SetInterval(1);
    StartupTimer->OnTimer = [this](TObject* sender) { StartupTimerTimer(sender); };
    OnCloseQuery = [this](TObject* sender, bool& canClose) { FormCloseQuery(sender, canClose); };
}

void TMPEGToolProgressFormBase::SetUpWindow(int clientWidth, int clientHeight, int buttonTop) {
    SetClientWidth(clientWidth);
    SetClientHeight(clientHeight);
    AbortButton->SetBounds((clientWidth - 81) / 2, buttonTop, 81, 25);
}

TLabel* TMPEGToolProgressFormBase::MakeLabel(const char* name, int left, int top, int width,
                                             TAlignment alignment) {
    auto* label = new TLabel(this);
    label->SetName(name);
    label->SetParent(this);
    label->SetAutoSize(false);
    label->SetBounds(left, top, width, 16);
    label->SetAlignment(alignment);
    label->SetCaption("");
    return label;
}

TGauge* TMPEGToolProgressFormBase::MakeGauge(const char* name, int left, int top, int width) {
    auto* gauge = new TGauge(this);
    gauge->SetName(name);
    gauge->SetParent(this);
    gauge->SetBounds(left, top, width, 20);
    gauge->SetMaxValue(1000);
    gauge->SetForeColor(clNavy);
    gauge->SetBackColor(clBtnFace);
    return gauge;
}

void TMPEGToolProgressFormBase::DoShow() {
    TForm::DoShow();
    // The work starts once the window is on the screen, and never a second time.
    if (!started_) StartupTimer->SetEnabled(true);
}

void TMPEGToolProgressFormBase::StartupTimerTimer(TObject*) {
    // Switched off before Work starts, because Work pumps messages and a live timer would fire
    // again in the middle of it.
    StartupTimer->SetEnabled(false);
    if (started_) return;
    started_ = true;
    try {
        Work();
    } catch (...) {
        // Set before Close so that FormCloseQuery lets the window go without asking the user.
        Closing = true;
        Close();
        throw;  // to the application's error box; EAbort shows nothing
    }
    Closing = true;
    Close();
}

bool TMPEGToolProgressFormBase::ConfirmAbort() {
    return ShowMessageDlg(this, LoadResString(cut_text::SAbortNow),
                          LoadResString(cut_text::SAbortCaption), MsgDlgButtons({mbYes, mbNo}),
                          mtConfirmation) == mrYes;
}

void TMPEGToolProgressFormBase::FormCloseQuery(TObject*, bool& canClose) {
    if (Closing) {
        canClose = true;
        return;
    }
    canClose = ConfirmAbort();
    if (canClose) {
        Closing = true;
        Aborted = true;
    }
}

void TMPEGToolProgressFormBase::AbortButtonClick(TObject*) {
    if (Closing) return;
    if (!ConfirmAbort()) return;
    // Both flags must be set before Close, otherwise FormCloseQuery would ask the same question a
    // second time.
    Closing = true;
    Aborted = true;
    Close();
}

void TMPEGToolProgressFormBase::ProcessAndCheck() {
    Application->ProcessMessages();
    // A close asked for while the work runs (the window's close box) only marks the modal
    // loop, which is blocked under the work: ask the question here.
    if (!Closing && ModalResult() != mrNone) {
        bool canClose = true;
        FormCloseQuery(this, canClose);
        // The user chose to go on. Clearing the result keeps the modal loop from ending later and
        // keeps the next check from asking again.
        if (!canClose) SetModalResult(mrNone);
    }
    // This also catches an abort confirmed through the button while the messages were being
    // processed. The exception leaves Work and reaches the catch in StartupTimerTimer.
    if (Closing) Abort();
}
