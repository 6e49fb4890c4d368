// What the three progress windows of the MPEG tools share: the work starts from a 1 ms timer
// that runs once when the window shows; the work processes window messages between pieces and
// stops with the silent EAbort once the user confirmed "Abort now?" (from the Abort button, the
// Escape key or closing the window); when the work ends, normally or not, the window closes and
// an error goes on to the application's error box.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/StdCtrls.h"

// Seconds still to go for `done` of `total` bytes after elapsedMs, as the windows estimate them;
// false while done or total is 0 (nothing to estimate from).
bool EstimateRemainingSeconds(uint32_t elapsedMs, int64_t done, int64_t total, int64_t& seconds);
// "Remaining M:SS", or empty text when there is no estimate.
std::string RemainingTimeText(uint32_t elapsedMs, int64_t done, int64_t total);
// "Output size: %f MB".
std::string OutputSizeText(int64_t bytes);
// The gauge position for done of total on a gauge of maxValue; 0 when total is 0.
int GaugePosition(int64_t done, int64_t total, int maxValue);
// The absolute difference of two 32-bit millisecond ticks.
uint32_t TickDistance(uint32_t from, uint32_t to);

class TMPEGToolProgressFormBase : public TForm {
  public:
    explicit TMPEGToolProgressFormBase(TComponent* owner);

    // The window may close, and the work stops at its next check.
    bool Closing = false;
    // The user confirmed the abort; callers read it after the window closed.
    bool Aborted = false;

    TButton* AbortButton = nullptr;
    TTimer* StartupTimer = nullptr;

    void StartupTimerTimer(TObject* sender);
    void AbortButtonClick(TObject* sender);
    void FormCloseQuery(TObject* sender, bool& canClose);
    void DoShow() override;

  protected:
    // The window's work; runs once, inside the timer event.
    virtual void Work() = 0;
    // Processes the window messages, then raises EAbort when Closing is set.
    void ProcessAndCheck();
    // Lays out the Abort button centred at top, and the window's client size and caption.
    void SetUpWindow(int clientWidth, int clientHeight, int buttonTop);
    TLabel* MakeLabel(const char* name, int left, int top, int width, TAlignment alignment);
    TGauge* MakeGauge(const char* name, int left, int top, int width);
    // Asks "Abort now?"; true for Yes.
    bool ConfirmAbort();

  private:
    bool started_ = false;
};
