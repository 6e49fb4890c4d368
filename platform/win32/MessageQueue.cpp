// Per-thread message queues: posting from any thread, reading, peeking, dispatching and waiting.
//
// A queue is a waitable kernel object (signalled while it holds something to read), so that
// MsgWaitForMultipleObjects is one WaitForMultipleObjects over the caller's handles and the queue.
// Queue contents are guarded by the kernel's wait mutex for the same reason.
#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include "platform/win32/WindowLocal.h"
#include "platform/win32/GameTime.h"

using win32_detail::Waitable;

namespace {

constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;

// The contents are guarded by WaitMutex(). Consume is not overridden, so a satisfied wait takes
// nothing: the queue stays signalled until Take removes the message or the paint mark is cleared.
class MessageQueue : public Waitable {
  public:
    bool IsSignalled() const override { return !posted.empty() || quit || !paint.empty(); }

    std::deque<MSG> posted;
    std::set<HWND> paint;  // windows waiting for WM_PAINT
    // A flag rather than a posted message, so WM_QUIT comes after matching posted messages, and
    // repeated requests merge into one with the latest code.
    bool quit = false;
    int quitCode = 0;
    HANDLE handle = nullptr;
};

// Call with WaitMutex() held. The map is never destroyed, so threads ending late can still remove
// their entries.
std::map<DWORD, std::shared_ptr<MessageQueue>>& Queues() {
    static auto* queues = new std::map<DWORD, std::shared_ptr<MessageQueue>>;
    return *queues;
}

// Null for a thread that has not made a queue yet. The shared reference keeps the queue alive for
// the caller even if its thread ends meanwhile.
std::shared_ptr<MessageQueue> QueueOfThread(DWORD threadId) {
    std::lock_guard lock(win32_detail::WaitMutex());
    auto found = Queues().find(threadId);
    return found == Queues().end() ? nullptr : found->second;
}

// The calling thread's queue, made on first use and dropped when the thread ends.
struct QueueHolder {
    std::shared_ptr<MessageQueue> queue;
    DWORD threadId = 0;
    ~QueueHolder() {
        if (!queue) return;
        {
            // Leaves the map first, so no new sender can find the queue, and then gives up the
            // handle with the wait mutex released.
            std::lock_guard lock(win32_detail::WaitMutex());
            Queues().erase(threadId);
        }
        win32_detail::UnregisterHandle(queue->handle);
    }
};

// The reference is valid only until the calling thread ends, when its holder is destroyed. The
// handle is set before the queue enters the map, so other threads never find a queue without one.
MessageQueue& CurrentQueue() {
    thread_local QueueHolder holder;
    if (!holder.queue) {
        holder.queue = std::make_shared<MessageQueue>();
        holder.threadId = GetCurrentThreadId();
        holder.queue->handle = win32_detail::RegisterHandle(holder.queue);
        std::lock_guard lock(win32_detail::WaitMutex());
        Queues()[holder.threadId] = holder.queue;
    }
    return *holder.queue;
}

// A null window matches every message, and two zero limits mean no range. Otherwise both ends are
// included: 0x100 to 0x108 passes 0x108 but not 0x200.
bool Matches(const MSG& message, HWND window, UINT filterMin, UINT filterMax) {
    if (window && message.hwnd != window) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return message.message >= filterMin && message.message <= filterMax;
}

// Records the time and cursor position at posting, not at reading. Post calls it before taking the
// wait mutex.
void Stamp(MSG& message) {
    message.time = timeGetTime();
    POINT cursor{};
    GetCursorPos(&cursor);
    message.pt = cursor;
}

bool Post(const std::shared_ptr<MessageQueue>& queue, HWND window, UINT message, WPARAM wParam,
          LPARAM lParam) {
    MSG msg{window, message, wParam, lParam, 0, {}};
    Stamp(msg);
    {
        std::lock_guard lock(win32_detail::WaitMutex());
        queue->posted.push_back(msg);
    }
    win32_detail::WaitCondition().notify_all();
    return true;
}

// Takes the first message that the filters let through: posted messages in order, then WM_QUIT,
// then WM_PAINT for a window waiting for it.
bool Take(MessageQueue& queue, MSG* out, HWND window, UINT filterMin, UINT filterMax,
          bool remove) {
    std::lock_guard lock(win32_detail::WaitMutex());
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (!Matches(*it, window, filterMin, filterMax)) continue;
        *out = *it;
        // Erasing invalidates the iterator, so the function must return at once. Messages skipped
        // by the filters keep their order.
        if (remove) queue.posted.erase(it);
        return true;
    }
    // WM_QUIT ignores the window and range filters, so a filtered read receives it even while
    // unmatched posted messages remain.
    if (queue.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, timeGetTime(), {}};
        if (remove) queue.quit = false;
        return true;
    }
    for (HWND painted : queue.paint) {
        MSG paint{painted, WM_PAINT, 0, 0, timeGetTime(), {}};
        if (!Matches(paint, window, filterMin, filterMax)) continue;
        *out = paint;  // stays pending until the window is validated
        return true;
    }
    return false;
}

