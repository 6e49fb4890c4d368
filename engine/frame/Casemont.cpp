/*
 * Creates a top-level window for a frame object, routes the window's messages to handlers and runs
 * the message loop. Create passes the frame as creation parameter; WndProc receives it with
 * WM_NCCREATE, stores it under the window handle in the process-wide map and finds it there for
 * later messages. MsgProc then searches the frame's own sorted handler list, which the constructor
 * fills before Create can run. At the end the window must go first, then its map entry, then the
 * private data, because messages sent during destruction still need both.
 */
#include "engine/frame/Casemont.h"

#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "engine/frame/MousePoint.h"

using CasemontImpl::PointOf;

namespace {

constexpr int32_t kNoWindow = 0x61000000;

// The process-wide window map: window handle -> frame. It exists while something uses it.
LONG g_mapUses = 0;
std::map<HWND, CCasemont*>* g_windowMap = nullptr;

// The first use creates the map and the last release deletes it, so the calls must come in pairs.
// One living frame keeps the count at 2; a dispatch lifts it to 3 and back, and the map stays.
void UseWindowMap() {
    if (InterlockedIncrement(&g_mapUses) == 1) g_windowMap = new std::map<HWND, CCasemont*>;
}
void ReleaseWindowMap() {
    if (InterlockedDecrement(&g_mapUses) == 0) {
        delete g_windowMap;
        g_windowMap = nullptr;
    }
}

}  // namespace

struct CCasemont::Private {
    Private() { UseWindowMap(); }
    ~Private() { ReleaseWindowMap(); }
    std::string modulePath;
    std::vector<std::pair<UINT, MessageHandler>> map;  // sorted by message number
    UINT wheelMessage = 0;
};

// The handlers the constructor puts in the map; they reach the frame's protected state.
struct CasemontHandlers {
    // Handlers whose On... operation yields no result return 1, so that MsgProc goes on to default
    // processing after them.
    static LRESULT Char(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        f->OnChar(static_cast<char>(w), l);
        return 1;
    }
    // OnClose decides: nonzero lets DefWindowProcA destroy the window, 0 ends the dispatch and the
    // window stays open.
    static LRESULT Close(CCasemont* f, HWND, WPARAM, LPARAM) { return f->OnClose(); }
    static LRESULT Command(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        f->OnCommand(w, l);
        return 1;
    }
    static LRESULT Create(CCasemont* f, HWND window, WPARAM, LPARAM l) {
        // Stored before OnCreate runs, so that the wrappers already work there although
        // CreateWindowExA has not returned yet. Create relies on it as well: it checks window_ and
        // not the result of CreateWindowExA.
        f->window_ = window;
        return f->OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(l));
    }
    static LRESULT Destroy(CCasemont* f, HWND, WPARAM, LPARAM) {
        f->OnDestroy();
        // Makes GetMessageA return 0, which ends the loop in Run; the 0 given here becomes Run's
        // result.
        PostQuitMessage(0);
        return 1;
    }
    static LRESULT DisplayChange(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        // wParam holds the colour depth, lParam the size: 0x04380780 gives width 0x0780 = 1920 and
        // height 0x0438 = 1080.
        f->OnDisplayChange(static_cast<DWORD>(w), LOWORD(l), HIWORD(l));
        return 1;
    }
    static LRESULT DropFiles(CCasemont* f, HWND, WPARAM w, LPARAM) {
        f->OnDropFiles(w);
        return 1;
    }
    static LRESULT EndSession(CCasemont* f, HWND, WPARAM w, LPARAM) {
        f->OnEndSession(static_cast<BOOL>(w));
        return 1;
    }
    static LRESULT KeyDown(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        f->OnKeyDown(static_cast<int>(w), l);
        return 1;
    }
    static LRESULT KeyUp(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        f->OnKeyUp(static_cast<int>(w), l);
        return 1;
    }
    template <void (CCasemont::*Handler)(UINT, POINT)>
    static LRESULT Mouse(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        (f->*Handler)(static_cast<UINT>(w), PointOf(l));
        return 1;
    }
    static LRESULT MouseWheel(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        // The wheel distance is signed, hence the cast to short: an upper word of 0xFF88 means
        // -120, one of 0x0078 means 120. Unlike the button and move messages, this one carries its
        // point in screen coordinates.
        f->OnMouseWheel(static_cast<UINT>(w), static_cast<short>(HIWORD(w)), PointOf(l));
        return 1;
    }
    // Takes the outer corner from the window itself, since WM_MOVE's lParam describes the client
    // area. A caller that passes windowLeft_ and windowTop_ back to SetWindowPos needs the outer
    // corner; with the client position the window would shift by its border and caption.
    static LRESULT Move(CCasemont* f, HWND window, WPARAM, LPARAM) {
        RECT rect{};
        ::GetWindowRect(window, &rect);
        f->windowLeft_ = rect.left;
        f->windowTop_ = rect.top;
        return 1;
    }
    static LRESULT Paint(CCasemont* f, HWND, WPARAM, LPARAM) {
        // OnPaint need not validate the update region: the result 1 leads to DefWindowProcA, which
        // does so. With a result of 0 and an empty OnPaint, WM_PAINT would come again and again.
        f->OnPaint();
        return 1;
    }
    static LRESULT QueryEndSession(CCasemont* f, HWND, WPARAM, LPARAM) {
        // The answer doubles as the dispatch result: 0 ends the dispatch and is returned to the
        // system as a refusal.
        return f->OnQueryEndSession();
    }
    static LRESULT SysKeyDown(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        // Windows reports F10 as a system key even without Alt. It is passed on as an ordinary key
        // here and in SysKeyUp, so that press and release reach the matching pair of operations.
        if (w == VK_F10)
            f->OnKeyDown(VK_F10, l);
        else
            f->OnSysKeyDown(static_cast<int>(w), l);
        return 1;
    }
    static LRESULT SysKeyUp(CCasemont* f, HWND, WPARAM w, LPARAM l) {
        if (w == VK_F10)
            f->OnKeyUp(VK_F10, l);
        else
            f->OnSysKeyUp(static_cast<int>(w), l);
        return 1;
    }
};

