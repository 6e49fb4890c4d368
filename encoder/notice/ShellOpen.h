// Opening an address or a file with the desktop's own program for it ("xdg-open" unless set).
//
// The target is handed to the opener as one argument of an argument vector, never through a
// shell, so nothing in a link's text can change what is run. The opener is not waited for.
#pragma once

#include <functional>
#include <string>

#include "platform/win32/Process.h"

// Starts the opener with target as its only argument; the returned process may be waited for
// or dropped (it is then reaped in the background). Not started: Running() is false and the
// last error is set.
TSpawnedProcess StartShellOpen(const std::string& target);
// The same for the windows' links; false when the opener could not be started.
bool ShellOpen(const std::string& target);

// The opener program; tests point it at a program of their own.
void SetShellOpenProgram(const std::string& program);
std::string ShellOpenProgram();
// When set, ShellOpen hands the target to this instead of starting a program (window tests).
void SetShellOpenHook(std::function<void(const std::string& target)> hook);
