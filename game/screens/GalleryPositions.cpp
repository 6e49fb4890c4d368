#include "game/screens/GalleryPositions.h"

#include <cstdio>
#include <cstring>

namespace kivo::game {

namespace {

constexpr size_t kGroupChars = 9;

}  // namespace

std::vector<GalleryPoint> ParsePositions(const char* text) {
    std::vector<GalleryPoint> points;
    if (!text) return points;
    const size_t length = std::strlen(text);
    for (size_t at = 0; at + kGroupChars <= length; at += kGroupChars) {
        // A copy of one group, so that the scan never reads into the next one.
        char group[kGroupChars + 1];
        std::memcpy(group, text + at, kGroupChars);
        group[kGroupChars] = '\0';
        GalleryPoint p;
        if (std::sscanf(group, "{%03d,%03d}", &p.x, &p.y) != 2) break;
        points.push_back(p);
    }
    return points;
}

}  // namespace kivo::game
