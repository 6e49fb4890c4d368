// The Direct3D frame's life after Create: the run loop, interval events, updating and drawing,
// device loss and reset, pause, and the frame's own window-message handlers.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "engine/base/MMTimer.h"
#include "engine/base/TimeCounter.h"
#include "engine/frame/D3DFrameLocal.h"
#include "engine/frame/MousePoint.h"
#include "engine/graphics2d/cursor/CD3DCursor.h"

using namespace d3dframe;

using CasemontImpl::PointOf;

namespace {

// One set for the whole process, as every frame shares the interval pace and the rate measure.
bool g_intervalStarted = false;
double g_previousInterval = 0.0;
double g_intervalBacklog = 0.0;  // whole periods owed (negative after early events)
DWORD g_frameCounter = 0;
float g_lastMeasure = 0.0f;

// With KIVO_FRAME_COUNTER naming a file, the number of frames presented since the start (device
// resets included) is kept in its first eight bytes, native order, and the game's clock (the
// microseconds of every frame's update step so far) in the next eight. Programs that drive the
// game (its window tests) key their waits to the frames it has drawn, and measure what it does
// by its own clock, instead of by the wall clock, which a loaded machine stretches; nothing is
// kept without the variable.
static_assert(std::atomic<uint64_t>::is_always_lock_free, "shared with another process");
std::atomic<uint64_t>* PresentedFrames() {
    static std::atomic<uint64_t>* const counter = []() -> std::atomic<uint64_t>* {
        const char* path = std::getenv("KIVO_FRAME_COUNTER");
        if (path == nullptr || *path == 0) return nullptr;
        const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return nullptr;
        void* mapped = MAP_FAILED;
        if (::ftruncate(fd, 2 * sizeof(uint64_t)) == 0)
            mapped = ::mmap(nullptr, 2 * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED,
                            fd, 0);
        ::close(fd);
        return mapped == MAP_FAILED ? nullptr : static_cast<std::atomic<uint64_t>*>(mapped);
    }();
    return counter;
}

}  // namespace