// When this is true, the reading loops call Pump themselves and wait at most 1 ms at a time, so
// that they return to it regularly.
bool PumpsNative() { return kivo::CurrentWindowBackend() == kivo::WindowBackendKind::Sdl; }

}  // namespace

namespace win32_detail {

// Marks a window as waiting for WM_PAINT (or not) in its thread's queue.
void SetPaintPending(HWND window, DWORD threadId, bool pending) {
    auto queue = QueueOfThread(threadId);
    if (!queue) return;
    {
        std::lock_guard lock(WaitMutex());
        if (pending)
            queue->paint.insert(window);
        else
            queue->paint.erase(window);
    }
    if (pending) WaitCondition().notify_all();
}

// Drops what is queued for a window that has gone.
void ForgetWindowMessages(HWND window, DWORD threadId) {
    auto queue = QueueOfThread(threadId);
    if (!queue) return;
    std::lock_guard lock(WaitMutex());
    queue->paint.erase(window);
}

// Until this or another queue call has run on a thread, posts to it from other threads fail.
void EnsureThreadQueue() { CurrentQueue(); }

}  // namespace win32_detail

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!window) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
    auto record = win32_detail::FindWindow(window);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The message goes to the thread recorded for the window, whichever thread posts it.
    auto queue = QueueOfThread(record->threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return Post(queue, window, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // A thread can create only its own queue, because the holder is thread-local; another thread
    // must already have one.
    if (threadId == GetCurrentThreadId()) CurrentQueue();
    auto queue = QueueOfThread(threadId);
    if (!queue) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return Post(queue, nullptr, message, wParam, lParam) ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    auto& queue = CurrentQueue();
    {
        std::lock_guard lock(win32_detail::WaitMutex());
        queue.quit = true;
        queue.quitCode = exitCode;
    }
    win32_detail::WaitCondition().notify_all();
}

// Has three results: -1 for an invalid window, FALSE for WM_QUIT and TRUE for any other message. A
// caller that tests only for non-zero would take -1 for a message.
BOOL GetMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto& queue = CurrentQueue();
    for (;;) {
        if (PumpsNative()) win32_detail::Backend().Pump();
        if (Take(queue, message, window, filterMin, filterMax, true))
            return message->message == WM_QUIT ? FALSE : TRUE;
        // The wait result is not needed, since the loop goes back to Take, which decides whether
        // there is a message to return.
        WaitForSingleObject(queue.handle, PumpsNative() ? 1 : INFINITE);
    }
}

// Never waits: FALSE means that nothing matched. Without PM_REMOVE the message is copied out and
// stays queued.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    auto& queue = CurrentQueue();
    if (PumpsNative()) win32_detail::Backend().Pump();
    return Take(queue, message, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL TranslateMessage(const MSG* message) {
    if (!message) return FALSE;
    switch (message->message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT DispatchMessageA(const MSG* message) {
    if (!message || !message->hwnd) return 0;
    auto record = win32_detail::FindWindow(message->hwnd);
    // Messages without a window, such as thread messages and WM_QUIT, were turned away above. The
    // procedure runs on the calling thread without the wait mutex, so it may post messages itself.
    if (!record || !record->proc) return 0;
    return record->proc(message->hwnd, message->message, message->wParam, message->lParam);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD /*wakeMask*/) {
    // Waiting for every handle and the queue together is not something the game does.
    if (waitAll || count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto& queue = CurrentQueue();
    std::vector<HANDLE> all(handles, handles + count);
    // The queue goes last so that the caller's handles keep their indexes: with two handles, a
    // waiting message is reported as WAIT_OBJECT_0 + 2. This extra slot is why count must stay
    // below MAXIMUM_WAIT_OBJECTS.
    all.push_back(queue.handle);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (PumpsNative()) win32_detail::Backend().Pump();
        DWORD slice = milliseconds;
        if (milliseconds != INFINITE) {
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - start)
                                   .count();
            // Comparing first keeps the unsigned subtraction from wrapping once the time is used
            // up.
            slice = spent >= milliseconds ? 0 : milliseconds - static_cast<DWORD>(spent);
        }
        // Must be decided before the slice is cut to 1 ms, or the first slice would count as the
        // last. With a limit of 50 and native pumping, 48 ms spent leaves 2 and a timeout loops
        // again; 49 leaves 1 and its result is returned.
        const bool last = !PumpsNative() || slice <= 1;
        if (PumpsNative()) slice = std::min<DWORD>(slice, 1);
        const DWORD result = WaitForMultipleObjects(count + 1, all.data(), FALSE, slice);
        if (result != WAIT_TIMEOUT || last) return result;
    }
}
