// Return and Escape in a dialog's edit fields: Return presses the dialog's OK button and Escape
// its Cancel button, and the key goes no further. Other keys are left alone.
#pragma once

#include "platform/forms/StdCtrls.h"

// Handles one key for the pair of buttons; key becomes 0 when it was taken.
void HandleDialogEditKey(WORD& key, TButton& ok, TButton& cancel);
// Sets control's OnKeyDown to HandleDialogEditKey. The buttons must outlive the control's events.
void BindDialogEditKeys(TWinControl& control, TButton* ok, TButton* cancel);
