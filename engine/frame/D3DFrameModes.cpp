// The Direct3D frame's screen modes, screenshots, drawn cursor and clear values.
#include <cstring>

#include "engine/base/TimeCounter.h"
#include "engine/frame/D3DFrameLocal.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"

using namespace d3dframe;

namespace {

// A frame whose Create failed (or never ran) has no device, and may have no adapter list or
// current mode: the mode changes refuse it before touching anything.
bool HasDeviceAndMode(const D3DFrameAdapters* adapters, UINT adapter, const D3DFrameMode* mode,
                      const IDirect3DDevice9* device) {
    return device && mode && adapters && adapter < adapters->adapters.size();
}

}  // namespace

// Treats the modes and their refresh rates as one flat list, so callers can count index up from 0
// until the result is 0. With modes holding 2 and 3 rates, index 3 passes the first mode, becomes
// 1 and gives the second mode's rate 1. Past the end, mode is left untouched.
int CD3DFrame::EnumScreenMode(UINT index, D3DDISPLAYMODE& mode) const {
    if (!adapters_ || adapter_ >= adapters_->adapters.size()) return 0;
    for (const D3DFrameMode& entry : adapters_->adapters[adapter_].modes) {
        if (index < entry.refreshRates.size()) {
            mode = D3DDISPLAYMODE{entry.width, entry.height, entry.refreshRates[index],
                                  entry.format};
            return 1;
        }
        index -= static_cast<UINT>(entry.refreshRates.size());
    }
    return 0;
}

// Needs the same size and format, but takes the highest listed rate not above the wanted one: from
// 60, 75 and 85, a wanted 80 gives 75, while 50 gives false. On false the current selection is
// unchanged. currentMode_ points into the adapter's vector, so that vector must not be reallocated
// while the pointer is in use.
bool CD3DFrame::SelectExactMode(const D3DDISPLAYMODE& wanted) {
    D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
    for (size_t i = 0; i < adapter.modes.size(); ++i) {
        const D3DFrameMode& entry = adapter.modes[i];
        if (entry.width != wanted.Width || entry.height != wanted.Height ||
            entry.format != wanted.Format)
            continue;
        // The rates ascend, so the first fit found from the end is the highest; the test before
        // the decrement keeps the unsigned index from wrapping, even for an empty list.
        for (size_t r = entry.refreshRates.size(); r-- > 0;)
            if (entry.refreshRates[r] <= wanted.RefreshRate) {
                adapter.currentMode = static_cast<UINT>(i);
                adapter.currentRefresh = static_cast<UINT>(r);
                currentMode_ = &adapter.modes[i];
                return true;
            }
        return false;
    }
    return false;
}

// Window placement, present parameters and reset for the mode now current.
int32_t CD3DFrame::ApplyModeChange() {
    AdjustWindow();
    ResetPresentParam();
    // ResetDevice hands presentParameters_ to the device, so they must be refilled first. In a
    // window any reset failure is reported as kNoMode; full screen passes the original error on.
    if (const int32_t error = ResetDevice()) return Is(kFullScreen) ? error : kNoMode;
    return 0;
}

int32_t CD3DFrame::ToggleScreenMode() {
    if (!HasDeviceAndMode(adapters_, adapter_, currentMode_, device_)) return kNoDevice;
    D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
    if (Is(kFullScreen) && !adapter.windowedUsable) return kNoMode;
    // With these flags clear, the handlers that test them ignore messages arriving during the
    // switch. Success sets kReady again here, while kUsable comes back with the next DeviceCheck
    // that finds the device in order.
    Reset(kReady | kUsable);
    flags_ ^= kFullScreen;
    // Derived from the flag just flipped, so it must follow the toggle; ChooseMultiSample then
    // receives the new state.
    adapter.windowed = Is(kFullScreen) ? FALSE : TRUE;
    if (!ChooseMultiSample(currentMode_->format, adapter.windowed)) return kNoDevice;
    if (const int32_t error = ApplyModeChange()) return error;
    Set(kReady);
    return 0;
}

