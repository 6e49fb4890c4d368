// Window classes, windows and their geometry, and the choice of native backend.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/win32/WindowLocal.h"

namespace win32_detail {
// Links to the message queues and the input state. SetPaintPending mirrors the record's needsPaint
// flag, EnsureThreadQueue runs before a window is created, and the two forget functions run once a
// destroyed window has left the table.
void SetPaintPending(HWND window, DWORD threadId, bool pending);
void ForgetWindowMessages(HWND window, DWORD threadId);
void EnsureThreadQueue();
void ForgetWindowInput(HWND window);
}  // namespace win32_detail

using win32_detail::NoCaseLess;
using win32_detail::Require;
using win32_detail::WindowRecord;

namespace {

// The registered class, copied from the caller. The string pointers inside wc are cleared on
// registration, so name is the one to read.
struct ClassRecord {
    WNDCLASSEXA wc;
    ATOM atom;
    std::string name;
};

// Window records are looked up far more often than created; one lock guards both tables. It is
// never held while a window procedure runs.
std::recursive_mutex& TableMutex() {
    // Allocated once and never freed, like both tables below, so that code running during static
    // destruction at exit can still use it.
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}
std::map<std::string, ClassRecord, NoCaseLess>& Classes() {
    static auto* classes = new std::map<std::string, ClassRecord, NoCaseLess>;
    return *classes;
}
// Shared ownership lets a function go on using a record after a message handler has destroyed the
// window and erased its entry.
std::map<HWND, std::shared_ptr<WindowRecord>>& Windows() {
    static auto* windows = new std::map<HWND, std::shared_ptr<WindowRecord>>;
    return *windows;
}

// Handles are never null and keep their low four bits clear, which GetDC relies on. The counter
// only moves forward, so a destroyed window's handle is not handed to the next window.
std::atomic<uintptr_t> g_nextHandle{0x10000};
std::atomic<ATOM> g_nextAtom{0xC000};

// Stands in when there is no display: creation succeeds and drawing-related calls do nothing, so
// windows still get their messages and keep their geometry in the records.
class HeadlessBackend : public win32_detail::NativeBackend {
  public:
    bool Create(WindowRecord&) override { return true; }
    void Destroy(WindowRecord&) override {}
    void Show(WindowRecord&, bool) override {}
    void Update(WindowRecord&) override {}
    void Minimise(WindowRecord&, bool) override {}
    void Pump() override {}
    void DesktopSize(int* width, int* height) override {
        *width = 1280;
        *height = 1024;
    }
    void ShowPointer(bool) override {}
    void Capture(bool) override {}
    // Without a display the pointer is wherever the program last put it.
    bool PointerPosition(POINT* screen) override {
        // Until the first warp the output is left untouched and false is returned; GetCursorPos
        // then supplies the origin.
        if (warped_) *screen = pointer_;
        return warped_;
    }
    void WarpPointer(POINT screen) override {
        pointer_ = screen;
        warped_ = true;
    }

  private:
    POINT pointer_{0, 0};
    bool warped_ = false;
};

std::unique_ptr<win32_detail::NativeBackend> g_backend;
kivo::WindowBackendKind g_backendKind = kivo::WindowBackendKind::Headless;
std::once_flag g_backendChosen;

void ChooseDefaultBackend() {
    // Several threads may ask for the backend first; one makes the choice while the others wait
    // for it.
    std::call_once(g_backendChosen, [] {
        if (g_backend) return;
        // SDL is tried only when the environment names a display. If it cannot start, control
        // falls through to the headless backend, so Backend() always has an object to return.
        if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
            g_backend = win32_detail::MakeSdlBackend();
            if (g_backend) {
                g_backendKind = kivo::WindowBackendKind::Sdl;
                return;
            }
        }
        g_backend = std::make_unique<HeadlessBackend>();
        g_backendKind = kivo::WindowBackendKind::Headless;
    });
}

// Adjusting an empty rectangle yields the frame's thickness on each side, which is then taken off
// the outer rectangle. With only WS_BORDER and no menu the frame is 1, so an outer {10, 20, 110,
// 70} has the client area {11, 21, 109, 69}.
RECT ClientRectOf(const WindowRecord& window) {
    const POINT offset = win32_detail::ClientOffset(window.style, window.menu != nullptr);
    RECT outer = window.rect;
    RECT client{outer.left + offset.x, outer.top + offset.y, 0, 0};
    RECT adjusted{0, 0, 0, 0};
    AdjustWindowRect(&adjusted, window.style, window.menu != nullptr);
    client.right = outer.right - adjusted.right;
    client.bottom = outer.bottom - adjusted.bottom;
    return client;
}

