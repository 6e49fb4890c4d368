// Numbers drawn digit by digit on the gallery: position lists of the album table ("{x,y}" groups
// of nine characters, ones digit first) and the digit pictures placed at them.
#pragma once

#include <string>
#include <vector>

#include "engine/graphics2d/manager/CGMan.h"

namespace kivo::game {

struct GalleryPoint {
    int x = 0, y = 0;
};

// Scans nine-character groups "{%03d,%03d}" from the start of text until one fails; a null text
// gives no positions.
std::vector<GalleryPoint> ParsePositions(const char* text);

// Draws value from the ones digit up: for each digit, closes the old picture in handles, opens
// folder + digitFormat formatted with the digit (hidden), moves it to the next position and lets
// it appear over 200 ms at priority. Stops after the highest digit or when positions run out; a
// digit picture that cannot be opened leaves its handle null. handles holds count entries.
void DrawNumber(CGMan& manager, const std::string& folder, const char* digitFormat,
                const std::vector<GalleryPoint>& positions, unsigned value, void** handles, int count,
                unsigned long priority);

}  // namespace kivo::game