int32_t CD3DFrame::Run() {
    ShowWindow(window_, SW_SHOWNORMAL);
    CMMTimer timer;
    void* event = nullptr;
    HANDLE eventHandle = nullptr;
    if (intervalRate_ != 0) {
        event = timer.SetTimerEvent(1000 / intervalRate_, 0);
        if (event) eventHandle = timer.GetEventHandle(event);
    }
    int32_t result = 0;
    MSG msg{};
    while (msg.message != WM_QUIT) {
        const DWORD waitMs =
            Is(kActive) && !Is(kPaused) && !Is(kMinimised) ? 0 : 100;
        const DWORD woke = MsgWaitForMultipleObjects(eventHandle ? 1 : 0, &eventHandle, FALSE,
                                                     waitMs, 0xFF);
        if (eventHandle && woke == WAIT_OBJECT_0) {
            if (result == 0 && Is(kReady)) result = IntervalEvent();
            if (result != 0) PostClose();
        }
        // Messages are read on every pass, the interval's too: a frame that takes longer than
        // the interval's period finds its event due at each pass, and messages read only on
        // the other passes would never be read again.
        // Print Screen gives no key message of its own; the loop makes one.
        if (GetAsyncKeyState(VK_SNAPSHOT) & 0x8001) ::SendMessageA(window_, WM_KEYDOWN, VK_SNAPSHOT, 0);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            if (accelerators_ && TranslateAcceleratorA(window_, accelerators_, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (msg.message == WM_QUIT || result != 0) continue;
        if (Is(kReady) && !Is(kPaused) && !Is(kMinimised)) {
            // Reading the pointer asks the display server; only a loaded drawn cursor needs it.
            if (cursor_ && (CD3DCursor::State() & CD3DCursor::kLoaded)) {
                POINT point{};
                GetCursorPos(&point);
                ::ScreenToClient(window_, &point);
                cursor_->SetCursorPos(point);
            }
            result = UpdateFrame();
            if (result != 0) PostClose();
        }
    }
    if (event) timer.DeleteTimerEvent(event);
    return result;
}

void CD3DFrame::PostClose() const {
    if (Is(kClosePosted)) return;
    Set(kClosePosted);
    ::PostMessageA(window_, WM_CLOSE, 0, 0);
}

// TestCooperativeLevel before the interval and update steps; *proceed false ends the step.
int32_t CD3DFrame::DeviceCheck() {
    const HRESULT hr = device_ ? device_->TestCooperativeLevel() : D3DERR_INVALIDCALL;
    if (hr == D3DERR_DEVICELOST) {
        Reset(kUsable);
        return -1;
    }
    if (hr == D3DERR_DEVICENOTRESET) {
        if (!Is(kFullScreen)) {
            D3DFrameAdapter& adapter = adapters_->adapters[adapter_];
            d3d_->GetAdapterDisplayMode(adapter_, &adapter.desktop);
            presentParameters_.BackBufferFormat = adapter.desktop.Format;
        }
        const int32_t error = ResetDevice();
        return error != 0 ? error : -1;
    }
    if (FAILED(hr)) return kDeviceFailed;
    Set(kUsable);
    return 0;
}

int32_t CD3DFrame::IntervalEvent() {
    if (const int32_t check = DeviceCheck()) return check < 0 ? 0 : check;
    const double now = timeCounter_->Source()->GetTime();
    if (!g_intervalStarted) {
        g_intervalStarted = true;
        g_previousInterval = now;
    }
    const double period = 1.0 / intervalRate_;
    g_intervalBacklog += (now - g_previousInterval - period) / period;
    g_previousInterval = now;
    DWORD extra = 0;
    if (g_intervalBacklog >= 1.0) {
        extra = static_cast<DWORD>(g_intervalBacklog);
        g_intervalBacklog -= extra;
    }
    return OnIntervalEvent(extra);
}

int32_t CD3DFrame::UpdateFrame() {
    if (const int32_t check = DeviceCheck()) return check < 0 ? 0 : check;
    float now = timeCounter_->GetTime();
    if (Is(kScreenShotPending)) {
        timeCounter_->Reset();
        lastUpdateTime_ = 0.0f;
        now = 0.0f;
    }
    if (!Is(kMinimised)) {
        const float elapsed = now - lastUpdateTime_;
        if (elapsed != 0.0f) {
            if (std::atomic<uint64_t>* counter = PresentedFrames())
                counter[1].fetch_add(static_cast<uint64_t>(elapsed > 0.0f ? elapsed * 1e6f : 0.0f));
            if (const int32_t error = OnUpdateFrame(elapsed)) return error;
            if (cursor_) cursor_->Update(elapsed);
        }
    }
    if (!Is(kPaused)) {
        if (const int32_t error = RenderScene()) return error;
        Present();
    }
    ++g_frameCounter;
    const float sinceMeasure = now - g_lastMeasure;
    if (sinceMeasure >= 1.0f) {
        framesPerSecond_ = static_cast<float>(g_frameCounter) / sinceMeasure;
        g_lastMeasure = now;
        g_frameCounter = 0;
    } else if (sinceMeasure < 0.0f) {
        framesPerSecond_ = 0.0f;
        g_lastMeasure = now;
        g_frameCounter = 0;
    }
    lastUpdateTime_ = now;
    return 0;
}

// No fault guard around the scene: Linux offers no safe way to resume after an access violation
// inside the driver, so such a fault ends the program as any other would.
int32_t CD3DFrame::RenderScene() {
    device_->Clear(0, nullptr, clearFlags_, clearColour_, clearZ_, clearStencil_);
    if (FAILED(device_->BeginScene())) {
        device_->EndScene();
        return 0;
    }
    const int32_t result = OnScene();
    if (!Is(kScreenShotPending) && cursor_) cursor_->Render();
    device_->EndScene();
    if (Is(kScreenShotPending)) CreateScreenShot();
    return result;
}

void CD3DFrame::ClearAndPresent() const {
    device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    Present();
}

int32_t CD3DFrame::ResetDevice() {
    if (cursor_) cursor_->InvalidateDevice();
    if (const int32_t error = OnInvalidateDevice()) return error;
    ClearAndPresent();
    const HRESULT hr = device_->Reset(&presentParameters_);
    if (hr == D3DERR_OUTOFVIDEOMEMORY) return kResetNoMemory;
    if (FAILED(hr)) return kFailed;
    if (Is(kCursorConfined)) EncloseCursor(TRUE);
    presentCount_ = 0;
    ClearAndPresent();
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface))) {
        surface->GetDesc(&backBuffer_);
        surface->Release();
    }
    if (const int32_t error = OnValidateDevice()) return error;
    if (cursor_) cursor_->ValidateDevice(device_);
    SetFocus(window_);
    ::SetActiveWindow(window_);
    return 0;
}