int32_t CD3DFrame::ChangeScreenMode(const D3DDISPLAYMODE& mode) {
    if (!HasDeviceAndMode(adapters_, adapter_, currentMode_, device_)) return kNoDevice;
    const D3DPRESENT_PARAMETERS& pp = presentParameters_;
    if (pp.BackBufferWidth == mode.Width && pp.BackBufferHeight == mode.Height &&
        pp.BackBufferFormat == mode.Format && pp.FullScreen_RefreshRateInHz == mode.RefreshRate)
        return 0;
    if (SelectExactMode(mode)) {
        clientWidth_ = mode.Width;
        clientHeight_ = mode.Height;
    }
    if (const int32_t error = ApplyModeChange()) return error;
    if (!Is(kFullScreen)) InvalidateRect(nullptr, nullptr, FALSE);
    Set(kReady);
    return 0;
}

int32_t CD3DFrame::ResetScreenMode() {
    if (!HasDeviceAndMode(adapters_, adapter_, currentMode_, device_)) return kNoDevice;
    Reset(kReady | kUsable);
    const D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
    const D3DFrameMode& mode = *currentMode_;
    // An empty rate list gives 0, for which SelectExactMode finds nothing and leaves the current
    // mode as it was.
    const UINT rate = mode.refreshRates.empty() ? 0 : mode.refreshRates[adapter.currentRefresh];
    SelectExactMode(D3DDISPLAYMODE{mode.width, mode.height, rate, mode.format});
    if (const int32_t error = ApplyModeChange()) return error;
    Set(kReady);
    return 0;
}

// The clock stays stopped until CreateScreenShot restarts it. The next UpdateFrame resets its
// time, and RenderScene leaves out the drawn cursor and takes the picture after the scene ends.
void CD3DFrame::RequestScreenShot() const {
    timeCounter_->Stop();
    Set(kScreenShotPending);
}

namespace {

// Writes the lowest byte first whatever the host's byte order: 0x1234 in 2 bytes becomes 34 12.
void PutLe(uint8_t* at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// One surface row into one stored row of blue, green, red bytes.
void ConvertRow(D3DFORMAT format, const uint8_t* source, uint8_t* out, UINT width) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
        case D3DFMT_X8R8G8B8:
            // These pixels lie in memory as blue, green, red and a fourth byte, so copying three
            // of every four bytes is enough.
            for (UINT x = 0; x < width; ++x) std::memcpy(out + 3 * x, source + 4 * x, 3);
            break;
        case D3DFMT_R5G6B5:
            for (UINT x = 0; x < width; ++x) {
                // Joins two bytes, low one first. Pure red 0xF800 has 31 in its top five bits and
                // is stored as 31 << 3 = 248, so full intensity stays slightly below 255.
                const unsigned p = source[2 * x] | source[2 * x + 1] << 8;
                out[3 * x] = static_cast<uint8_t>((p & 0x1F) << 3);
                out[3 * x + 1] = static_cast<uint8_t>(((p >> 5) & 0x3F) << 2);
                out[3 * x + 2] = static_cast<uint8_t>(((p >> 11) & 0x1F) << 3);
            }
            break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
            for (UINT x = 0; x < width; ++x) {
                const unsigned p = source[2 * x] | source[2 * x + 1] << 8;
                out[3 * x] = static_cast<uint8_t>((p & 0x1F) << 3);
                out[3 * x + 1] = static_cast<uint8_t>(((p >> 5) & 0x1F) << 3);
                out[3 * x + 2] = static_cast<uint8_t>(((p >> 10) & 0x1F) << 3);
            }
            break;
        // Other formats leave the row as the caller cleared it, which is black.
        default: break;
    }
}

