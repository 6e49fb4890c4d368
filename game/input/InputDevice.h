// The battle's keyboard and mouse holders: each creates its DirectInput device, polls it once per
// frame into an InputState and releases it on teardown. All on the game window's thread.
//
// Creation returns 1, or 0 at the first failing DirectInput call; the caller keeps the partly
// created holder and releases it as usual. A poll that finds the device lost or unacquired asks
// for it again and returns 0: that frame delivers no input (the caller clears its events). Any
// other failure of a read counts as a frame without input too.
#pragma once

#include <cstdint>

#include "game/input/DirectInput.h"

namespace kivo::game {

class InputState;

// The keyboard holder, and the base of the mouse holder.
class InputDevice {
  public:
    InputDevice() = default;
    virtual ~InputDevice() { Release(); }
    InputDevice(const InputDevice&) = delete;
    InputDevice& operator=(const InputDevice&) = delete;

    // The keyboard of dinput (not owned) for window: 256-byte state, non-exclusive and
    // foreground only, acquired (a refused Acquire is not a failure: the first poll asks again).
    int CreateKeyboard(input::IDirectInput8* dinput, HWND window);
    // Unacquires and releases the device, which must exist.
    void Unacquire();
    // Releases the device when there is one.
    void Release();

    input::IDirectInput8* Owner() const { return owner_; }
    input::IDirectInputDevice8* Device() const { return device_; }

  protected:
    input::IDirectInput8* owner_ = nullptr;
    input::IDirectInputDevice8* device_ = nullptr;
};

class Keyboard : public InputDevice {
  public:
    // Writes every key's state (128 pressed, 0 released) into state's events. 0 without reading
    // when state has fewer than 255 events, and when the device was lost; else 1.
    int Poll(InputState& state);
};

class Mouse : public InputDevice {
  public:
    Mouse() = default;
    // Closes the notification event, so no handle outlives the holder.
    ~Mouse() override;

    // The mouse of dinput (not owned) for window: DIMOUSESTATE2, non-exclusive and foreground,
    // an auto-reset notification event, a buffer of 16 entries, acquired. The event stays
    // stored when a later step fails.
    int CreateMouse(input::IDirectInput8* dinput, HWND window);
    // Writes the motion of the frame and the held buttons into state: codes 0/1 for X
    // right/left, 2/3 for Y down/up, 4/5 for the wheel forward/back (each the size of the
    // movement; nothing for no movement), 6-13 the eight buttons (128). 0 when the device was
    // lost or the read failed, else 1.
    int Poll(InputState& state);

    HANDLE Event() const { return event_; }

  private:
    HANDLE event_ = nullptr;
    uint32_t reserved_[8] = {};
};

}  // namespace kivo::game
