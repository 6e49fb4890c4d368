// Key repeat of the X server that $DISPLAY names. The server repeats a held key after a delay of
// the wall clock, so a test that holds keys for some game frames turns it off.
#pragma once

namespace kivo::game::testing {

// False when the display cannot be opened.
bool SetXKeyRepeat(bool on);

}  // namespace kivo::game::testing
