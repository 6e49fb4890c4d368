/*
 * Turns Enter and Escape in a control into clicks on two dialog buttons; a key whose button is
 * null is left unhandled.
 */
#include "encoder/controls/DialogKeys.h"

#include "platform/forms/StdCtrls.h"

bool DialogEditKey(WORD& key, TButton* ok, TButton* cancel) {
    TButton* button = key == VK_RETURN ? ok : key == VK_ESCAPE ? cancel : nullptr;
    if (!button) return false;
    key = 0;
    button->Click();
    return true;
}

void BindDialogEditKeys(TWinControl& control, TButton* ok, TButton* cancel) {
    control.OnKeyDown = [ok, cancel](TObject*, WORD& key, TShiftState) {
        DialogEditKey(key, ok, cancel);
    };
}
