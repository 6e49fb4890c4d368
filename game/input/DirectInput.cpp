/*
 * Serves DirectInput-style keyboard and mouse objects from an InputSource. DirectInput8Create
 * wraps the source, CreateDevice hands out devices that hold a reference back to their creator,
 * and a device needs a data format before Acquire and must be acquired before GetDeviceState. Each
 * read starts from a zeroed buffer, is filled from the source in the DirectInput layout, compared
 * with the previous read for the notification and then copied out. Devices of one object share its
 * source, so mouse motion taken by one read is gone for the next.
 */
#include "game/input/DirectInput.h"

#include <cstring>
#include <memory>
#include <vector>

#include "game/input/InputSource.h"
#include "game/input/ScanCodes.h"

namespace kivo::input {
namespace {

// Positive, so a caller that tests for results below 0 takes it as success.
constexpr HRESULT DI_NOEFFECT = 1;
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);

class DirectInputObject final : public IDirectInput8 {
  public:
    explicit DirectInputObject(std::unique_ptr<InputSource> source)
        : source_(std::move(source)) {}

    uint32_t AddRef() override { return ++refs_; }
    // The creator holds the first reference. The count is copied to a local because refs_ no
    // longer exists after the delete.
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT CreateDevice(const DeviceGuid& guid, IDirectInputDevice8** device,
                         void* outer) override;

    InputSource& Source() { return *source_; }

  private:
    ~DirectInputObject() override = default;

    std::unique_ptr<InputSource> source_;
    uint32_t refs_ = 1;
};

class Device final : public IDirectInputDevice8 {
  public:
    // The reference taken here is given back in the destructor, so the game may release the
    // DirectInput object first and the source still outlives the device.
    Device(DirectInputObject& owner, bool mouse) : owner_(owner), mouse_(mouse) {
        owner_.AddRef();
    }

    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetDataFormat(const DIDATAFORMAT* format) override {
        if (!format || format->dataSize != ExpectedSize()) return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        formatSet_ = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        // Exactly one flag of each pair must be set: 0x6 (non-exclusive, foreground) passes, while
        // 0x4 names no sharing mode and 0x3 names both. Only the foreground choice is stored,
        // since exclusivity changes nothing in the reads.
        const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
        const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        if (exclusive == shared || foreground == background || !window) return DIERR_INVALIDPARAM;
        window_ = window;
        foreground_ = foreground;
        return DI_OK;
    }

