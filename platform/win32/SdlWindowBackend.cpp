// Real windows through SDL2: native events become the WM_ messages the game reads.
//
// Input (keys, characters, mouse) is posted to the window's queue like the original system's
// input; activation, focus, minimising, moving, exposure and closing are sent to the window
// procedure at once, as they are there. Characters arrive as CP932 bytes, one WM_CHAR per byte.
#include <SDL2/SDL.h>
#include <iconv.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>

#include <mutex>
#include <string>

#include "platform/win32/WindowBackend.h"
#include "platform/win32/WindowLocal.h"

using win32_detail::WindowRecord;

namespace {

int VirtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return VK_NUMPAD0 + 1 + (key - SDLK_KP_1);
    switch (key) {
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_TAB: return VK_TAB;
        case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_PAUSE: return VK_PAUSE;
        case SDLK_CAPSLOCK: return VK_CAPITAL;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_END: return VK_END;
        case SDLK_HOME: return VK_HOME;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
        case SDLK_INSERT: return VK_INSERT;
        case SDLK_DELETE: return VK_DELETE;
        case SDLK_KP_0: return VK_NUMPAD0;
        case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
        case SDLK_KP_PLUS: return VK_ADD;
        case SDLK_KP_MINUS: return VK_SUBTRACT;
        case SDLK_KP_PERIOD: return VK_DECIMAL;
        case SDLK_KP_DIVIDE: return VK_DIVIDE;
        case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
        case SDLK_SCROLLLOCK: return VK_SCROLL;
        case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT: case SDLK_RALT: return VK_MENU;
        case SDLK_SEMICOLON: return VK_OEM_1;
        case SDLK_EQUALS: return VK_OEM_PLUS;
        case SDLK_COMMA: return VK_OEM_COMMA;
        case SDLK_MINUS: return VK_OEM_MINUS;
        case SDLK_PERIOD: return VK_OEM_PERIOD;
        case SDLK_SLASH: return VK_OEM_2;
        case SDLK_BACKQUOTE: return VK_OEM_3;
        case SDLK_LEFTBRACKET: return VK_OEM_4;
        case SDLK_BACKSLASH: return VK_OEM_5;
        case SDLK_RIGHTBRACKET: return VK_OEM_6;
        case SDLK_QUOTE: return VK_OEM_7;
        default: return 0;
    }
}

bool IsExtended(SDL_Keycode key) {
    switch (key) {
        case SDLK_RCTRL: case SDLK_RALT: case SDLK_INSERT: case SDLK_DELETE: case SDLK_HOME:
        case SDLK_END: case SDLK_PAGEUP: case SDLK_PAGEDOWN: case SDLK_LEFT: case SDLK_RIGHT:
        case SDLK_UP: case SDLK_DOWN: case SDLK_KP_ENTER: case SDLK_KP_DIVIDE:
            return true;
        default:
            return false;
    }
}

WPARAM MouseKeys(uint32_t buttons) {
    WPARAM keys = 0;
    if (buttons & SDL_BUTTON_LMASK) keys |= MK_LBUTTON;
    if (buttons & SDL_BUTTON_RMASK) keys |= MK_RBUTTON;
    if (buttons & SDL_BUTTON_MMASK) keys |= MK_MBUTTON;
    const SDL_Keymod mod = SDL_GetModState();
    if (mod & KMOD_SHIFT) keys |= MK_SHIFT;
    if (mod & KMOD_CTRL) keys |= MK_CONTROL;
    return keys;
}

// Converts UTF-8 text to CP932 bytes; characters without a CP932 form are dropped.
std::string ToCp932(const char* utf8) {
    iconv_t cd = ::iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    const char* in = utf8;
    size_t inLeft = std::strlen(utf8);
    while (inLeft > 0) {
        char buffer[16];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = ::iconv(cd, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            // skip one UTF-8 character that has no CP932 form
            do {
                ++in;
                --inLeft;
            } while (inLeft > 0 && (static_cast<unsigned char>(*in) & 0xC0) == 0x80);
        }
    }
    ::iconv_close(cd);
    return out;
}

class SdlBackend : public win32_detail::NativeBackend {
  public:
    bool Create(WindowRecord& window) override {
        RECT client{0, 0, 0, 0};
        ClientSize(window, &client);
        window.native = SDL_CreateWindow(window.title.c_str(), window.rect.left + Offset(window).x,
                                         window.rect.top + Offset(window).y,
                                         std::max<int>(client.right, 1),
                                         std::max<int>(client.bottom, 1),
                                         SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | Flags(window));
        if (window.native && FullScreenForm(window)) CoverMonitor(window);
        return window.native != nullptr;
    }

