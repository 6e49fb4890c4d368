// Where the DirectInput devices read from: key and mouse state and the keyboard focus.
//
// The SDL source reads SDL's own state, which the window backend's event pump keeps current; its
// wheel count comes from an event watch. The key state is indexed by SDL scancode; the devices
// turn it into DirectInput scan codes (ScanCodes.h).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/WinUser.h"

namespace kivo::input {

class InputSource {
  public:
    virtual ~InputSource() = default;
    // Whether window is the one that takes keyboard input now.
    virtual bool HasFocus(HWND window) const = 0;
    // Pressed state (nonzero) per SDL scancode; *count entries. Valid until the next call.
    virtual const uint8_t* KeyState(int* count) = 0;
    // Motion and wheel notches (up positive) since the previous call, and the buttons held as an
    // SDL button mask (bit 0 left, 1 middle, 2 right, 3 and 4 the side buttons).
    virtual void ReadMouse(int* dx, int* dy, int* wheel, uint32_t* buttons) = 0;
};

std::unique_ptr<InputSource> MakeSdlInputSource();
// A source without keyboard focus, keys or motion: what a game without a display reads (its
// devices are never acquired, so every poll delivers no input).
std::unique_ptr<InputSource> MakeIdleInputSource();

}  // namespace kivo::input