    HRESULT Acquire() override {
        if (!formatSet_) return DIERR_INVALIDPARAM;
        if (acquired_) return DI_NOEFFECT;
        if (!InForeground()) return DIERR_OTHERAPPHASPRIO;
        acquired_ = true;
        if (mouse_) {
            // Motion made while the device was not acquired is not the game's.
            int dx, dy, wheel;
            uint32_t buttons;
            // The source reports motion since the previous call, so reading and dropping the
            // values starts the count afresh.
            owner_.Source().ReadMouse(&dx, &dy, &wheel, &buttons);
        }
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, void* data) override {
        if (!data || !formatSet_ || size != ExpectedSize()) return DIERR_INVALIDPARAM;
        if (!acquired_) return DIERR_NOTACQUIRED;
        if (!InForeground()) {
            // The device stays unacquired even when the focus returns. Later reads answer
            // DIERR_NOTACQUIRED until the holder calls Acquire again.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        std::vector<uint8_t> state(size, 0);
        if (mouse_)
            ReadMouse(state.data());
        else
            ReadKeyboard(state.data());
        // The notification tells of a change since the previous read.
        if (event_ && state != last_) SetEvent(event_);
        // Before the first read last_ is empty and differs from any state, so with an event set
        // that read signals even when nothing is pressed.
        last_ = state;
        std::memcpy(data, state.data(), size);
        return DI_OK;
    }

    HRESULT SetEventNotification(HANDLE event) override {
        if (acquired_) return DIERR_ACQUIRED;
        event_ = event;
        return DI_OK;
    }

    HRESULT SetProperty(uintptr_t property, const DIPROPHEADER* header) override {
        if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        if (property != DIPROP_BUFFERSIZE) return DIERR_UNSUPPORTED;
        if (header->dwSize != sizeof(DIPROPDWORD) || header->dwHow != DIPH_DEVICE ||
            header->dwObj != 0)
            return DIERR_INVALIDPARAM;
        if (acquired_) return DIERR_ACQUIRED;
        // The cast holds because dwSize was checked against DIPROPDWORD above, whose first member
        // is the header.
        bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
        return DI_OK;
    }

  private:
    ~Device() override { owner_.Release(); }

    DWORD ExpectedSize() const {
        return mouse_ ? c_dfDIMouse2.dataSize : c_dfDIKeyboard.dataSize;
    }
    // A background device counts as being in front whatever window has the focus.
    bool InForeground() const { return !foreground_ || owner_.Source().HasFocus(window_); }

    void ReadKeyboard(uint8_t* state) {
        int count = 0;
        // The array is indexed by SDL scancode, not by DirectInput code. Keys that translate to 0
        // are skipped, so state[0] stays 0.
        const uint8_t* keys = owner_.Source().KeyState(&count);
        for (int i = 0; keys && i < count; ++i)
            if (keys[i])
                if (const uint8_t dik = DikFromSdlScancode(i)) state[dik] = 0x80;
    }

    void ReadMouse(uint8_t* state) {
        int dx = 0, dy = 0, wheel = 0;
        uint32_t buttons = 0;
        owner_.Source().ReadMouse(&dx, &dy, &wheel, &buttons);
        DIMOUSESTATE2 m{};
        m.lX = dx;
        m.lY = dy;
        m.lZ = wheel * kWheelDelta;
        // SDL numbers left, middle, right; DirectInput left, right, middle.
        constexpr int kSdlBit[8] = {0, 2, 1, 3, 4, 5, 6, 7};
        // With only SDL's right button held the mask is 4 (bit 2). kSdlBit[1] is 2, so
        // rgbButtons[1] becomes 0x80.
        for (int i = 0; i < 8; ++i)
            if (buttons & (1u << kSdlBit[i])) m.rgbButtons[i] = 0x80;
        std::memcpy(state, &m.lX, 4);
        std::memcpy(state + 4, &m.lY, 4);
        std::memcpy(state + 8, &m.lZ, 4);
        std::memcpy(state + 12, m.rgbButtons, 8);
    }

    DirectInputObject& owner_;
    const bool mouse_;
    uint32_t refs_ = 1;
    bool formatSet_ = false;
    bool acquired_ = false;
    bool foreground_ = true;
    HWND window_ = nullptr;
    HANDLE event_ = nullptr;
    DWORD bufferSize_ = 0;
    std::vector<uint8_t> last_;
};

HRESULT DirectInputObject::CreateDevice(const DeviceGuid& guid, IDirectInputDevice8** device,
                                        void* outer) {
    if (!device || outer) return DIERR_INVALIDPARAM;
    *device = nullptr;
    if (guid.id != GUID_SysKeyboard.id && guid.id != GUID_SysMouse.id) return DIERR_DEVICENOTREG;
    *device = new Device(*this, guid.id == GUID_SysMouse.id);
    return DI_OK;
}

}  // namespace

HRESULT DirectInput8Create(InputSource* source, IDirectInput8** out) {
    if (!out) return DIERR_INVALIDPARAM;
    *out = nullptr;
    // Takes ownership first, so the source is freed if a later step does not hand it on. The SDL
    // source can be null too, when the window backend is not Sdl.
    std::unique_ptr<InputSource> owned(source);
    if (!owned) owned = MakeSdlInputSource();
    if (!owned) return DIERR_NOTINITIALIZED;
    *out = new DirectInputObject(std::move(owned));
    return DI_OK;
}

}  // namespace kivo::input