// Back buffer 0 as a 24-bit BMP file image. The stand-in's back buffer locks for reading
// directly (it is never multisampled), so no separate lockable copy is made.
void Capture(IDirect3DDevice9* device, CMem* image) {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) return;
    D3DSURFACE_DESC desc{};
    if (FAILED(surface->GetDesc(&desc))) {
        surface->Release();
        return;
    }
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and is stored
    // in 16.
    const uint32_t rowBytes = (desc.Width * 3 + 3) & ~3u;
    const uint32_t size = 54 + rowBytes * desc.Height;
    auto* bytes = static_cast<uint8_t*>(image->Alloc(size));
    // Clearing first gives zero to the row padding and to the header fields not written below, and
    // leaves a black picture if the lock fails.
    std::memset(bytes, 0, size);
    bytes[0] = 'B';
    bytes[1] = 'M';
    PutLe(bytes + 2, size, 4);
    PutLe(bytes + 10, 54, 4);
    PutLe(bytes + 14, 40, 4);
    PutLe(bytes + 18, desc.Width, 4);
    PutLe(bytes + 22, desc.Height, 4);
    PutLe(bytes + 26, 1, 2);
    PutLe(bytes + 28, 24, 2);
    D3DLOCKED_RECT locked{};
    if (SUCCEEDED(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
        for (UINT y = 0; y < desc.Height; ++y) {
            // A positive BMP height means the bottom row is stored first, so y = 0 reads the
            // surface's last row. Pitch is used because surface rows may be longer than their
            // pixels.
            const auto* row = static_cast<const uint8_t*>(locked.pBits) +
                              static_cast<size_t>(desc.Height - 1 - y) * locked.Pitch;
            ConvertRow(desc.Format, row, bytes + 54 + static_cast<size_t>(y) * rowBytes,
                       desc.Width);
        }
        surface->UnlockRect();
    }
    surface->Release();
}

}  // namespace

// Runs before UpdateFrame presents, while the back buffer still holds the finished scene. The
// clock starts only after OnScreenShot returns, so time spent there is not counted as game time.
void CD3DFrame::CreateScreenShot() {
    Reset(kScreenShotPending);
    CMem image;
    Capture(device_, &image);
    OnScreenShot(image);
    timeCounter_->Start();
}

int32_t CD3DFrame::LoadCursorA(const char* name) {
    return cursor_ ? cursor_->SetCursor(window_, device_, name) : CD3DCursor::kBadArgument;
}

void CD3DFrame::ConfineCursor() const {
    RECT rect{};
    ::GetClientRect(window_, &rect);
    // The client rectangle is relative to the window but ClipCursor takes screen coordinates, so
    // both corners are converted. The result is fixed on the screen and has to be set again after
    // the window moves.
    POINT topLeft{rect.left, rect.top}, bottomRight{rect.right, rect.bottom};
    ::ClientToScreen(window_, &topLeft);
    ::ClientToScreen(window_, &bottomRight);
    const RECT screen{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    ClipCursor(&screen);
}

void CD3DFrame::EncloseCursor(BOOL confine) {
    if (confine) {
        ConfineCursor();
        // The flag outlives a loss of focus, which only lifts the clip; activation, focus and
        // ResetDevice read it to confine the pointer again.
        Set(kCursorConfined);
    } else {
        ClipCursor(nullptr);
        Reset(kCursorConfined);
    }
}

// Sets the values RenderScene clears with on each frame. Zero flags restore the defaults, with
// depth cleared only if the current mode has a depth format; flags naming none of the three
// buffers are refused and change nothing.
int32_t CD3DFrame::SetDeviceClearParam(DWORD flags, DWORD colour, float z, DWORD stencil) const {
    if (flags == 0) {
        clearFlags_ = D3DCLEAR_TARGET;
        if (currentMode_ && currentMode_->depthStencil != D3DFMT_UNKNOWN)
            clearFlags_ |= D3DCLEAR_ZBUFFER;
        clearColour_ = 0;
        clearZ_ = 1.0f;
        clearStencil_ = 0;
        return 0;
    }
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return kFailed;
    clearFlags_ = flags;
    clearColour_ = colour;
    clearZ_ = z;
    clearStencil_ = stencil;
    return 0;
}

// Each pointer may be null when the caller does not need that value.
void CD3DFrame::GetDeviceClearParam(DWORD* flags, DWORD* colour, float* z, DWORD* stencil) const {
    if (flags) *flags = clearFlags_;
    if (colour) *colour = clearColour_;
    if (z) *z = clearZ_;
    if (stencil) *stencil = clearStencil_;
}
