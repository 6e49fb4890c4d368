/*
 * Creates the keyboard and mouse devices and copies their state into an InputState once per poll.
 * Creation sets the format and cooperative level before Acquire, and a failing step returns 0 with
 * device_ kept for Release. A poll that finds the device lost asks for it again and leaves the
 * reading to a later frame.
 */
#include "game/input/InputDevice.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "game/input/InputState.h"

namespace kivo::game {

using namespace input;

namespace {

constexpr DWORD kCooperation = DISCL_NONEXCLUSIVE | DISCL_FOREGROUND;
constexpr DWORD kMouseBufferSize = 16;

// The read that notices the lost focus gives DIERR_INPUTLOST, those after it DIERR_NOTACQUIRED
// until an Acquire succeeds. Both call for the same answer.
bool Lost(HRESULT r) { return r == DIERR_INPUTLOST || r == DIERR_NOTACQUIRED; }

}  // namespace

int InputDevice::CreateKeyboard(IDirectInput8* dinput, HWND window) {
    owner_ = dinput;
    if (!dinput || dinput->CreateDevice(GUID_SysKeyboard, &device_, nullptr) < 0) return 0;
    if (device_->SetDataFormat(&c_dfDIKeyboard) < 0) return 0;
    if (device_->SetCooperativeLevel(window, kCooperation) < 0) return 0;
    (void)device_->Acquire();
    return 1;
}

void InputDevice::Unacquire() {
    device_->Unacquire();
    device_->Release();
    // Cleared so that the destructor's Release does not release the device a second time.
    device_ = nullptr;
}

void InputDevice::Release() {
    if (device_) device_->Release();
    device_ = nullptr;
}

int Keyboard::Poll(InputState& state) {
    if (state.Events().size() < 255 || !device_) return 0;
    uint8_t keys[256] = {};
    const HRESULT r = device_->GetDeviceState(sizeof keys, keys);
    if (Lost(r)) {
        (void)device_->Acquire();
        return 0;
    }
    // Mended: a read that failed otherwise left the buffer as it was; it is a frame without
    // input, not a frame of stale keys.
    if (r < 0) return 0;
    const size_t n = std::min<size_t>(state.Events().size(), 256);
    // With 255 events only codes 0-254 are written. Released keys are written as 0 too.
    for (size_t i = 0; i < n; ++i) state.SetValue(static_cast<uint32_t>(i), keys[i] & 0x80);
    return 1;
}

Mouse::~Mouse() {
    if (event_) CloseHandle(event_);
}

int Mouse::CreateMouse(IDirectInput8* dinput, HWND window) {
    owner_ = dinput;
    std::memset(reserved_, 0, sizeof reserved_);
    if (!dinput || dinput->CreateDevice(GUID_SysMouse, &device_, nullptr) < 0) return 0;
    if (device_->SetDataFormat(&c_dfDIMouse2) < 0) return 0;
    if (device_->SetCooperativeLevel(window, kCooperation) < 0) return 0;
    if (event_) CloseHandle(event_);
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event_) return 0;
    // The event and the buffer size have to be set before Acquire, because an acquired device
    // refuses both with DIERR_ACQUIRED.
    if (device_->SetEventNotification(event_) < 0) return 0;
    DIPROPDWORD size{};
    size.diph.dwSize = sizeof size;
    size.diph.dwHeaderSize = sizeof size.diph;
    size.diph.dwObj = 0;
    size.diph.dwHow = DIPH_DEVICE;
    size.dwData = kMouseBufferSize;
    if (device_->SetProperty(DIPROP_BUFFERSIZE, &size.diph) < 0) return 0;
    // Unlike the keyboard, a mouse that cannot be acquired now fails its creation.
    if (device_->Acquire() < 0) return 0;
    return 1;
}

int Mouse::Poll(InputState& state) {
    if (!device_) return 0;
    uint8_t raw[sizeof(DIMOUSESTATE2)] = {};
    const HRESULT r = device_->GetDeviceState(sizeof raw, raw);
    if (Lost(r)) {
        (void)device_->Acquire();
        return 0;
    }
    if (r < 0) return 0;
    int32_t axes[3];
    std::memcpy(axes, raw, sizeof axes);
    for (uint32_t a = 0; a < 3; ++a) {
        // A movement of -5 in Y (a = 1) stores 5 under code 3, and one wheel notch forward stores
        // 120 under code 4. INT32_MIN has no positive counterpart, hence the clamp.
        if (axes[a] > 0) state.SetValue(2 * a, axes[a]);
        if (axes[a] < 0) state.SetValue(2 * a + 1, axes[a] == INT32_MIN ? INT32_MAX : -axes[a]);
    }
    for (uint32_t b = 0; b < 8; ++b)
        if (raw[12 + b]) state.SetValue(6 + b, 128);
    return 1;
}

}  // namespace kivo::game
