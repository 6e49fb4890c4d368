/*
 * Turns a number into placed digit pictures, from the ones digit up, with one handle and one
 * position per digit.
 */
#include "game/screens/GalleryNumbers.h"

#include "game/screens/TableName.h"

namespace kivo::game {

namespace {

constexpr unsigned long kAppearMs = 200;

}  // namespace

void DrawNumber(CGMan& manager, const std::string& folder, const char* digitFormat,
                const std::vector<GalleryPoint>& positions, unsigned value, void** handles, int count,
                unsigned long priority) {
    if (!digitFormat) return;
    for (int i = 0; i < count && i < static_cast<int>(positions.size()); ++i) {
        if (handles[i]) manager.CloseGObj(handles[i]);
        // Cleared before the open, so that a digit that fails to format or load leaves null and
        // not a closed handle.
        handles[i] = nullptr;
        const auto name = FormatTableName(digitFormat, {static_cast<int>(value % 10)});
        if (name) handles[i] = manager.OpenGObj((folder + *name).c_str(), 0);
        if (handles[i]) {
            manager.Move(handles[i], positions[i].x, positions[i].y, kPlaceFlags);
            manager.SetPriority(handles[i], priority);
            manager.SetEffect(handles[i], GOBJ_EFFECT_FADEIN, kAppearMs, 0, 0);
        }
        value /= 10;
        // Tested after the division, so 0 still draws one digit; 305 draws 5, 0 and 3, then stops.
        if (value == 0) break;
    }
}

}  // namespace kivo::game
