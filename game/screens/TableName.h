// File names built from formats that the game's tables hold ("save\save%02d.dat"). A table is
// outside input, so its format is never handed to printf: its integer conversions (d, i, o, u, x,
// X with any flags, a width and a precision of at most 260, and the lengths hh, h, l, ll, j, z,
// t) are parsed and rebuilt, and %% is a percent sign. Numbers are used in order; a format may
// use fewer than it is given. Anything else (%s, %n, a width taken from the arguments, more
// conversions than numbers) makes the format unusable, which callers treat like a missing table
// entry.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>

namespace kivo::game {

// The text of format with numbers put in order, or nothing when the format is unusable.
std::optional<std::string> FormatTableName(const char* format, std::initializer_list<int> numbers);

}  // namespace kivo::game
