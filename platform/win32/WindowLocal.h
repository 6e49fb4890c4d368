// Shared between the window manager, the message queues and the native backends.
#pragma once

#include <strings.h>

#include <memory>
#include <string>

#include "platform/win32/KernelObjectsLocal.h"
#include "platform/win32/WindowBackend.h"

namespace win32_detail {

// One window. Geometry is in screen pixels; the client area sits inside the fixed frame.
struct WindowRecord {
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    UINT classStyle = 0;
    std::string title;
    DWORD style = 0, exStyle = 0;
    RECT rect{};  // outer rectangle
    DWORD threadId = 0;
    HMENU menu = nullptr;
    HICON iconBig = nullptr, iconSmall = nullptr;
    LONG_PTR userData = 0;
    bool visible = false, iconic = false, needsPaint = false;
    SDL_Window* native = nullptr;
};

// Looks a window up; null when the handle is not (or no longer) a window.
std::shared_ptr<WindowRecord> FindWindow(HWND window);
// FindWindow for a call that needs a window: a stale handle sets ERROR_INVALID_WINDOW_HANDLE.
inline std::shared_ptr<WindowRecord> Require(HWND window) {
    auto record = FindWindow(window);
    if (!record) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return record;
}

// Class names compare without regard to case.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};
// The window under a native window, for the backend's events.
HWND WindowOfNative(SDL_Window* native);
// The client rectangle's offset from the outer rectangle's top-left corner.
POINT ClientOffset(DWORD style, bool menu);

class NativeBackend {
  public:
    virtual ~NativeBackend() = default;
    virtual bool Create(WindowRecord& window) = 0;
    virtual void Destroy(WindowRecord& window) = 0;
    virtual void Show(WindowRecord& window, bool visible) = 0;
    // Applies the record's geometry, style (border, top-most) and title.
    virtual void Update(WindowRecord& window) = 0;
    virtual void Minimise(WindowRecord& window, bool minimised) = 0;
    // Turns pending native events into messages; called on a thread reading its queue.
    virtual void Pump() = 0;
    virtual void DesktopSize(int* width, int* height) = 0;
    virtual void ShowPointer(bool visible) = 0;
    virtual void Capture(bool on) = 0;
    virtual bool PointerPosition(POINT* screen) = 0;
    // Puts the pointer at a screen point (the game glides it onto buttons).
    virtual void WarpPointer(POINT) {}
};

NativeBackend& Backend();
std::unique_ptr<NativeBackend> MakeSdlBackend();  // null when SDL's video cannot start

// Key state as input reported it (bit 0x80 down, bit 1 toggled), indexed by virtual key.
void SetKeyDown(int virtualKey, bool down);

}  // namespace win32_detail
