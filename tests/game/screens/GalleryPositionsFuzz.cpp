// Fuzz target: the gallery's position lists from the album table. The input up to its first zero
// byte is a list; every position comes from a whole nine-character group, so there are never more
// of them than groups, and each field was scanned from at most three characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/screens/GalleryPositions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string text = input.substr(0, input.find('\0'));
    const auto points = kivo::game::ParsePositions(text.c_str());
    if (points.size() > text.size() / 9) std::abort();
    for (const auto& p : points)
        if (p.x < -99 || p.x > 999 || p.y < -99 || p.y > 999) std::abort();
    return 0;
}
