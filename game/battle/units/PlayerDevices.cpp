/*
 * Merges two input devices into one 32-bit slot mask and one list of pressed codes. Create sizes
 * both event tables before making the devices. Each frame Poll refreshes the tables first, because
 * Held answers from them alone.
 */
#include "game/battle/units/PlayerDevices.h"

namespace kivo::game {

std::unique_ptr<PlayerDevices> PlayerDevices::Create(input::IDirectInput8* dinput, HWND window) {
    if (dinput == nullptr) return nullptr;
    std::unique_ptr<PlayerDevices> d(new PlayerDevices());
    d->keyboardState_.Init(InputState::kMaxCodes);
    d->mouseState_.Init(InputState::kMaxCodes);
    // A refused creation keeps the partly made holder: its polls fail and clear the events.
    (void)d->keyboard_.CreateKeyboard(dinput, window);
    (void)d->mouse_.CreateMouse(dinput, window);
    return d;
}

PlayerDevices::~PlayerDevices() {
    for (InputDevice* device : {static_cast<InputDevice*>(&keyboard_),
                                static_cast<InputDevice*>(&mouse_)}) {
        // Only a device that was made can be unacquired, while Release runs for both holders.
        if (device->Device() != nullptr) device->Unacquire();
        device->Release();
    }
    keyboardState_.FreeBuffers();
    keyboardState_.ReleaseBuffers();
    mouseState_.FreeBuffers();
    mouseState_.ReleaseBuffers();
}

bool PlayerDevices::Held(uint32_t code) const {
    // Code 0 stands for a slot without a key; it would otherwise read keyboard event 0.
    if (code == 0) return false;
    const InputState& state = code < kSecondDevice ? keyboardState_ : mouseState_;
    // Code 30 is keyboard event 30 and 1001 is mouse event 1. The size check below covers a table
    // shorter than the event number.
    const uint32_t event = (code < kSecondDevice ? code : code - kSecondDevice) % kEventsPerDevice;
    const std::vector<InputEvent>& events = state.Events();
    return event < events.size() && events[event].held != 0;
}

uint32_t PlayerDevices::Poll(const std::array<uint32_t, 32>& keyTable,
                             std::vector<uint32_t>* pressed) {
    // A device that was never made cannot be read: its frame has no input.
    const bool keys = keyboard_.Device() != nullptr && keyboard_.Poll(keyboardState_) != 0;
    if (keys) keyboardState_.PollMouseAxes();
    else keyboardState_.ClearEvents();
    const bool mouse = mouse_.Device() != nullptr && mouse_.Poll(mouseState_) != 0;
    if (mouse) mouseState_.PollMouseAxes();
    else mouseState_.ClearEvents();

    uint32_t down = 0;
    for (uint32_t slot = 0; slot < keyTable.size(); ++slot) {
        if (Held(keyTable[slot])) down |= 1u << slot;
    }
    if (pressed != nullptr) {
        // Codes are appended, so the caller clears its list first.
        for (uint32_t event : keyboardState_.Pressed()) pressed->push_back(event);
        for (uint32_t event : mouseState_.Pressed()) pressed->push_back(kSecondDevice + event);
    }
    // The next step allocates the lists again.
    std::vector<uint32_t>().swap(keyboardState_.Pressed());
    // Swapping with a temporary gives the memory back, which clear() would not; it must follow the
    // copying above.
    std::vector<uint32_t>().swap(mouseState_.Pressed());
    return down;
}

}  // namespace kivo::game
