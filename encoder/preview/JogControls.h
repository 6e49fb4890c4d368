// The wiring every preview window shares between its frame bar, its picture, its form keys and
// its TJogCommandProcessor.
//
// WireJogFormKeys: the form's key down, press and up go to the processor (the form previews the
// keys, so the transport keys work whichever control has the focus).
// WireJogBar: the bar's own keys go to the processor, and a click on the picture gives the bar
// the focus (when it can take it).
// WireJogBarStepping: the bar moving sets the processor's position unless `showing` says the
// window is itself moving the bar to the frame shown; the wheel over the picture focuses the bar,
// and the wheel over the bar steps one frame (down is the next frame).
//
// The processor, bar and picture belong to the form and live as long as it; the handlers keep
// plain pointers to them. Each call replaces the events it names.
#pragma once

#include <functional>

#include "encoder/preview/JogCommandProcessor.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"

void WireJogFormKeys(TForm* form, TJogCommandProcessor* jog);
void WireJogBar(TWinControl* bar, TControl* picture, TJogCommandProcessor* jog);

// Both the scroll bar and the track bar have an OnChange and a Position of their own.
template <class TFrameBar>
void WireJogBarStepping(TFrameBar* bar, TControl* picture, TJogCommandProcessor* jog,
                        std::function<bool()> showing) {
    bar->OnChange = [bar, jog, showing = std::move(showing)](TObject*) {
        if (!showing()) jog->SetPosition(bar->Position());
    };
    picture->OnMouseWheel = [bar](TObject*, TShiftState, int, TPoint, bool&) {
        if (bar->Enabled() && bar->CanFocus()) bar->SetFocus();
    };
    bar->OnMouseWheel = [jog](TObject*, TShiftState, int delta, TPoint, bool& handled) {
        jog->SetPosition(jog->Position() + (delta < 0 ? 1 : -1));
        handled = true;
    };
}
