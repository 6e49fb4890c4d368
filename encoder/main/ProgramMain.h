// The program's entry: the comment box, the MPEG tools window alone, or the main window, chosen
// from the command line (options after "-" or "/", any case): "comment", "mpegtool", "encode",
// "batch", "close"; the first plain argument is the file.
#pragma once

#include <string>

// Runs the program and returns the process exit code.
int ProgramMain();
// The application's title and hint time, before any window is made.
void PrepareProgramApplication();
// Handles "comment" and "mpegtool"; true when one of them ran. A comment box for a file that is
// not MPEG sets *exitCode to 1.
bool RunCommandLineMode(int* exitCode = nullptr);
// What the program prints on standard error, and exit code 2, when it runs without a display
// and a window would wait for a user: no "close" (and not "comment"), or "mpegtool".
std::string ProgramUsageText();
// The comment text of an MPEG file's first video stream, a rule and one description line per
// stream kind present (lines separated by "\r"); raises when the file cannot be read.
std::string ReadMPEGFileComment(const std::string& fileName);
// The product version written into every video stream ("encoded by Vidrune (ver. %s)").
std::string GetProductVersion();
// The platform's message box: without a display it prints "caption: text" (line breaks as
// "\n"), information on standard output, anything else on standard error.
void ProgramMessageBox(const std::string& text, const std::string& caption, bool information);