tagAppCreateState::tagAppCreateState()
    : WndClass{}, lpszTitle(nullptr), lpszAccelName(nullptr), dwWidth(0), dwHeight(0),
      dwBitDepth(0), bFullScreen(1), dwRefreshRate(0), dwIntervalRate(0) {
    // RegisterClassExA expects the structure's size in this field.
    WndClass.cbSize = sizeof(WNDCLASSEXA);
}

CCasemont::CCasemont() : private_(new Private) {
    // The second of the frame's two uses of the map; Private took the first. The destructor gives
    // both back, one through delete private_ and one directly.
    UseWindowMap();
    private_->modulePath = GetProgramFolder();
    // Relative data names resolve against the program's folder.
    if (::chdir(private_->modulePath.c_str()) != 0) SetLastError(static_cast<DWORD>(errno));
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    // Applies to the Windows 9x family up to build 1000, where the wheel is reported through a
    // registered message and not WM_MOUSEWHEEL. That family keeps version digits in the upper word
    // of the build number, hence the mask: a lower word of 950 passes, 1998 does not.
    if (GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
        (version.dwBuildNumber & 0xFFFF) <= 1000)
        wheelMessage_ = private_->wheelMessage = RegisterWindowMessageA("MSWHEEL_ROLLMSG");

    using H = CasemontHandlers;
    // The order of this list is free, since RegisterMessageCallback inserts each entry at its
    // sorted place.
    const std::pair<UINT, MessageHandler> handlers[] = {
        {WM_CHAR, H::Char},
        {WM_CLOSE, H::Close},
        {WM_COMMAND, H::Command},
        {WM_CREATE, H::Create},
        {WM_DESTROY, H::Destroy},
        {WM_DISPLAYCHANGE, H::DisplayChange},
        {WM_DROPFILES, H::DropFiles},
        {WM_ENDSESSION, H::EndSession},
        {WM_KEYDOWN, H::KeyDown},
        {WM_KEYUP, H::KeyUp},
        {WM_LBUTTONDBLCLK, H::Mouse<&CCasemont::OnLButtonDblClk>},
        {WM_LBUTTONDOWN, H::Mouse<&CCasemont::OnLButtonDown>},
        {WM_LBUTTONUP, H::Mouse<&CCasemont::OnLButtonUp>},
        {WM_MBUTTONDBLCLK, H::Mouse<&CCasemont::OnMButtonDblClk>},
        {WM_MBUTTONDOWN, H::Mouse<&CCasemont::OnMButtonDown>},
        {WM_MBUTTONUP, H::Mouse<&CCasemont::OnMButtonUp>},
        {WM_MOUSEWHEEL, H::MouseWheel},
        {WM_MOUSEMOVE, H::Mouse<&CCasemont::OnMouseMove>},
        {WM_MOVE, H::Move},
        {WM_PAINT, H::Paint},
        {WM_QUERYENDSESSION, H::QueryEndSession},
        {WM_RBUTTONDBLCLK, H::Mouse<&CCasemont::OnRButtonDblClk>},
        {WM_RBUTTONDOWN, H::Mouse<&CCasemont::OnRButtonDown>},
        {WM_RBUTTONUP, H::Mouse<&CCasemont::OnRButtonUp>},
        {WM_SYSKEYDOWN, H::SysKeyDown},
        {WM_SYSKEYUP, H::SysKeyUp},
    };
    for (const auto& [message, handler] : handlers) RegisterMessageCallback(message, handler);
}

