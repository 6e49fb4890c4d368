// battle_run's input scripts: one event per line, handed to the battle's own input queue
// (BattleInput) as the window's handlers would hand it, and drained once a frame.
//   FRAME key NAME                          a key pressed and released
//   FRAME ldown|lup|rdown|rup|dblclk|move X Y
//   FRAME wheel D
// NAME is a letter, a digit or one of ENTER ESCAPE SPACE HOME END PAGEUP PAGEDOWN LEFT RIGHT UP
// DOWN PAUSE F1 .. F12 COMMA PERIOD. Empty lines and lines starting with '#' are skipped. Frames
// never decrease. Events of one kind in one frame replace each other, as in the game.
#pragma once

#include <string>
#include <vector>

#include "game/screens/BattleInput.h"

namespace kivo::game {

struct ScriptEvent {
    int frame = 0;
    BattleInput::Slot slot = BattleInput::kMove;
    int key = 0;        // virtual key of a key event
    unsigned keys = 0;  // key-state word of a mouse event
    POINT point{};
    int delta = 0;
};

// Reads the script; false with "FILE:LINE: what" in `error` at the first bad line (or when the
// file cannot be read).
bool ReadBattleScript(const std::string& path, std::vector<ScriptEvent>* events,
                      std::string* error);

// Hands the event to the queue: a key goes in as its press and its release.
void QueueScriptEvent(BattleInput& input, const ScriptEvent& event);

}  // namespace kivo::game
