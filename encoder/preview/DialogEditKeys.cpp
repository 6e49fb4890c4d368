/*
 * Turns Return and Escape into button clicks; the key is zeroed before the click, so it counts as
 * taken even if Click throws.
 */
#include "encoder/preview/DialogEditKeys.h"

void HandleDialogEditKey(WORD& key, TButton& ok, TButton& cancel) {
    if (key == VK_RETURN) {
        key = 0;
        ok.Click();
    } else if (key == VK_ESCAPE) {
        key = 0;
        cancel.Click();
    }
}

void BindDialogEditKeys(TWinControl& control, TButton* ok, TButton* cancel) {
    control.OnKeyDown = [ok, cancel](TObject*, WORD& key, TShiftState) {
        HandleDialogEditKey(key, *ok, *cancel);
    };
}