HRESULT CD3DFrame::Present() const {
    const HRESULT hr = device_->Present(nullptr, nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
        ++presentCount_;
        if (std::atomic<uint64_t>* frames = PresentedFrames()) frames->fetch_add(1);
    }
    return hr;
}

DWORD CD3DFrame::GetCurrentSurfaceNo() const {
    return presentCount_ % (presentParameters_.BackBufferCount + 1);
}

int CD3DFrame::IsGDISurfaceFront() const {
    return GetCurrentSurfaceNo() == presentParameters_.BackBufferCount ? 1 : 0;
}

void CD3DFrame::PresentGDISurface() const {
    // A lost device fails every Present: stop at the first failure instead of spinning.
    while (device_ && GetCurrentSurfaceNo() != 0) {
        device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (FAILED(Present())) break;
    }
}

void CD3DFrame::Pause(BOOL pause) const {
    if (pause && !Is(kPaused)) {
        Set(kPaused);
        timeCounter_->Stop();
    } else if (!pause && Is(kPaused)) {
        Reset(kPaused);
        timeCounter_->Start();
    }
}

int32_t CD3DFrame::OnActivate(UINT state, LPARAM lParam) {
    if (!Is(kReady) || reinterpret_cast<HWND>(lParam) == window_) return 0;
    if (LOWORD(state) == WA_INACTIVE) {
        if (cursor_) cursor_->FilpToGDICursor(TRUE);
        Reset(kActive);
        if (Is(kCursorConfined)) ClipCursor(nullptr);
    } else if (LOWORD(state) == WA_ACTIVE || LOWORD(state) == WA_CLICKACTIVE) {
        if (cursor_) cursor_->FilpToGDICursor(FALSE);
        Set(kActive);
        if (Is(kCursorConfined)) ConfineCursor();
    }
    return 0;
}

