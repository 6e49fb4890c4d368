// Driving windows from tests: find and click components by name, type keys, move the mouse and
// drag between controls. The answers for modal forms and file dialogs live with Application
// (AnswerNextModal) and Dialogs.h (AnswerNextFileDialog).
#pragma once

#include <string_view>

#include "platform/forms/Controls.h"

// The component of that name owned by root or, depth first, by any component it owns.
TComponent* FindComponentDeep(const TComponent& root, std::string_view name);
// Clicks the named control as a user would: false (and no click) when it is missing, hidden
// or disabled. Buttons click through Qt, so their signal path is exercised too.
bool ClickComponent(const TComponent& root, std::string_view name);
// Presses and releases a key on the control (its focused inner widget), with the character it
// types for letters, digits, Enter, Escape, Backspace and Space.
void SendKey(TWinControl& control, WORD key, TShiftState shift = 0);
// Types text into the control, one key press per character.
void SendText(TWinControl& control, std::string_view text);
// Mouse actions at client coordinates of the control.
void SendMouseClick(TControl& control, int x, int y);
// Turns the mouse wheel over the control's centre: delta 120 per notch, positive away from the
// user (the event goes where the window system would send it, then up the parents unhandled).
void SendMouseWheel(TControl& control, int delta, TShiftState shift = 0);
// Presses the left button on source at `from`, moves in steps to `to` on target (client
// coordinates of each) and releases there, as the user's drag would.
void DragBetween(TControl& source, TPoint from, TControl& target, TPoint to);