// WM_MOVE carries the client area's screen position and WM_SIZE the client size, not the outer
// ones. Both come from one rectangle computed before the first handler runs. Call it without the
// table lock, since it enters the window procedure.
void NotifyMoveAndSize(HWND window, const WindowRecord& record, bool moved, bool sized) {
    const RECT client = ClientRectOf(record);
    if (moved) SendMessageA(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    if (sized)
        SendMessageA(window, WM_SIZE, record.iconic ? SIZE_MINIMIZED : SIZE_RESTORED,
                     MAKELPARAM(client.right - client.left, client.bottom - client.top));
}

}  // namespace

namespace win32_detail {

NativeBackend& Backend() {
    ChooseDefaultBackend();
    return *g_backend;
}

// The lock covers the lookup only; the returned pointer keeps the record alive even if the window
// is erased meanwhile.
std::shared_ptr<WindowRecord> FindWindow(HWND window) {
    std::lock_guard lock(TableMutex());
    auto found = Windows().find(window);
    return found == Windows().end() ? nullptr : found->second;
}

HWND WindowOfNative(SDL_Window* native) {
    std::lock_guard lock(TableMutex());
    // A linear scan, since the table is keyed by handle and not by native window.
    for (auto& [handle, record] : Windows())
        if (record->native == native) return handle;
    return nullptr;
}

POINT ClientOffset(DWORD style, bool menu) {
    RECT r{0, 0, 0, 0};
    AdjustWindowRect(&r, style, menu);
    // The adjusted empty rectangle extends to negative left and top, so negating them gives the
    // offset: a 1-pixel border gives -1 and thus 1.
    return POINT{-r.left, -r.top};
}

}  // namespace win32_detail

namespace kivo {

bool SelectWindowBackend(WindowBackendKind kind) {
    std::lock_guard lock(TableMutex());
    // Existing windows were created by the current backend, so it cannot be replaced while there
    // are any.
    if (!Windows().empty()) return false;
    std::unique_ptr<win32_detail::NativeBackend> backend;
    if (kind == WindowBackendKind::Sdl) {
        backend = win32_detail::MakeSdlBackend();
        // Returning before the assignment keeps the previous choice when SDL cannot start.
        if (!backend) return false;
    } else {
        backend = std::make_unique<HeadlessBackend>();
    }
    // Uses up the once flag, so that a later Backend() call does not run the default choice over
    // this one. If the default was already chosen this does nothing and the next line replaces it.
    std::call_once(g_backendChosen, [] {});
    g_backend = std::move(backend);
    g_backendKind = kind;
    return true;
}

WindowBackendKind CurrentWindowBackend() {
    // Forces the choice first; otherwise the answer could be just the variable's initial value.
    ChooseDefaultBackend();
    return g_backendKind;
}

SDL_Window* GetSdlWindow(HWND window) {
    // FindWindow rather than Require, so an unknown handle gives null without touching the last
    // error.
    auto record = win32_detail::FindWindow(window);
    return record ? record->native : nullptr;
}

void GetDesktopSize(int* width, int* height) { win32_detail::Backend().DesktopSize(width, height); }

}  // namespace kivo

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXA) || !wc->lpszClassName || !wc->lpfnWndProc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard lock(TableMutex());
    // The map ignores case, so "Main" and "MAIN" are the same class.
    if (Classes().count(wc->lpszClassName)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    // The name is copied here, before the next line clears the pointer to it.
    ClassRecord record{*wc, g_nextAtom++, wc->lpszClassName};
    record.wc.lpszClassName = nullptr;  // the caller's string need not outlive the call
    record.wc.lpszMenuName = nullptr;
    Classes()[record.name] = record;
    return record.atom;
}

