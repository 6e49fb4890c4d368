// Read marks: every message number (and every script entered) is a flag in the game's flag set
// once seen. The scene keeps whether the current message was read in an earlier play, because
// skip mode may only be latched, and stays latched, on text that was read before.
#pragma once

#include <cstdint>

namespace kivo::game {

struct ReadMarkOutcome {
    bool read = false;          // the answer: the text counts as read (enables the skip button)
    bool setMark = false;       // the key's flag was not set: set it now
    bool unlatchSkip = false;   // unread text reached while skip was latched: switch skip off
    bool stopSkipping = false;  // ... and the frame's skipping ends too (Ctrl is not held)
};

// Updates the scene flags for a key: alreadyRead is whether its flag was set before. keep leaves
// the current-read state as it is (a script entered or returned to); carry keeps a latched skip
// alive across a script entered from read text.
ReadMarkOutcome MarkReadFlags(uint32_t& flags, bool alreadyRead, bool keep, bool carry,
                              bool ctrlHeld);

}  // namespace kivo::game
