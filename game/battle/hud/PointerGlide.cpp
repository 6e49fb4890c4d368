/*
 * Moves the system pointer towards the target that Aim stores, one step for each call of Step,
 * until it is near enough on both axes.
 */
#include "game/battle/hud/PointerGlide.h"

#include <cstdlib>

namespace kivo::game {

void PointerGlide::Aim(const RECT& button, float scaleX, float scaleY) {
    const float width = static_cast<float>(button.right - button.left);
    const float height = static_cast<float>(button.bottom - button.top);
    warpX = static_cast<int32_t>((static_cast<float>(button.left) + width * 0.65f) * scaleX);
    warpY = static_cast<int32_t>((static_cast<float>(button.top) + height * 0.65f) * scaleY);
    warpPending = 1;
}

void PointerGlide::Step(HWND window) {
    if (warpPending == 0) return;
    POINT p{0, 0};
    GetCursorPos(&p);
    // The target is in client pixels but the system reports screen pixels, so the step is worked
    // out in client space and converted back.
    ScreenToClient(window, &p);
    // Integer division truncates towards zero: the last pixels are left to the stop test.
    p.x += (warpX - p.x) / 4;
    p.y += (warpY - p.y) / 4;
    // Tested after the move: 6 pixels away the step is 1 and leaves 5, so the glide goes on; the
    // next step leaves 4 and ends it.
    if (std::abs(warpX - p.x) < 5 && std::abs(warpY - p.y) < 5) warpPending = 0;
    ClientToScreen(window, &p);
    SetCursorPos(p.x, p.y);
}

}  // namespace kivo::game