int32_t CD3DFrame::OnKillFocus(HWND newFocus) {
    if (!Is(kReady) || newFocus == window_) return 0;
    if (cursor_) cursor_->FilpToGDICursor(TRUE);
    Reset(kActive);
    if (Is(kCursorConfined)) ClipCursor(nullptr);
    // The platform has no child windows that take the focus, so any other window is foreign.
    // Minimised through the system command, so the minimised flag follows.
    if (Is(kFullScreen) && !Is(kMinimised)) ::SendMessageA(window_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    return 0;
}

int32_t CD3DFrame::OnSetFocus(HWND previousFocus) {
    if (!Is(kReady) || previousFocus == window_) return 0;
    if (cursor_) cursor_->FilpToGDICursor(FALSE);
    Set(kActive);
    if (Is(kFullScreen) && Is(kMinimised)) ::SendMessageA(window_, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (Is(kCursorConfined)) ConfineCursor();
    return 0;
}

int32_t CD3DFrame::OnSysCommand(WPARAM command, LPARAM) {
    switch (command) {
        case SC_MINIMIZE: Set(kMinimised); return 1;
        case SC_RESTORE: Reset(kMinimised); return 1;
        case SC_KEYMENU: return ::GetMenu(window_) ? 1 : 0;
        default: return 1;
    }
}

// The message-map entries the frame replaces; a result of 0 ends the dispatch.
struct D3DFrameHandlers {
    static bool ReadyUsable(CD3DFrame* f) { return f->Is(kReady) && f->Is(kUsable); }
    static CD3DFrame* Of(CCasemont* f) { return static_cast<CD3DFrame*>(f); }

    static LRESULT Activate(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        return Of(c)->OnActivate(static_cast<UINT>(w), l);
    }
    static LRESULT Char(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (ReadyUsable(Of(c))) c->OnChar(static_cast<char>(w), l);
        return 1;
    }
    static LRESULT Close(CCasemont* c, HWND, WPARAM, LPARAM) {
        CD3DFrame* f = Of(c);
        if (f->OnClose() == 0) {
            f->Reset(kClosePosted);
            return 0;
        }
        f->CleanupDevice();
        return 1;
    }
    static LRESULT Command(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (Of(c)->Is(kReady)) c->OnCommand(w, l);
        return 1;
    }
    static LRESULT Destroy(CCasemont* c, HWND, WPARAM, LPARAM) {
        CD3DFrame* f = Of(c);
        if (f->Is(kReady)) {
            f->OnClose();
            f->CleanupDevice();
        }
        f->OnDestroy();
        PostQuitMessage(0);
        return 1;
    }
    static LRESULT DisplayChange(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (Of(c)->Is(kReady)) c->OnDisplayChange(static_cast<DWORD>(w), LOWORD(l), HIWORD(l));
        return 1;
    }
    static LRESULT EraseBackground(CCasemont* c, HWND, WPARAM, LPARAM) {
        CD3DFrame* f = Of(c);
        if (ReadyUsable(f) && !f->Is(kPaused)) f->Present();
        return 0;
    }
    static LRESULT KeyDown(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (ReadyUsable(Of(c))) c->OnKeyDown(static_cast<int>(w), l);
        return 1;
    }
    static LRESULT KeyUp(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (ReadyUsable(Of(c))) c->OnKeyUp(static_cast<int>(w), l);
        return 1;
    }
    static LRESULT KillFocus(CCasemont* c, HWND, WPARAM w, LPARAM) {
        return Of(c)->OnKillFocus(reinterpret_cast<HWND>(w));
    }
    template <void (CCasemont::*Handler)(UINT, POINT)>
    static LRESULT Mouse(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (ReadyUsable(Of(c))) (c->*Handler)(static_cast<UINT>(w), PointOf(l));
        return 1;
    }
    static LRESULT MouseWheel(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        if (ReadyUsable(Of(c)))
            c->OnMouseWheel(static_cast<UINT>(w), static_cast<short>(HIWORD(w)), PointOf(l));
        return 1;
    }
    static LRESULT Move(CCasemont* c, HWND window, WPARAM, LPARAM) {
        CD3DFrame* f = Of(c);
        if (!f->Is(kFullScreen)) {
            RECT rect{};
            ::GetWindowRect(window, &rect);
            f->windowLeft_ = rect.left;
            f->windowTop_ = rect.top;
        }
        return 1;
    }
    static LRESULT Paint(CCasemont* c, HWND, WPARAM, LPARAM) {
        CD3DFrame* f = Of(c);
        if (f->device_ && ReadyUsable(f)) c->OnPaint();
        return 1;
    }
    static LRESULT SetFocus(CCasemont* c, HWND, WPARAM w, LPARAM) {
        return Of(c)->OnSetFocus(reinterpret_cast<HWND>(w));
    }
    static LRESULT SysCommand(CCasemont* c, HWND, WPARAM w, LPARAM l) {
        return Of(c)->OnSysCommand(w, l);
    }

    static void Install(CD3DFrame* f) {
        const std::pair<UINT, CCasemont::MessageHandler> handlers[] = {
            {WM_ACTIVATE, Activate},
            {WM_CHAR, Char},
            {WM_CLOSE, Close},
            {WM_COMMAND, Command},
            {WM_DESTROY, Destroy},
            {WM_DISPLAYCHANGE, DisplayChange},
            {WM_ERASEBKGND, EraseBackground},
            {WM_KEYDOWN, KeyDown},
            {WM_KEYUP, KeyUp},
            {WM_KILLFOCUS, KillFocus},
            {WM_LBUTTONDBLCLK, Mouse<&CCasemont::OnLButtonDblClk>},
            {WM_LBUTTONDOWN, Mouse<&CCasemont::OnLButtonDown>},
            {WM_LBUTTONUP, Mouse<&CCasemont::OnLButtonUp>},
            {WM_MBUTTONDBLCLK, Mouse<&CCasemont::OnMButtonDblClk>},
            {WM_MBUTTONDOWN, Mouse<&CCasemont::OnMButtonDown>},
            {WM_MBUTTONUP, Mouse<&CCasemont::OnMButtonUp>},
            {WM_MOUSEWHEEL, MouseWheel},
            {WM_MOUSEMOVE, Mouse<&CCasemont::OnMouseMove>},
            {WM_MOVE, Move},
            {WM_PAINT, Paint},
            {WM_RBUTTONDBLCLK, Mouse<&CCasemont::OnRButtonDblClk>},
            {WM_RBUTTONDOWN, Mouse<&CCasemont::OnRButtonDown>},
            {WM_RBUTTONUP, Mouse<&CCasemont::OnRButtonUp>},
            {WM_SETFOCUS, SetFocus},
            {WM_SYSCOMMAND, SysCommand},
        };
        for (const auto& [message, handler] : handlers) f->RegisterMessageCallback(message, handler);
    }
};

void InstallD3DFrameHandlers(CD3DFrame* frame) { D3DFrameHandlers::Install(frame); }