BOOL UnregisterClassA(const char* className, HINSTANCE /*instance*/) {
    std::lock_guard lock(TableMutex());
    // Windows of the class live on: their procedure, style and icons were copied into the record
    // at creation.
    if (!className || Classes().erase(className) == 0) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return FALSE;
    }
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param) {
    // Copied out of the table so that the lock is released before any window procedure runs.
    ClassRecord cls;
    {
        std::lock_guard lock(TableMutex());
        auto found = className ? Classes().find(className) : Classes().end();
        if (found == Classes().end()) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        cls = found->second;
    }
    // A default x also resets y, and a default width also resets height; the second value of each
    // pair is not tested by itself.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
    win32_detail::EnsureThreadQueue();
    auto record = std::make_shared<WindowRecord>();
    record->handle = reinterpret_cast<HWND>(g_nextHandle.fetch_add(0x10));
    record->proc = cls.wc.lpfnWndProc;
    record->classStyle = cls.wc.style;
    record->title = windowName ? windowName : "";
    // Visibility is kept in the record's visible flag alone; GetWindowLongPtrA adds WS_VISIBLE
    // back when the style is read.
    record->style = style & ~WS_VISIBLE;
    record->exStyle = exStyle;
    record->rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
    record->threadId = GetCurrentThreadId();
    record->menu = menu;
    record->iconBig = cls.wc.hIcon;
    record->iconSmall = cls.wc.hIconSm;
    // The native side comes first, so a failure here leaves no table entry to remove.
    if (!win32_detail::Backend().Create(*record)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    const HWND window = record->handle;
    {
        std::lock_guard lock(TableMutex());
        // Must precede the first message, because SendMessageA finds the procedure through this
        // table.
        Windows()[window] = record;
    }
    // Lives on this stack frame, so a procedure may use the pointer only during the two creation
    // messages. The parent is passed on here and not stored in the record.
    CREATESTRUCTA cs{param,  instance, menu,      parent,  height,  width,
                     y,      x,        static_cast<LONG>(style), windowName, className, exStyle};
    const LPARAM lp = reinterpret_cast<LPARAM>(&cs);
    // A 0 from WM_NCCREATE skips WM_CREATE. Either refusal goes through DestroyWindow, so the
    // procedure still receives WM_DESTROY and WM_NCDESTROY and must cope with a half-built state.
    if (!SendMessageA(window, WM_NCCREATE, 0, lp) || SendMessageA(window, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(window);
        return nullptr;
    }
    // Shown last, so WM_CREATE has finished its setup before the show, activation and focus
    // messages arrive.
    if (style & WS_VISIBLE) ShowWindow(window, SW_SHOW);
    return window;
}

BOOL DestroyWindow(HWND window) {
    auto record = Require(window);
    if (!record) return FALSE;
    // Only the thread that created the window may destroy it; SendMessageA would refuse the
    // messages below from another thread.
    if (record->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (record->visible) {  // hidden without WM_SHOWWINDOW, as destruction does
        record->visible = false;
        win32_detail::Backend().Show(*record, false);
    }
    // Both messages go out while the window is still in the table, so their handlers can use the
    // handle as usual.
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard lock(TableMutex());
        // Erased before the input state is cleared: from here IsWindow is false, so the window
        // cannot gain the focus or activation again. The local pointer keeps the record alive for
        // the backend call at the end.
        Windows().erase(window);
    }
    win32_detail::ForgetWindowInput(window);
    win32_detail::ForgetWindowMessages(window, record->threadId);
    win32_detail::Backend().Destroy(*record);
    return TRUE;
}

BOOL IsWindow(HWND window) { return win32_detail::FindWindow(window) ? TRUE : FALSE; }

BOOL IsWindowVisible(HWND window) {
    auto record = win32_detail::FindWindow(window);
    return record && record->visible ? TRUE : FALSE;
}

BOOL IsIconic(HWND window) {
    auto record = win32_detail::FindWindow(window);
    return record && record->iconic ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call succeeded; a stale handle
// also gives FALSE, with the last error set.
BOOL ShowWindow(HWND window, int command) {
    auto record = Require(window);
    if (!record) return FALSE;
    const BOOL wasVisible = record->visible ? TRUE : FALSE;
    auto& backend = win32_detail::Backend();
    switch (command) {
        case SW_HIDE:
            if (record->visible) {
                record->visible = false;
                backend.Show(*record, false);
                SendMessageA(window, WM_SHOWWINDOW, FALSE, 0);
            }
            return wasVisible;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            // Only a real change reaches the backend and sends WM_SIZE; minimising twice is
            // silent. The stored rectangle keeps its normal size meanwhile.
            if (!record->iconic) {
                record->iconic = true;
                backend.Minimise(*record, true);
                NotifyMoveAndSize(window, *record, false, true);
            }
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            if (record->iconic) {
                record->iconic = false;
                backend.Minimise(*record, false);
                NotifyMoveAndSize(window, *record, false, true);
            }
            break;
        // Other commands, SW_SHOWMAXIMIZED among them, only make the window visible and leave its
        // rectangle and iconic state alone.
        default:
            break;
    }
    // Every command but SW_HIDE ends here, so minimising or restoring a hidden window also shows
    // it. The flag is set before WM_SHOWWINDOW, so IsWindowVisible is already true in the handler;
    // painting and activation follow the native show.
    if (!record->visible) {
        record->visible = true;
        SendMessageA(window, WM_SHOWWINDOW, TRUE, 0);
        backend.Show(*record, true);
        InvalidateRect(window, nullptr, TRUE);
        if (command != SW_SHOWNOACTIVATE && command != SW_SHOWNA) SetActiveWindow(window);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND window) {
    auto record = Require(window);
    if (!record) return FALSE;
    // Sent directly, ahead of anything queued. The handler has to validate the window, as
    // DefWindowProcA does, or needsPaint stays set.
    if (record->needsPaint) SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND window, const RECT* /*rect*/, BOOL /*erase*/) {
    auto record = Require(window);
    if (!record) return FALSE;
    // The whole window is marked whatever rectangle is given. The flag and the queue's pending
    // state must change together, here and in ValidateRect; the queue is that of the window's own
    // thread, not the caller's.
    record->needsPaint = true;
    win32_detail::SetPaintPending(window, record->threadId, true);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* /*rect*/) {
    auto record = Require(window);
    if (!record) return FALSE;
    record->needsPaint = false;
    win32_detail::SetPaintPending(window, record->threadId, false);
    return TRUE;
}

// The result always starts at 0,0; ClientToScreen gives the position on screen.
BOOL GetClientRect(HWND window, RECT* rect) {
    auto record = Require(window);
    if (!record || !rect) return FALSE;
    const RECT client = ClientRectOf(*record);
    *rect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    auto record = Require(window);
    if (!record || !rect) return FALSE;
    *rect = record->rect;
    return TRUE;
}

BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL menu, DWORD /*exStyle*/) {
    if (!rect) return FALSE;
    int frame = 0;
    // The thickest frame wins, in this order. WS_CAPTION consists of two bits, one of them
    // WS_BORDER, so it must be compared with the full mask or a plain border would pass for a
    // caption. With WS_BORDER alone, {0, 0, 100, 50} becomes {-1, -1, 101, 51}.
    if (style & WS_THICKFRAME)
        frame = kSizeFrame;
    else if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_DLGFRAME))
        frame = kFixedFrame;
    else if (style & WS_BORDER)
        frame = 1;
    // Caption and menu bar add height at the top only.
    int top = frame;
    if ((style & WS_CAPTION) == WS_CAPTION) top += kCaptionHeight;
    if (menu) top += kMenuHeight;
    rect->left -= frame;
    rect->right += frame;
    rect->top -= top;
    rect->bottom += frame;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    auto record = Require(window);
    if (!record) return FALSE;
    // A copy, because r below refers to the record itself and changes in place.
    const RECT old = record->rect;
    RECT& r = record->rect;
    // Moving keeps the old size, and sizing then works from the new corner. From {10, 10, 110,
    // 60}, a call with 50, 20, 200, 100 gives {50, 20, 150, 70} and then {50, 20, 250, 120}.
    if (!(flags & SWP_NOMOVE)) r = RECT{x, y, x + (old.right - old.left), y + (old.bottom - old.top)};
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(cx, 0);
        r.bottom = r.top + std::max(cy, 0);
    }
    if (!(flags & SWP_NOZORDER)) {
        // Only the two top-most markers have an effect; any other insertAfter leaves the order as
        // it is.
        if (insertAfter == HWND_TOPMOST) record->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) record->exStyle &= ~WS_EX_TOPMOST;
    }
    win32_detail::Backend().Update(*record);
    // Compared with the old rectangle, so a call that changes nothing sends neither WM_MOVE nor
    // WM_SIZE.
    const bool moved = r.left != old.left || r.top != old.top;
    const bool sized = (r.right - r.left) != (old.right - old.left) ||
                       (r.bottom - r.top) != (old.bottom - old.top);
    NotifyMoveAndSize(window, *record, moved, sized);
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(window, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
    if (flags & SWP_HIDEWINDOW) ShowWindow(window, SW_HIDE);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/) {
    // SWP_NOZORDER makes the null insertAfter meaningless, so the top-most state is kept.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SetWindowTextA(HWND window, const char* text) {
    auto record = Require(window);
    if (!record) return FALSE;
    record->title = text ? text : "";
    win32_detail::Backend().Update(*record);
    return TRUE;
}