CCasemont::~CCasemont() {
    // Virtual calls made from here reach the versions of this class, because the derived part is
    // already gone. A derived class that wants its own OnDestroy to run must destroy the window in
    // its own destructor.
    if (window_ && IsWindow(window_)) {
        DestroyWindow(window_);
        MSG msg;
        // Empties the queue of the whole thread, including the WM_QUIT that the Destroy handler
        // posted; left there, it would end the next message loop on this thread at once.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Without this, a later window that gets the same handle value would be dispatched to a
    // deleted frame.
    if (g_windowMap) g_windowMap->erase(window_);
    delete private_;
    ReleaseWindowMap();
}

// Keeps one entry per message, sorted, as the binary search in MsgProc requires. A second
// registration replaces the handler in place and returns the former one, which a caller can keep
// in order to chain to it. A null fn leaves the entry but disables it: MsgProc then goes straight
// on to the later steps.
CCasemont::MessageHandler CCasemont::RegisterMessageCallback(UINT message, MessageHandler fn) {
    auto& map = private_->map;
    auto it = std::lower_bound(map.begin(), map.end(), message,
                               [](const auto& entry, UINT m) { return entry.first < m; });
    if (it != map.end() && it->first == message) return std::exchange(it->second, fn);
    map.insert(it, {message, fn});
    return nullptr;
}

LRESULT CCasemont::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CCasemont* frame = nullptr;
    // Holds the map during the lookup, as a message may arrive when no frame keeps it alive. The
    // frame pointer is copied out before the release, and the use is not held while the handlers
    // run.
    UseWindowMap();
    if (auto found = g_windowMap->find(window); found != g_windowMap->end()) frame = found->second;
    ReleaseWindowMap();
    if (frame) return frame->MsgProc(window, message, wParam, lParam);
    // The first message that carries the creation parameter. Messages before it, and windows
    // created with a null parameter, get default processing. The frame has to be entered now so
    // that WM_CREATE already finds it.
    if (message == WM_NCCREATE) {
        frame = static_cast<CCasemont*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
        if (frame) {
            UseWindowMap();
            (*g_windowMap)[window] = frame;
            ReleaseWindowMap();
            return frame->MsgProc(window, message, wParam, lParam);
        }
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CCasemont::MsgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const auto& map = private_->map;
    auto it = std::lower_bound(map.begin(), map.end(), message,
                               [](const auto& entry, UINT m) { return entry.first < m; });
    // The iterator is not used after the handler returns, so a handler may itself register
    // callbacks, which can move the list. A nonzero result means no more than "go on"; its value
    // is dropped and the sender sees what DefWindowProcA returns.
    if (it != map.end() && it->first == message && it->second)
        if (it->second(this, window, wParam, lParam) == 0) return 0;
    // Numbers from 0xC000 up belong to registered messages and go to neither operation.
    if (message >= WM_USER && message < WM_APP)
        OnUser(message, wParam, lParam);
    else if (message >= WM_APP && message < 0xC000)
        OnApp(message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

int32_t CCasemont::Create(tagAppCreateState* state) {
    // Once window_ is set the record is ignored and the call just tests whether that window still
    // exists. A null state without a window yields kNoWindow.
    if (!window_ && state) {
        state->WndClass.lpfnWndProc = &CCasemont::WndProc;
        state->WndClass.cbClsExtra = 0;
        state->WndClass.cbWndExtra = 0;
        RegisterClassExA(&state->WndClass);  // a class registered before is simply reused
        clientWidth_ = state->dwWidth;
        clientHeight_ = state->dwHeight;
        RECT rect{0, 0, static_cast<LONG>(state->dwWidth), static_cast<LONG>(state->dwHeight)};
        DWORD style = fullScreenStyle_;
        if (!state->bFullScreen) {
            style = windowedStyle_;
            // Grows the client size to the outer size, with room for a menu bar. Left and top
            // become negative, so the size passed on is a difference of edges and not right and
            // bottom alone.
            AdjustWindowRect(&rect, style, TRUE);
        }
        // The last argument travels to WndProc as lpCreateParams. It has to be a CCasemont
        // pointer, since WndProc casts the untyped value back to exactly that type.
        CreateWindowExA(0, state->WndClass.lpszClassName, state->lpszTitle, style, CW_USEDEFAULT,
                        CW_USEDEFAULT, rect.right - rect.left, rect.bottom - rect.top, nullptr,
                        nullptr, state->WndClass.hInstance, this);
        if (state->lpszAccelName) accelerators_ = LoadAcceleratorsA(nullptr, state->lpszAccelName);
    }
    return window_ && IsWindow(window_) ? 0 : kNoWindow;
}

int32_t CCasemont::Run() {
    ShowWindow(window_, SW_SHOWNORMAL);
    MSG msg{};
    // Ends on 0 (WM_QUIT) and on -1 (failure) alike.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // A translated key has already been sent as a command; dispatching it too would handle the
        // key twice.
        if (accelerators_ && TranslateAcceleratorA(msg.hwnd, accelerators_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int32_t>(msg.wParam);
}

// Posted, not sent: the call returns at once and OnClose still decides when the loop gets to the
// message.
void CCasemont::PostClose() const { ::PostMessageA(window_, WM_CLOSE, 0, 0); }

// The text belongs to the frame and is valid as long as the frame lives.
const char* CCasemont::GetModulePath() const { return private_->modulePath.c_str(); }

// Callers convert frame pointers that may be null; the compiler must not assume otherwise.
CCasemont::operator HWND() const {
    const CCasemont* self = this;
    // The empty statement claims to read and rewrite self, so the compiler has to treat it as an
    // unknown value and keeps the null test below.
    asm("" : "+r"(self));
    return self ? self->window_ : nullptr;
}

// This wrapper and those after it pass window_ to the system function of the same name. The
// leading :: is needed, as the plain name would find the member itself.
HWND CCasemont::SetActiveWindow() const { return ::SetActiveWindow(window_); }
BOOL CCasemont::GetClientRect(RECT* rect) const { return ::GetClientRect(window_, rect); }
BOOL CCasemont::GetWindowRect(RECT* rect) const { return ::GetWindowRect(window_, rect); }
int CCasemont::GetWindowTextA(char* text, int maxCount) const {
    return ::GetWindowTextA(window_, text, maxCount);
}
BOOL CCasemont::SetWindowTextA(const char* text) const { return ::SetWindowTextA(window_, text); }
BOOL CCasemont::IsIconic() const { return ::IsIconic(window_); }
BOOL CCasemont::SetWindowPos(HWND insertAfter, int x, int y, UINT flags) const {
    // The two zeros are a size that SWP_NOSIZE makes the system ignore.
    return ::SetWindowPos(window_, insertAfter, x, y, 0, 0, flags | SWP_NOSIZE);
}
BOOL CCasemont::PostMessageA(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::PostMessageA(window_, message, wParam, lParam);
}
LRESULT CCasemont::SendMessageA(UINT message, WPARAM wParam, LPARAM lParam) const {
    return ::SendMessageA(window_, message, wParam, lParam);
}
HICON CCasemont::SetIcon(HICON icon, int big) const {
    // The result is the icon set before, as WM_SETICON reports it; the frame does not keep or
    // destroy either icon.
    return reinterpret_cast<HICON>(::SendMessageA(window_, WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                                                  reinterpret_cast<LPARAM>(icon)));
}
BOOL CCasemont::DrawMenuBar() const { return ::DrawMenuBar(window_); }
HMENU CCasemont::GetMenu() const { return ::GetMenu(window_); }
HMENU CCasemont::GetSystemMenu(int revert) const { return ::GetSystemMenu(window_, revert); }
BOOL CCasemont::SetMenu(HMENU menu) const { return ::SetMenu(window_, menu); }
HWND CCasemont::SetCapture() const { return ::SetCapture(window_); }
BOOL CCasemont::ReleaseCapture() const { return ::ReleaseCapture(); }
BOOL CCasemont::ClientToScreen(POINT* point) const { return ::ClientToScreen(window_, point); }
BOOL CCasemont::ScreenToClient(POINT* point) const { return ::ScreenToClient(window_, point); }
HDC CCasemont::GetDC() const { return ::GetDC(window_); }
int CCasemont::ReleaseDC(HDC dc) const { return ::ReleaseDC(window_, dc); }

void CCasemont::OnApp(UINT, WPARAM, LPARAM) {}
void CCasemont::OnChar(char, LPARAM) {}
int CCasemont::OnClose() { return -1; }
void CCasemont::OnCommand(WPARAM, LPARAM) {}
// 0 ends the dispatch, and as the result of WM_CREATE it lets the creation continue.
int CCasemont::OnCreate(HWND, CREATESTRUCTA*) { return 0; }
void CCasemont::OnDestroy() {}
void CCasemont::OnDisplayChange(DWORD, DWORD, DWORD) {}
void CCasemont::OnDropFiles(WPARAM) {}
void CCasemont::OnEndSession(BOOL) {}
void CCasemont::OnKeyDown(int, LPARAM) {}
void CCasemont::OnKeyUp(int, LPARAM) {}
void CCasemont::OnLButtonDblClk(UINT, POINT) {}
void CCasemont::OnLButtonDown(UINT, POINT) {}
void CCasemont::OnLButtonUp(UINT, POINT) {}
void CCasemont::OnMButtonUp(UINT, POINT) {}
void CCasemont::OnMButtonDblClk(UINT, POINT) {}
void CCasemont::OnMButtonDown(UINT, POINT) {}
void CCasemont::OnMouseWheel(UINT, short, POINT) {}
void CCasemont::OnMouseMove(UINT, POINT) {}
void CCasemont::OnPaint() {}
int CCasemont::OnQueryEndSession() { return 1; }
int CCasemont::OnQueryOpen() { return 1; }
void CCasemont::OnRButtonDblClk(UINT, POINT) {}
void CCasemont::OnRButtonDown(UINT, POINT) {}
void CCasemont::OnRButtonUp(UINT, POINT) {}
void CCasemont::OnSysKeyDown(int, LPARAM) {}
void CCasemont::OnSysKeyUp(int, LPARAM) {}
void CCasemont::OnUser(UINT, WPARAM, LPARAM) {}
