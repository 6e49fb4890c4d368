/*
 * Holds back a placement given before the first show and applies it once in DoShow; from then on
 * placements go straight to the window and are read from it.
 */
#include "Library/ui/PlForm.h"

void TPlForm::GetPlacement(WINDOWPLACEMENT& placement) {
    if (shown_ || !placementPending_) GetWindowPlacement(placement_);
    placement = placement_;
}

void TPlForm::SetPlacement(const WINDOWPLACEMENT& placement) {
    placement_ = placement;
    placementPending_ = true;
    if (shown_) {
        SetWindowPlacement(placement_);
        placementPending_ = false;
    }
}

void TPlForm::DoShow() {
    TForm::DoShow();
    if (!shown_ && placementPending_) {
        SetWindowPlacement(placement_);
        placementPending_ = false;
    }
    shown_ = true;
}
