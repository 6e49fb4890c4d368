// Command lines written by the Windows rules: the splitter that turns parameter text into an
// argument vector, and the escaper that puts an argument into such text so that the splitter
// gives it back unchanged. Outside programs are then started with the vector (Process.h), never
// through a shell, so no character of an argument has any meaning to a shell.
//
// Splitting rules (those of the C run-time's argument parser, applied to every argument):
// - blanks and tabs outside quotes separate arguments; runs of them count once;
// - a double quote starts or ends a quoted part, which may hold blanks and tabs;
// - inside a quoted part, two double quotes give one literal double quote;
// - 2n backslashes followed by a double quote give n backslashes, and the quote acts as above;
// - 2n+1 backslashes followed by a double quote give n backslashes and a literal double quote;
// - backslashes not followed by a double quote are literal.
// An empty quoted part ("") is an empty argument.
#pragma once

#include <string>
#include <string_view>
#include <vector>

std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The argument as one item of a command line. Text without blanks, tabs, line breaks and double
// quotes is returned unchanged unless alwaysQuote is set; anything else (and empty text) is put
// in double quotes with its quotes and the backslashes before them escaped.
std::string QuoteCommandLineArgument(std::string_view argument, bool alwaysQuote = false);

// The arguments quoted and joined by single blanks.
std::string JoinCommandLine(const std::vector<std::string>& arguments);