int GetWindowTextA(HWND window, char* text, int maxCount) {
    auto record = Require(window);
    if (!record || !text || maxCount <= 0) return 0;
    // One byte is reserved for the terminator: a 10-byte title with maxCount 5 copies 4 bytes and
    // returns 4.
    const int n = std::min<int>(static_cast<int>(record->title.size()), maxCount - 1);
    std::memcpy(text, record->title.data(), static_cast<size_t>(n));
    text[n] = '\0';
    return n;
}

int GetWindowTextLengthA(HWND window) {
    auto record = Require(window);
    // Excludes the terminator, so a buffer for GetWindowTextA needs one byte more.
    return record ? static_cast<int>(record->title.size()) : 0;
}

LONG GetWindowLongA(HWND window, int index) {
    // Cut to 32 bits; a pointer kept in GWLP_USERDATA needs GetWindowLongPtrA.
    return static_cast<LONG>(GetWindowLongPtrA(window, index));
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    // Styles are bit masks, so they are widened without sign extension; user data below keeps its
    // sign.
    if (index == GWL_STYLE || index == GWL_EXSTYLE)
        return static_cast<LONG>(SetWindowLongPtrA(window, index, static_cast<DWORD>(value)));
    return static_cast<LONG>(SetWindowLongPtrA(window, index, value));
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    auto record = Require(window);
    if (!record) return 0;
    switch (index) {
        case GWL_STYLE: return static_cast<LONG>(record->style | (record->visible ? WS_VISIBLE : 0));
        case GWL_EXSTYLE: return static_cast<LONG>(record->exStyle);
        case GWLP_USERDATA: return record->userData;
        default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
    }
}

