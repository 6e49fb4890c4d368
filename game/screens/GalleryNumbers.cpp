#include "game/screens/GalleryNumbers.h"

#include <cstdio>
#include <cstring>

#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

constexpr size_t kGroupChars = 9;
constexpr unsigned long kAppearMs = 200;
constexpr unsigned kPlaceFlags = 0x10002;

}  // namespace

std::vector<GalleryPoint> ParsePositions(const char* text) {
    std::vector<GalleryPoint> points;
    if (!text) return points;
    const size_t length = std::strlen(text);
    for (size_t at = 0; at + kGroupChars <= length; at += kGroupChars) {
        char group[kGroupChars + 1];
        std::memcpy(group, text + at, kGroupChars);
        group[kGroupChars] = '\0';
        GalleryPoint p;
        if (std::sscanf(group, "{%03d,%03d}", &p.x, &p.y) != 2) break;
        points.push_back(p);
    }
    return points;
}

void DrawNumber(CGMan& manager, const std::string& folder, const char* digitFormat,
                const std::vector<GalleryPoint>& positions, unsigned value, void** handles, int count,
                unsigned long priority) {
    if (!digitFormat) return;
    for (int i = 0; i < count && i < static_cast<int>(positions.size()); ++i) {
        if (handles[i]) manager.CloseGObj(handles[i]);
        handles[i] = nullptr;
        const auto name = FormatTableName(digitFormat, {static_cast<int>(value % 10)});
        if (name) handles[i] = manager.OpenGObj((folder + *name).c_str(), 0);
        if (handles[i]) {
            manager.Move(handles[i], positions[i].x, positions[i].y, kPlaceFlags);
            manager.SetPriority(handles[i], priority);
            manager.SetEffect(handles[i], GOBJ_EFFECT_FADEIN, kAppearMs, 0, 0);
        }
        value /= 10;
        if (value == 0) break;
    }
}

}  // namespace kivo::game
