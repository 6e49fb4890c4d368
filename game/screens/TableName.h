// File names built from formats that the game's tables hold ("save\save%02d.dat"). A table is
// outside input, so its format is never handed to printf: only the integer conversions %d, %Nd,
// %0Nd and %x (N a width of one or two digits) and the escape %% are understood, and the format
// must hold exactly as many conversions as the caller gives numbers. Anything else (another
// conversion, a flag, a precision, too few or too many conversions) makes the format unusable,
// which callers treat like a missing table entry.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace kivo::game {

// The text of format with numbers put in order, or nothing when the format is unusable.
std::optional<std::string> FormatTableName(const char* format, std::initializer_list<int> numbers);

}  // namespace kivo::game
