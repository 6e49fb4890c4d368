// Position lists of the gallery's album table: nine-character groups "{x,y}" with three-digit
// fields, one after another ("{040,080}{240,080}"). The table is outside input: a group that does
// not scan ends the list, and nothing past the text's end is read.
#pragma once

#include <vector>

namespace kivo::game {

struct GalleryPoint {
    int x = 0, y = 0;
};

// Scans nine-character groups "{%03d,%03d}" from the start of text until one fails; a null text
// gives no positions.
std::vector<GalleryPoint> ParsePositions(const char* text);

}  // namespace kivo::game
