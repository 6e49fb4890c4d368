// The countdown shown before the computer is shut down after an encode or a batch run: a gauge
// that fills in 30 seconds with "Remaining %d sec" on it. It ends with OK when the time is up;
// any key, a mouse press anywhere on it, Cancel or the close box end it with Cancel.
#pragma once

#include "platform/forms/ExtCtrls.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Gauges.h"
#include "platform/forms/StdCtrls.h"

class TShutdownWarningForm : public TForm {
  public:
    explicit TShutdownWarningForm(TComponent* owner);

    TGauge* Gauge = nullptr;
    TLabel* Label1 = nullptr;
    TButton* CancelButton = nullptr;
    // Runs from creation; each tick is one step of the gauge.
    TTimer* Timer = nullptr;

    void TimerTimer();
    void KeyPress(char16_t& key) override;
};

// False at once when enabled is false; otherwise shows the countdown modally and returns whether
// it ran out (the caller then shuts down). Unattended there is nothing to show it on, and the
// answer is false: the machine never goes down without a countdown someone could cancel.
bool ShowShutdownWarning(bool enabled);
