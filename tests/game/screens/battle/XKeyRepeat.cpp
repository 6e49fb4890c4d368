// Kept apart from the game's headers: Xlib's macros clash with the window layer's names.
#include "tests/game/screens/battle/XKeyRepeat.h"

#include <X11/Xlib.h>

namespace kivo::game::testing {

bool SetXKeyRepeat(bool on) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    if (on)
        XAutoRepeatOn(display);
    else
        XAutoRepeatOff(display);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

}  // namespace kivo::game::testing
