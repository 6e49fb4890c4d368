// Multi-line message text split into its lines. Messages mix the line breaks "\r\n", "\r" and
// "\n"; each counts as one break.
#pragma once

#include <string>
#include <vector>

// The lines between the breaks. A text ending with a break has no empty line after it, and the
// empty text has no lines; empty lines between breaks are kept.
std::vector<std::string> SplitLines(const std::string& text);
