/*
 * Shows a modal countdown driven by a timer. Each tick advances the gauge, whose position is the
 * only record of elapsed time, and rewrites the remaining seconds. A full gauge ends the form with
 * mrOk, while keys and mouse presses are all routed through the Cancel button so that they share
 * its mrCancel result.
 */
#include "encoder/dialogs/ShutdownWarning.h"

#include "Library/ui/DialogUtl.h"
#include "encoder/dialogs/DialogsLocal.h"
#include "platform/vcl/SysUtils.h"

using namespace dialogs_local;

namespace {

// 60 steps of 500 ms: half a minute.
constexpr int kSteps = 60;
constexpr uint32_t kIntervalMs = 500;

}  // namespace

TShutdownWarningForm::TShutdownWarningForm(TComponent* owner) : TForm(owner) {
    SetName("ShutdownWarningForm");
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetCaption("Shut down the computer...");
    SetClientWidth(300);
    SetClientHeight(96);
    // Lets the form see keys before the focused control does, which KeyPress below depends on.
    SetKeyPreview(true);
    Gauge = MakeControl<TGauge>(this, this, "Gauge", 16, 16, 268, 24);
    Gauge->SetForeColor(clGreen);
    Gauge->SetShowText(false);
    Gauge->SetMaxValue(kSteps);
    Gauge->SetProgress(0);
    Label1 = MakeControl<TLabel>(this, this, "Label1", 16, 20, 268, 16);
    Label1->SetAutoSize(false);
    // Set again now that automatic sizing is off, so the label spans the bar and its text is
    // centred on it.
    Label1->SetBounds(16, 20, 268, 16);
    Label1->SetAlignment(taCenter);
    Label1->SetTransparent(true);
    Label1->SetCaption("");
    CancelButton = MakeButton(this, this, "CancelButton", "Cancel", 112, 56);
    CancelButton->SetCancel(true);
    CancelButton->SetModalResult(mrCancel);
    // A press anywhere on the warning cancels, the bar and its text included.
    const TMouseEvent cancel = [this](TObject*, TMouseButton, TShiftState, int, int) {
        CancelButton->Click();
    };
    OnMouseDown = cancel;
    Gauge->OnMouseDown = cancel;
    Label1->OnMouseDown = cancel;
    Timer = new TTimer(this);
    Timer->SetName("Timer");
    Timer->SetInterval(kIntervalMs);
    Timer->OnTimer = [this](TObject*) { TimerTimer(); };
}

void TShutdownWarningForm::TimerTimer() {
    // Tested before advancing, so the full bar stays visible for one interval: 60 ticks fill it
    // and the 61st ends the countdown.
    if (Gauge->Progress() == Gauge->MaxValue()) {
        SetModalResult(mrOk);
        return;
    }
    Gauge->AddProgress(1);
    // Whole seconds, rounded down: after the first tick 59 * 500 / 1000 gives 29, and after the
    // last step 0. The multiplication comes before the division to keep the half seconds.
    const int remaining = (Gauge->MaxValue() - Gauge->Progress()) * int(Timer->Interval()) / 1000;
    Label1->SetCaption(Format("Remaining %d sec", {remaining}));
    // Past 55 % the text lies on the green part of the bar.
    if (Gauge->Progress() * 100 > Gauge->MaxValue() * 55) Label1->Font().SetColor(clWhite);
}

void TShutdownWarningForm::KeyPress(char16_t& key) {
    TForm::KeyPress(key);
    // Consumes the key so that it does not also act on the focused control.
    key = 0;
    CancelButton->Click();
}

bool ShowShutdownWarning(bool enabled) {
    if (!enabled) return false;
    TShutdownWarningForm form(nullptr);
    // Any result other than mrOk counts as a refusal.
    return ShowModalOver(nullptr, form) == mrOk;
}