// A new style changes the frame (and so the client area) only; the outer rectangle stays until
// SetWindowPos moves it, as with SWP_FRAMECHANGED.
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    auto record = Require(window);
    if (!record) return 0;
    // Read through the getter, so the old style includes WS_VISIBLE when the window is shown, and
    // an unknown index sets the last error before the default case returns 0.
    const LONG_PTR old = GetWindowLongPtrA(window, index);
    switch (index) {
        case GWL_STYLE:
            // WS_VISIBLE in the new value is ignored; only showing, hiding or destroying changes
            // visibility.
            record->style = static_cast<DWORD>(value) & ~WS_VISIBLE;
            win32_detail::Backend().Update(*record);
            break;
        case GWL_EXSTYLE:
            record->exStyle = static_cast<DWORD>(value);
            win32_detail::Backend().Update(*record);
            break;
        case GWLP_USERDATA: record->userData = value; break;
        default: return 0;
    }
    return old;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    auto record = Require(window);
    if (!record || !point) return FALSE;
    const RECT client = ClientRectOf(*record);
    // With the client area at 11, 21, the point 5, 5 becomes 16, 26; ScreenToClient subtracts the
    // same offset.
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    auto record = Require(window);
    if (!record || !point) return FALSE;
    const RECT client = ClientRectOf(*record);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId) {
    auto record = win32_detail::FindWindow(window);
    // Every window in the table belongs to this process, so its own id is the answer; an unknown
    // handle gives 0 for both values.
    if (processId) *processId = record ? static_cast<DWORD>(::getpid()) : 0;
    return record ? record->threadId : 0;
}

HMENU GetMenu(HWND window) {
    auto record = Require(window);
    return record ? record->menu : nullptr;
}

BOOL SetMenu(HWND window, HMENU menu) {
    auto record = Require(window);
    if (!record) return FALSE;
    // Layout depends only on whether the menu is null. Going from none to one moves the client
    // area down by kMenuHeight inside an unchanged outer rectangle, and no WM_SIZE is sent.
    record->menu = menu;
    return TRUE;
}

BOOL DrawMenuBar(HWND window) { return IsWindow(window); }
HMENU GetSystemMenu(HWND /*window*/, BOOL /*revert*/) { return nullptr; }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto record = Require(window);
    if (!record || !record->proc) return 0;
    // The procedure runs directly on the caller's stack, so a call from another thread is refused
    // with 0 instead of being handed over.
    if (record->threadId != GetCurrentThreadId()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // No lock is held here, so the procedure may call back into any window function, and the local
    // pointer keeps the record alive if it destroys its own window.
    return record->proc(window, message, wParam, lParam);
}

