// Keyboard pointing for the HUD windows: an arrow key does not move a selection, it sends the
// mouse pointer onto a button. The pointer glides there over a few frames, a quarter of the
// remaining distance per frame, through the platform's pointer calls on the game window.
#pragma once

#include <cstdint>

#include "platform/win32/WinUser.h"
#include "platform/win32/Windows.h"

namespace kivo::game {

struct PointerGlide {
    int32_t warpX = 0, warpY = 0;  // client pixels
    uint32_t warpPending = 0;

    // Aims at a button rectangle in base coordinates: 0.65 of its width and height in from its
    // left-top corner, scaled to the client and truncated.
    void Aim(const RECT& button, float scaleX, float scaleY);
    // One frame of the glide while a target is pending: the pointer moves a quarter of the
    // remaining distance on each axis (integer part); the glide ends when both remaining
    // distances are below 5 pixels. Nothing when no target is pending.
    void Step(HWND window);
};

}  // namespace kivo::game