    void Destroy(WindowRecord& window) override {
        if (window.native) SDL_DestroyWindow(window.native);
        window.native = nullptr;
    }

    void Show(WindowRecord& window, bool visible) override {
        if (!window.native) return;
        if (visible) {
            SDL_ShowWindow(window.native);
            SDL_RaiseWindow(window.native);
        } else {
            SDL_HideWindow(window.native);
        }
    }

    void Update(WindowRecord& window) override {
        if (!window.native) return;
        RECT client{};
        ClientSize(window, &client);
        SDL_SetWindowTitle(window.native, window.title.c_str());
        SDL_SetWindowBordered(window.native, Flags(window) & SDL_WINDOW_BORDERLESS ? SDL_FALSE
                                                                                    : SDL_TRUE);
        SDL_SetWindowAlwaysOnTop(window.native,
                                 window.exStyle & WS_EX_TOPMOST ? SDL_TRUE : SDL_FALSE);
        const bool fullScreen = FullScreenForm(window);
        if (!fullScreen) SDL_SetWindowFullscreen(window.native, 0);
        SDL_SetWindowResizable(window.native, !fullScreen && (window.style & WS_CAPTION) == WS_CAPTION
                                                  ? SDL_TRUE : SDL_FALSE);
        if (fullScreen) {
            CoverMonitor(window);
            return;
        }
        SDL_SetWindowSize(window.native, std::max<int>(client.right, 1),
                          std::max<int>(client.bottom, 1));
        SDL_SetWindowPosition(window.native, window.rect.left + Offset(window).x,
                              window.rect.top + Offset(window).y);
    }

