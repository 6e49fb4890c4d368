// A form that keeps a window placement: the main window saves it on closing and restores it
// before its first show.
#pragma once

#include "platform/forms/Forms.h"

class TPlForm : public TForm {
  public:
    explicit TPlForm(TComponent* owner) : TForm(owner) {}

    // The current placement once the form has been shown (or when none is pending); before the
    // first show, the placement stored by SetPlacement.
    void GetPlacement(WINDOWPLACEMENT& placement);
    // Stores the placement; it takes effect at the first show, or at once after it.
    void SetPlacement(const WINDOWPLACEMENT& placement);
    void DoShow() override;

  private:
    bool placementPending_ = false;
    bool shown_ = false;
    WINDOWPLACEMENT placement_{};
};
