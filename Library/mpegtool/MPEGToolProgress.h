// What a long MPEG tools run reports while it works: the progress window implements it, and a
// console or a test can stand in for the window. Progress is where a run yields: it lets the
// display update and raises the silent EAbort (Abort()) when the user stopped the run.
#pragma once

#include "platform/vcl/SysUtils.h"

class TMPEGToolProgress {
  public:
    virtual ~TMPEGToolProgress() = default;
    // Closes the current step line and opens the next one with text.
    virtual void AddStep(const AnsiString& text) = 0;
    // Replaces the text of the current step line.
    virtual void SetStepText(const AnsiString& text) = 0;
    // Between pieces of work; may raise EAbort.
    virtual void Progress() = 0;
};
