// Capture, focus and activation, the pointer and keys, fixed metrics and the default window
// procedure.
#include <strings.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/win32/VideoChild.h"
#include "platform/win32/WindowLocal.h"

using win32_detail::NoCaseLess;
using win32_detail::Require;

namespace {

// Which window has the capture, the focus and the activation; never held while a window
// procedure runs.
std::recursive_mutex g_inputMutex;
// Null means no window holds that role. All three are guarded by g_inputMutex and cleared by
// ForgetWindowInput, so a destroyed window's handle does not linger here.
HWND g_capture = nullptr, g_focus = nullptr, g_active = nullptr;
// The pointer counts as shown while this is 0 or more; a single ShowCursor(FALSE) takes it to -1
// and hides it.
int g_cursorCount = 0;
// Guarded by g_keyMutex; indexes are masked to 0..255 on both reading and writing.
uint8_t g_keys[256];
std::mutex g_keyMutex;

}  // namespace

namespace win32_detail {

void SetKeyDown(int virtualKey, bool down) {
    std::lock_guard lock(g_keyMutex);
    auto& state = g_keys[virtualKey & 0xFF];
    // The old down bit must be read before the next line overwrites it, so auto-repeat does not
    // toggle again. From 0x00, a press gives 0x81, release 0x01, the next press 0x80 and release
    // 0x00.
    if (down && !(state & 0x80)) state ^= 1;  // toggles on each press
    state = static_cast<uint8_t>(down ? state | 0x80 : state & ~0x80);
}

// DestroyWindow calls this once the window has left the table, when no message can reach it any
// more, so the roles are dropped without WM_KILLFOCUS or WM_ACTIVATE.
void ForgetWindowInput(HWND window) {
    std::lock_guard lock(g_inputMutex);
    if (g_capture == window) g_capture = nullptr;
    if (g_focus == window) g_focus = nullptr;
    if (g_active == window) g_active = nullptr;
}

}  // namespace win32_detail

HWND SetCapture(HWND window) {
    std::lock_guard lock(g_inputMutex);
    const HWND previous = g_capture;
    // A handle that is not a window acts as a release. IsWindow takes the table lock inside the
    // input lock; DestroyWindow leaves the table lock before it calls ForgetWindowInput, which
    // keeps the two from deadlocking.
    g_capture = IsWindow(window) ? window : nullptr;
    win32_detail::Backend().Capture(g_capture != nullptr);
    return previous;
}

BOOL ReleaseCapture() {
    std::lock_guard lock(g_inputMutex);
    g_capture = nullptr;
    win32_detail::Backend().Capture(false);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard lock(g_inputMutex);
    return g_capture;
}

