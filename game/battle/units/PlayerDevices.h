// PlayerDevices: the keyboard and the mouse of the unit the player flies. The unit makes them when
// it is built (from the world's input object and the game window) and frees them when it goes.
// Once per frame Poll reads both devices into their event tables, turns the world's current key
// table into the held key slots (SlgWorld::playerKeysDown) and hands back the codes pressed in
// that frame for the key assignment panel.
//
// Key codes of the table: below 1000 keyboard scan codes, from 1000 on codes of the second
// device (the mouse) plus 1000; the remainder by 250 is the event number in the device's table.
// A poll that fails (a lost or unacquired device, a window without the focus) clears that
// device's events, so a key counts as held only in frames whose poll read it down.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/input/InputDevice.h"
#include "game/input/InputState.h"

namespace kivo::game {

class PlayerDevices {
  public:
    static constexpr uint32_t kSecondDevice = 1000;
    static constexpr uint32_t kEventsPerDevice = 250;

    // Both devices of dinput (not owned; the devices keep a reference) for window. Null when
    // dinput is null; a device whose creation failed stays and delivers no input.
    static std::unique_ptr<PlayerDevices> Create(input::IDirectInput8* dinput, HWND window);
    // Unacquires and releases both devices, then frees their event tables.
    ~PlayerDevices();
    PlayerDevices(const PlayerDevices&) = delete;
    PlayerDevices& operator=(const PlayerDevices&) = delete;

    // One frame: both polls, the per-frame step (or ClearEvents after a failed poll), the held
    // slots of keyTable as a bit mask (bit n: slot n's key is held), and the codes pressed in
    // this frame (keyboard first, then the mouse as 1000 + n) in *pressed when given. The
    // pressed lists of both devices are freed afterwards.
    uint32_t Poll(const std::array<uint32_t, 32>& keyTable, std::vector<uint32_t>* pressed);

    [[nodiscard]] const InputState& KeyboardState() const { return keyboardState_; }
    [[nodiscard]] const InputState& MouseState() const { return mouseState_; }

  private:
    PlayerDevices() = default;
    [[nodiscard]] bool Held(uint32_t code) const;

    Keyboard keyboard_;
    Mouse mouse_;
    InputState keyboardState_;
    InputState mouseState_;
};

}  // namespace kivo::game
