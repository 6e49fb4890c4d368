// The colour dialog: the user picks a colour, starting from Color.
//
// Execute returns true when the user accepted; Color then holds the choice (an RGB TColor).
// Tests and unattended runs answer it through AnswerNextColorDialog; unattended without an
// answer it returns false and leaves Color alone.
#pragma once

#include <functional>

#include "platform/forms/Controls.h"

class TColorDialog : public TComponent {
  public:
    explicit TColorDialog(TComponent* owner) : TComponent(owner) {}
    bool Execute();

    TColor Color = clBlack;
    std::string Title;
};

// The next colour dialogs are answered by these instead of being shown, in order: each gets the
// dialog (it may set Color) and returns whether it was accepted.
void AnswerNextColorDialog(std::function<bool(TColorDialog& dialog)> answer);
