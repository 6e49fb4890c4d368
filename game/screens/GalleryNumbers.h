// Numbers drawn digit by digit on the gallery: the digit pictures placed at the positions of an
// album-table list (ones digit first).
#pragma once

#include <string>
#include <vector>

#include "engine/graphics2d/manager/CGMan.h"
#include "game/screens/GalleryPositions.h"

namespace kivo::game {

// Move flags of a gallery picture placed at screen coordinates.
constexpr unsigned kPlaceFlags = 0x10002;

// Draws value from the ones digit up: for each digit, closes the old picture in handles, opens
// folder + digitFormat formatted with the digit (hidden), moves it to the next position and lets
// it appear over 200 ms at priority. Stops after the highest digit or when positions run out; a
// digit picture that cannot be opened leaves its handle null. handles holds count entries.
void DrawNumber(CGMan& manager, const std::string& folder, const char* digitFormat,
                const std::vector<GalleryPoint>& positions, unsigned value, void** handles, int count,
                unsigned long priority);

}  // namespace kivo::game
