// The DirectInput 8 calls that the battle's input holders make, over our own devices.
//
// A DirectInput object hands out a system keyboard and a system mouse. Both read an InputSource
// (InputSource.h): SDL's keyboard and mouse state in the running game, a scripted source in
// tests. Devices are foreground-only and non-exclusive whatever level is asked: Acquire fails
// with DIERR_OTHERAPPHASPRIO while the cooperative window lacks the keyboard focus, and an
// acquired device whose window loses the focus is unacquired and answers its next
// GetDeviceState with DIERR_INPUTLOST, as the original system does. Objects are reference
// counted; a device keeps its DirectInput object (and so its source) alive. One thread only.
#pragma once

#include <cstdint>

#include "platform/win32/WinUser.h"
#include "platform/win32/Windows.h"

namespace kivo::input {

using HRESULT = int32_t;

constexpr HRESULT DI_OK = 0;
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);

constexpr DWORD DISCL_EXCLUSIVE = 0x1, DISCL_NONEXCLUSIVE = 0x2, DISCL_FOREGROUND = 0x4,
                DISCL_BACKGROUND = 0x8;

// The two system devices (the GUIDs of the original interface, reduced to what tells them apart).
struct DeviceGuid {
    uint32_t id;
};
inline constexpr DeviceGuid GUID_SysKeyboard{1}, GUID_SysMouse{2};

// The two state layouts a device can be given.
struct DIDATAFORMAT {
    DWORD dataSize;  // bytes GetDeviceState fills
};
inline constexpr DIDATAFORMAT c_dfDIKeyboard{256}, c_dfDIMouse2{20};

// The mouse's immediate state: motion since the last read (wheel in 120 per notch) and eight
// button bytes (0x80 pressed): left, right, middle, then the side buttons. 20 bytes.
struct DIMOUSESTATE2 {
    int32_t lX;
    int32_t lY;
    int32_t lZ;
    uint8_t rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

constexpr int32_t kWheelDelta = 120;

// Properties: only the buffer size exists (kept; nothing reads buffered data here).
struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
constexpr DWORD DIPH_DEVICE = 0;
constexpr uintptr_t DIPROP_BUFFERSIZE = 1;

class IDirectInputDevice8 {
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    // size must be the data format's size.
    virtual HRESULT GetDeviceState(DWORD size, void* data) = 0;
    // Signalled (SetEvent) when a read finds a change of state; null stops the notification.
    virtual HRESULT SetEventNotification(HANDLE event) = 0;
    virtual HRESULT SetProperty(uintptr_t property, const DIPROPHEADER* header) = 0;

  protected:
    virtual ~IDirectInputDevice8() = default;
};

class IDirectInput8 {
  public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // outer must be null. DIERR_DEVICENOTREG for an unknown device.
    virtual HRESULT CreateDevice(const DeviceGuid& guid, IDirectInputDevice8** device,
                                 void* outer) = 0;

  protected:
    virtual ~IDirectInput8() = default;
};

class InputSource;

// A DirectInput object over source (null: SDL's state, which needs the Sdl window backend). The
// object owns the source it was given.
HRESULT DirectInput8Create(InputSource* source, IDirectInput8** out);

}  // namespace kivo::input
