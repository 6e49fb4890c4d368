// The environment report, "Environment.txt": a text of "[Section]" headings, each followed by
// "Key = value" lines, that says what the game runs on. The game itself reads one mark of it
// (the clock check's "WARNING("); the rest is for the player to send with a fault report.
#pragma once

#include <string>

#include "game/rigprobe/ClockCheck.h"

namespace kivo::rigprobe {

// The whole report: the system, processor, memory and display sections and the clock check.
[[nodiscard]] std::string EnvironmentReport(const ClockCheck& clocks);

// Writes `text` as `path`, replacing any earlier report whole (the game never reads half of
// one). False when it cannot be written.
bool WriteReport(const std::string& path, const std::string& text);

}  // namespace kivo::rigprobe