// The new focus is stored under the lock and the messages go out after it is released, so a
// WM_KILLFOCUS handler that calls GetFocus already sees the new window. Null takes the focus away
// from every window.
HWND SetFocus(HWND window) {
    HWND previous;
    {
        std::lock_guard lock(g_inputMutex);
        previous = g_focus;
        // A stale handle leaves the focus where it was, and setting the same window again sends no
        // messages.
        if (window && !IsWindow(window)) return nullptr;
        if (previous == window) return previous;
        g_focus = window;
    }
    if (previous && IsWindow(previous))
        SendMessageA(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window) SendMessageA(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    std::lock_guard lock(g_inputMutex);
    return g_focus;
}

// Unlike SetFocus, null does not clear the state: null or a stale handle just returns the current
// active window. Keyboard focus follows when DefWindowProcA handles the WM_ACTIVATE sent here.
HWND SetActiveWindow(HWND window) {
    HWND previous;
    {
        std::lock_guard lock(g_inputMutex);
        previous = g_active;
        if (!IsWindow(window) || previous == window) return previous;
        g_active = window;
    }
    if (previous && IsWindow(previous))
        SendMessageA(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    // The high word tells the procedure that the window is minimised; DefWindowProcA then leaves
    // the focus alone.
    SendMessageA(window, WM_ACTIVATE, WA_ACTIVE | (IsIconic(window) ? 0x10000 : 0),
                 reinterpret_cast<LPARAM>(previous));
    return previous;
}

HWND GetActiveWindow() {
    std::lock_guard lock(g_inputMutex);
    return g_active;
}

// The comma drops the previous window; the result says whether the window still exists after its
// activation handlers ran.
BOOL SetForegroundWindow(HWND window) { return SetActiveWindow(window), IsWindow(window); }
HWND GetForegroundWindow() { return GetActiveWindow(); }

HDC GetDC(HWND window) {
    if (window && !IsWindow(window)) return nullptr;
    // The context is the window handle with bit 0 set, so 0x10010 gives 0x10011, and the null
    // window gives 1. Handles advance by 0x10, which leaves that bit free. Nothing is allocated,
    // so ReleaseDC has nothing to free.
    return reinterpret_cast<HDC>(window ? reinterpret_cast<uintptr_t>(window) | 1 : 1);
}
int ReleaseDC(HWND /*window*/, HDC dc) { return dc ? 1 : 0; }

HCURSOR LoadCursorA(HINSTANCE /*instance*/, const char* name) {
    // The name pointer itself serves as the handle; no image is loaded.
    return const_cast<char*>(name ? name : IDC_ARROW);
}
HICON LoadIconA(HINSTANCE /*instance*/, const char* name) {
    return const_cast<char*>(name ? name : IDI_APPLICATION);
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = LoadCursorA(nullptr, IDC_ARROW);
    const HCURSOR previous = current;
    current = cursor;
    // The pointer needs both a cursor and a count of 0 or more; a null cursor hides it whatever
    // the count.
    win32_detail::Backend().ShowPointer(cursor != nullptr && g_cursorCount >= 0);
    return previous;
}

int ShowCursor(BOOL show) {
    // Calls nest: two hides from 0 give -2, so the pointer returns only after two shows.
    g_cursorCount += show ? 1 : -1;
    win32_detail::Backend().ShowPointer(g_cursorCount >= 0);
    return g_cursorCount;
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    // A backend that does not know the position yields the origin and the call still succeeds, as
    // with the headless backend before any SetCursorPos.
    if (!win32_detail::Backend().PointerPosition(point)) *point = POINT{0, 0};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    win32_detail::Backend().WarpPointer(POINT{x, y});
    return TRUE;
}
BOOL ClipCursor(const RECT* /*rect*/) { return TRUE; }

int16_t GetKeyState(int virtualKey) {
    std::lock_guard lock(g_keyMutex);
    const uint8_t state = g_keys[virtualKey & 0xFF];
    // The down bit lands in the sign bit, so a held key reads as negative: 0x81 becomes 0x8001.
    // Bit 0 carries the toggle.
    return static_cast<int16_t>(((state & 0x80) ? 0x8000 : 0) | (state & 1));
}

int16_t GetAsyncKeyState(int virtualKey) {
    // The toggle bit is dropped, so the result is 0 or the sign bit alone.
    return static_cast<int16_t>(GetKeyState(virtualKey) & 0x8000);
}

int GetSystemMetrics(int index) {
    int width = 0, height = 0;
    switch (index) {
        case SM_CXSCREEN: kivo::GetDesktopSize(&width, &height); return width;
        case SM_CYSCREEN: kivo::GetDesktopSize(&width, &height); return height;
        case SM_CYCAPTION: return kCaptionHeight;
        case SM_CXFIXEDFRAME: case SM_CYFIXEDFRAME: return kFixedFrame;
        case SM_CXSIZEFRAME: case SM_CYSIZEFRAME: return kSizeFrame;
        case SM_CYMENU: return kMenuHeight;
        case SM_CMOUSEBUTTONS: return 3;
        default: return 0;
    }
}

HACCEL LoadAcceleratorsA(HINSTANCE /*instance*/, const char* /*tableName*/) { return nullptr; }
// 0 says the message was not consumed, so a message loop goes on to dispatch it.
int TranslateAcceleratorA(HWND /*window*/, HACCEL /*accelerators*/, MSG* /*message*/) { return 0; }

UINT RegisterWindowMessageA(const char* name) {
    static std::mutex mutex;
    static std::map<std::string, UINT, NoCaseLess> names;
    if (!name || !*name) return 0;
    std::lock_guard lock(mutex);
    auto [it, added] = names.emplace(name, 0);
    // The size already includes the new entry: the first name gets 0xC101, the second 0xC102.
    // Names are never removed, so a number stays unique, and a name differing only in case gets
    // the same one.
    if (added) it->second = 0xC000u + static_cast<UINT>(names.size()) + 0x100u;
    return it->second;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    // The caller must fill in the size first; a smaller structure is refused untouched.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) return FALSE;
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE:
        case WM_QUERYENDSESSION:
            // CreateWindowExA destroys the window when WM_NCCREATE returns 0, so this default lets
            // creation go on.
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_PAINT:
            // Clears the pending paint even though nothing is drawn; otherwise the window would
            // stay marked as needing one.
            ValidateRect(window, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_SETICON: {
            auto record = Require(window);
            if (!record) return 0;
            HICON& slot = wParam == ICON_BIG ? record->iconBig : record->iconSmall;
            const HICON previous = slot;
            slot = reinterpret_cast<HICON>(lParam);
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_ACTIVATE:
            // Skipped for a minimised window, which SetActiveWindow marks in the high word.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(window);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 travels as WM_SYSCOMMAND, then WM_CLOSE, then DestroyWindow. Each message
            // goes through the window's own procedure, which can stop the close at either step.
            if (static_cast<int>(wParam) == VK_F4 && (lParam & KF_ALTDOWN_BIT))
                SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits are not part of the command, so 0xF063 is handled as 0xF060.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); break;
                case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
                case SC_MAXIMIZE: ShowWindow(window, SW_SHOWMAXIMIZED); break;
                case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
                default: break;  // no menus, no moving or sizing by keyboard
            }
            return 0;
        default:
            // Video children draw their newest frame on their parent's thread.
            if (message == kivo::VideoChildMessage()) kivo::DrawVideoChildren(window);
            return 0;
    }
}
