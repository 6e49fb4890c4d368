/*
 * Forwards form and bar events to the processor, passing each key by reference so that a key the
 * processor sets to 0 is consumed.
 */
#include "encoder/preview/JogControls.h"

void WireJogFormKeys(TForm* form, TJogCommandProcessor* jog) {
    form->OnKeyDown = [jog](TObject* s, WORD& key, TShiftState shift) { jog->FormKeyDown(s, key, shift); };
    form->OnKeyPress = [jog](TObject* s, char16_t& key) { jog->FormKeyPress(s, key); };
    form->OnKeyUp = [jog](TObject* s, WORD& key, TShiftState shift) { jog->FormKeyUp(s, key, shift); };
}

void WireJogBar(TWinControl* bar, TControl* picture, TJogCommandProcessor* jog) {
    bar->OnKeyDown = [jog](TObject* s, WORD& key, TShiftState shift) {
        jog->ScrollBarKeyDown(s, key, shift);
    };
    picture->OnClick = [bar](TObject*) {
        // The bar starts disabled, so a click before it is enabled leaves the focus alone.
        if (bar->Enabled() && bar->CanFocus()) bar->SetFocus();
    };
}
