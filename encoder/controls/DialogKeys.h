// The keys a dialog's edit and list controls share: Enter presses the dialog's OK button and
// Escape its Cancel button, so that a field that takes the keys itself still ends the dialog.
#pragma once

#include "platform/forms/Controls.h"

class TButton;

// Enter clicks ok, Escape clicks cancel; a handled key is set to 0 so that nothing else sees it.
// Other keys are left alone and false is returned.
bool DialogEditKey(WORD& key, TButton* ok, TButton* cancel);
// Sets control's OnKeyDown to DialogEditKey; the buttons must outlive the control's events.
void BindDialogEditKeys(TWinControl& control, TButton* ok, TButton* cancel);