    // The whole monitor, the back buffer scaled into it with its aspect kept: the window takes
    // the display's bounds first (which is all there is without a window manager), then SDL's
    // desktop full screen.
    void CoverMonitor(WindowRecord& window) {
        SDL_Rect bounds{0, 0, 0, 0};
        const int display = std::max(SDL_GetWindowDisplayIndex(window.native), 0);
        if (SDL_GetDisplayBounds(display, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
            SDL_SetWindowPosition(window.native, bounds.x, bounds.y);
            SDL_SetWindowSize(window.native, bounds.w, bounds.h);
        }
        SDL_SetWindowFullscreen(window.native, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    void Minimise(WindowRecord& window, bool minimised) override {
        if (!window.native) return;
        if (minimised)
            SDL_MinimizeWindow(window.native);
        else
            SDL_RestoreWindow(window.native);
    }

    void Pump() override {
        if (GetCurrentThreadId() != thread_) return;  // SDL delivers events on its own thread
        closeSent_ = false;
        SDL_Event event;
        while (SDL_PollEvent(&event)) Translate(event);
    }

    void DesktopSize(int* width, int* height) override {
        SDL_DisplayMode mode{};
        if (SDL_GetDesktopDisplayMode(0, &mode) != 0) {
            *width = 1280;
            *height = 1024;
            return;
        }
        *width = mode.w;
        *height = mode.h;
    }

    void ShowPointer(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    void Capture(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

    // Over a window whose client is shown scaled, the pointer is given in the client's own
    // coordinates (as placed on the screen by the window's rectangle), so that what the game
    // makes of it with ScreenToClient is the point of its picture under the pointer.
    // The point is the last one the pointer's events gave (a move, a button, the crossing out
    // of a window), as the game's WM_MOUSEMOVE messages have it: SDL's global position is read
    // again from the display only after raw device motion, which a warped or remote pointer
    // never sends, and would stay where the last click was.
    // Once the pointer has left the window, its events give only the edge it crossed (SDL keeps
    // the point inside the window): the global position then counts where it lies outside the
    // window, and otherwise (not read again since) the point just past that edge.
    bool PointerPosition(POINT* screen) override {
        Uint32 id = 0;
        int x = 0, y = 0;
        bool left = false;
        {
            std::lock_guard lock(pointerMutex_);
            id = pointerWindow_;
            x = pointerX_;
            y = pointerY_;
            left = pointerLeft_;
        }
        SDL_Window* native = id ? SDL_GetWindowFromID(id) : nullptr;
        const HWND window = native ? win32_detail::WindowOfNative(native) : nullptr;
        const auto record = window ? win32_detail::FindWindow(window) : nullptr;
        int gx = 0, gy = 0;
        if (!record || left) SDL_GetGlobalMouseState(&gx, &gy);
        if (!record) {
            *screen = POINT{gx, gy};
            return true;
        }
        int width = 0, height = 0;
        SDL_GetWindowSize(native, &width, &height);
        if (left) {
            int wx = 0, wy = 0;
            SDL_GetWindowPosition(native, &wx, &wy);
            if (gx < wx || gy < wy || gx >= wx + width || gy >= wy + height) {
                x = gx - wx;
                y = gy - wy;
            } else {
                const int toLeft = x, toRight = width - 1 - x, toTop = y, toBottom = height - 1 - y;
                const int nearest = std::min({toLeft, toRight, toTop, toBottom});
                if (nearest == toLeft)
                    x = -1;
                else if (nearest == toRight)
                    x = width;
                else if (nearest == toTop)
                    y = -1;
                else
                    y = height;
            }
        }
        POINT client = ToClient(*record, x, y);
        // A point outside the picture stays outside the client once scaled.
        RECT size{};
        ClientSize(*record, &size);
        if (x < 0) client.x = std::min<LONG>(client.x, -1);
        if (y < 0) client.y = std::min<LONG>(client.y, -1);
        if (x >= width) client.x = std::max<LONG>(client.x, size.right);
        if (y >= height) client.y = std::max<LONG>(client.y, size.bottom);
        *screen = POINT{client.x + record->rect.left + Offset(*record).x,
                        client.y + record->rect.top + Offset(*record).y};
        return true;
    }

    void WarpPointer(POINT screen) override {
        SDL_Window* native = SDL_GetMouseFocus();
        const HWND window = native ? win32_detail::WindowOfNative(native) : nullptr;
        const auto record = window ? win32_detail::FindWindow(window) : nullptr;
        if (!record) {
            SDL_WarpMouseGlobal(screen.x, screen.y);
            TrackPointer(0, 0, 0);  // SDL reads its global position again after its own warp
            return;
        }
        const POINT at = FromClient(*record, screen.x - record->rect.left - Offset(*record).x,
                                    screen.y - record->rect.top - Offset(*record).y);
        SDL_WarpMouseInWindow(native, at.x, at.y);
        // Where it was put, before the display's motion event for it arrives.
        TrackPointer(SDL_GetWindowID(native), at.x, at.y);
    }

    DWORD thread_ = GetCurrentThreadId();
    uint32_t buttons_ = 0;  // SDL button mask as the events so far left it
    bool closeSent_ = false;  // a close request was sent during this pump
    // The pointer as its last event gave it: the SDL window (0: none yet) and the point in it.
    // Read from any thread that stamps a message.
    std::mutex pointerMutex_;
    Uint32 pointerWindow_ = 0;
    int pointerX_ = 0, pointerY_ = 0;
    bool pointerLeft_ = false;  // it has left that window since

    void TrackPointer(Uint32 window, int x, int y) {
        std::lock_guard lock(pointerMutex_);
        pointerWindow_ = window;
        pointerX_ = x;
        pointerY_ = y;
        pointerLeft_ = false;
    }
    void PointerLeft(Uint32 window, bool left) {
        std::lock_guard lock(pointerMutex_);
        if (window == pointerWindow_) pointerLeft_ = left;
    }

  private:
    static POINT Offset(const WindowRecord& window) {
        return win32_detail::ClientOffset(window.style, window.menu != nullptr);
    }
    static void ClientSize(const WindowRecord& window, RECT* client) {
        RECT frame{0, 0, 0, 0};
        AdjustWindowRect(&frame, window.style, window.menu != nullptr);
        client->right = (window.rect.right - window.rect.left) - (frame.right - frame.left);
        client->bottom = (window.rect.bottom - window.rect.top) - (frame.bottom - frame.top);
    }
    // The device's full-screen form: a top-most popup without caption at the origin.
    static bool FullScreenForm(const WindowRecord& window) {
        return (window.style & WS_POPUP) && (window.style & WS_CAPTION) != WS_CAPTION &&
               (window.exStyle & WS_EX_TOPMOST) && window.rect.left == 0 && window.rect.top == 0;
    }
    // Where the client's picture is shown in the SDL window.
    static kivo::ShownRect Shown(const WindowRecord& window) {
        RECT client{};
        ClientSize(window, &client);
        int width = 0, height = 0;
        SDL_GetWindowSize(window.native, &width, &height);
        if (width == client.right && height == client.bottom) return {0, 0, width, height};
        return kivo::FitKeepingAspect(width, height, client.right, client.bottom);
    }
    // SDL window coordinates to the client's, and back.
    static POINT ToClient(const WindowRecord& window, int x, int y) {
        RECT client{};
        ClientSize(window, &client);
        const kivo::ShownRect r = Shown(window);
        if (r.width <= 0 || r.height <= 0) return POINT{x, y};
        return POINT{static_cast<LONG>(std::floor(double(x - r.x) * client.right / r.width)),
                     static_cast<LONG>(std::floor(double(y - r.y) * client.bottom / r.height))};
    }
    static POINT FromClient(const WindowRecord& window, int x, int y) {
        RECT client{};
        ClientSize(window, &client);
        const kivo::ShownRect r = Shown(window);
        if (client.right <= 0 || client.bottom <= 0) return POINT{x, y};
        return POINT{static_cast<LONG>(r.x + (x + 0.5) * r.width / client.right),
                     static_cast<LONG>(r.y + (y + 0.5) * r.height / client.bottom)};
    }
    // The client point of an event at (x, y) in the SDL window.
    static LPARAM ClientPoint(SDL_Window* native, int x, int y) {
        const HWND window = native ? win32_detail::WindowOfNative(native) : nullptr;
        const auto record = window ? win32_detail::FindWindow(window) : nullptr;
        const POINT p = record ? ToClient(*record, x, y) : POINT{x, y};
        return MAKELPARAM(p.x, p.y);
    }

    // A popup without caption is the borderless full-screen form.
    static uint32_t Flags(const WindowRecord& window) {
        uint32_t flags = 0;
        // A captioned window can be made larger: its picture is scaled to it.
        flags |= (window.style & WS_CAPTION) != WS_CAPTION ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE;
        if (window.exStyle & WS_EX_TOPMOST) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
        return flags;
    }

    void Translate(const SDL_Event& event) {
        switch (event.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: Key(event.key); break;
            case SDL_TEXTINPUT: {
                const HWND window = win32_detail::WindowOfNative(
                    SDL_GetWindowFromID(event.text.windowID));
                if (!window) break;
                for (char byte : ToCp932(event.text.text))
                    PostMessageA(window, WM_CHAR, static_cast<unsigned char>(byte), 1);
                break;
            }
            case SDL_MOUSEMOTION: {
                const HWND window = win32_detail::WindowOfNative(
                    SDL_GetWindowFromID(event.motion.windowID));
                buttons_ = event.motion.state;
                TrackPointer(event.motion.windowID, event.motion.x, event.motion.y);
                if (window)
                    PostMessageA(window, WM_MOUSEMOVE, MouseKeys(buttons_),
                                 ClientPoint(SDL_GetWindowFromID(event.motion.windowID),
                                             event.motion.x, event.motion.y));
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: Button(event.button); break;
            case SDL_MOUSEWHEEL: {
                const HWND window = win32_detail::WindowOfNative(
                    SDL_GetWindowFromID(event.wheel.windowID));
                if (!window || event.wheel.y == 0) break;
                POINT screen{};
                PointerPosition(&screen);  // the wheel's point is in screen coordinates
                const auto delta = static_cast<uint16_t>(static_cast<int16_t>(
                    event.wheel.y * WHEEL_DELTA *
                    (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1)));
                PostMessageA(window, WM_MOUSEWHEEL,
                             MouseKeys(buttons_) |
                                 static_cast<WPARAM>(delta) << 16,
                             MAKELPARAM(screen.x, screen.y));
                break;
            }
            case SDL_WINDOWEVENT: WindowEvent(event.window); break;
            // SIGTERM and SIGINT arrive as a quit request: the game closes as by its close box.
            // A quit that follows a close box's own request in the same batch is that request.
            case SDL_QUIT:
                if (!closeSent_) CloseMainWindow();
                break;
            default: break;
        }
    }

    // Closes the first visible top-level window of ours, else the first of ours at all.
    void CloseMainWindow() {
        HWND target = nullptr;
        for (Uint32 id = 1; id < 256; ++id) {
            SDL_Window* native = SDL_GetWindowFromID(id);
            const HWND window = native ? win32_detail::WindowOfNative(native) : nullptr;
            const auto record = window ? win32_detail::FindWindow(window) : nullptr;
            if (!record || (record->style & WS_CHILD)) continue;
            if (!target) target = window;
            if (IsWindowVisible(window)) {
                target = window;
                break;
            }
        }
        if (target) {
            closeSent_ = true;
            SendMessageA(target, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
    }

    void Key(const SDL_KeyboardEvent& key) {
        const HWND window = win32_detail::WindowOfNative(SDL_GetWindowFromID(key.windowID));
        const int vk = VirtualKey(key.keysym.sym);
        if (!window || vk == 0) return;
        const bool down = key.type == SDL_KEYDOWN;
        win32_detail::SetKeyDown(vk, down);
        const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
        LPARAM lParam = 1 | static_cast<LPARAM>(key.keysym.scancode & 0xFF) << 16;
        if (IsExtended(key.keysym.sym)) lParam |= KF_EXTENDED_BIT;
        if (alt) lParam |= KF_ALTDOWN_BIT;
        if (!down || key.repeat) lParam |= KF_REPEAT_BIT;
        if (!down) lParam |= KF_UP_BIT;
        // Keys with Alt held, Alt itself and F10 are system keys.
        const bool system = alt || vk == VK_F10;
        const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                  : (system ? WM_SYSKEYUP : WM_KEYUP);
        PostMessageA(window, message, static_cast<WPARAM>(vk), lParam);
    }

    void Button(const SDL_MouseButtonEvent& button) {
        const HWND window = win32_detail::WindowOfNative(SDL_GetWindowFromID(button.windowID));
        if (!window) return;
        const bool down = button.type == SDL_MOUSEBUTTONDOWN;
        TrackPointer(button.windowID, button.x, button.y);
        // The state as of this event: the pump may run after later events changed SDL's own.
        if (down)
            buttons_ |= SDL_BUTTON(button.button);
        else
            buttons_ &= ~SDL_BUTTON(button.button);
        UINT base;
        switch (button.button) {
            case SDL_BUTTON_LEFT: base = WM_LBUTTONDOWN; break;
            case SDL_BUTTON_RIGHT: base = WM_RBUTTONDOWN; break;
            case SDL_BUTTON_MIDDLE: base = WM_MBUTTONDOWN; break;
            default: return;
        }
        auto record = win32_detail::FindWindow(window);
        const bool doubleClick = down && button.clicks == 2 && record &&
                                 (record->classStyle & CS_DBLCLKS);
        const UINT message = doubleClick ? base + 2 : down ? base : base + 1;
        PostMessageA(window, message, MouseKeys(buttons_),
                     ClientPoint(SDL_GetWindowFromID(button.windowID), button.x, button.y));
    }

    void WindowEvent(const SDL_WindowEvent& event) {
        const HWND window = win32_detail::WindowOfNative(SDL_GetWindowFromID(event.windowID));
        auto record = win32_detail::FindWindow(window);
        if (!record) return;
        switch (event.event) {
            case SDL_WINDOWEVENT_EXPOSED: InvalidateRect(window, nullptr, TRUE); break;
            case SDL_WINDOWEVENT_ENTER: PointerLeft(event.windowID, false); break;
            case SDL_WINDOWEVENT_LEAVE: PointerLeft(event.windowID, true); break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
                SetActiveWindow(window);
                SetFocus(window);
                break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
                if (GetActiveWindow() == window) {
                    SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
                    SetFocus(nullptr);
                }
                break;
            case SDL_WINDOWEVENT_MINIMIZED:
                if (!record->iconic) {
                    record->iconic = true;
                    SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
                }
                break;
            case SDL_WINDOWEVENT_RESTORED:
                if (record->iconic) {
                    record->iconic = false;
                    RECT client{};
                    GetClientRect(window, &client);
                    SendMessageA(window, WM_SIZE, SIZE_RESTORED,
                                 MAKELPARAM(client.right, client.bottom));
                    InvalidateRect(window, nullptr, TRUE);
                }
                break;
            case SDL_WINDOWEVENT_MOVED: {
                const POINT offset = Offset(*record);
                const int width = record->rect.right - record->rect.left;
                const int height = record->rect.bottom - record->rect.top;
                record->rect.left = event.data1 - offset.x;
                record->rect.top = event.data2 - offset.y;
                record->rect.right = record->rect.left + width;
                record->rect.bottom = record->rect.top + height;
                SendMessageA(window, WM_MOVE, 0, MAKELPARAM(event.data1, event.data2));
                break;
            }
            case SDL_WINDOWEVENT_CLOSE:
                closeSent_ = true;
                SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
            default: break;
        }
    }
};

}  // namespace

namespace win32_detail {

std::unique_ptr<NativeBackend> MakeSdlBackend() {
    // A click that activates a window reaches it, as a click on an inactive window does on the
    // system these programs were written for. Without this the library drops a press that comes
    // within a few milliseconds of the window taking the focus: a player's first click, or a
    // test's click on a fast machine.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_StartTextInput();
    return std::make_unique<SdlBackend>();
}

}  // namespace win32_detail
