/*
 * Delivers timed events for the whole process from one worker thread, as posted window messages or
 * signalled event objects. The CMMTimer objects share one service, which the first creates and the
 * last destroys. A periodic multimedia timer wakes the worker, which reads the clock, fires what
 * is due and reschedules or drops it. Callers hold an entry's address as an opaque handle, which
 * is looked up in the shared table under the service's lock. Entries are not tied to the timer
 * object that added them.
 */
#include "engine/base/MMTimer.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "engine/base/TimeCounter.h"
#include "platform/win32/GameTime.h"

namespace {

constexpr uint32_t kBadArgument = 0xF1FFFFFF, kNotRunning = 0xF1FFFFFC, kNoEvent = 0x31FFFFFE;
constexpr DWORD kWaitSliceMs = 3000;

// Due once the service's time has reached the due time; the difference is taken modulo 2^32 so
// that the comparison holds across the clock's wrap every 49.7 days.
bool IsDue(uint32_t due, uint32_t now) { return static_cast<int32_t>(now - due) >= 0; }

}  // namespace

// Named outside the unnamed namespace: the library's TimerServiceUse holds the service.
namespace FundaraImpl {

// Either window or event is set and the other is null. The entry owns the event object, but has no
// destructor for it, so whatever erases an entry must close the object first.
struct TimerEvent {
    uint32_t due;
    uint32_t period;
    int oneShot;
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    HANDLE event;
};

class TimerService {
  public:
    TimerService() {
        tick_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        quit_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        counter_ = std::make_unique<CTimeCounter>();
    }

    ~TimerService() {
        {
            std::lock_guard lock(lock_);
            if (running_) {
                timeKillEvent(timerId_);
                timeEndPeriod(resolution_);
                running_ = false;
            }
        }
        // lock_ is released before the wait because the worker needs it in StartTimer and
        // Dispatch; waiting with it held would deadlock. quit_ is auto-reset and stays set until a
        // wait takes it, so a worker still starting its timer also sees the request.
        SetEvent(quit_);
        // The worker reads the service; it must have ended before anything goes.
        if (worker_) WaitForSingleObject(worker_, INFINITE);
        std::lock_guard lock(lock_);
        if (running_) {  // the worker was still starting its timer when the shutdown began
            timeKillEvent(timerId_);
            timeEndPeriod(resolution_);
            running_ = false;
        }
        for (auto& [handle, event] : events_)
            if (event->event) CloseHandle(event->event);
        events_.clear();
        counter_.reset();
        if (worker_) CloseHandle(worker_);
        CloseHandle(tick_);
        CloseHandle(quit_);
    }

    void StartWorker() {
        std::lock_guard lock(lock_);
        if (running_ || starting_) return;
        if (worker_) {  // a worker whose timer could not start has ended
            // Waiting with lock_ held cannot deadlock here: starting_ is cleared under lock_, and
            // after a failed start the worker does not take the lock again.
            WaitForSingleObject(worker_, INFINITE);
            CloseHandle(worker_);
            worker_ = nullptr;
        }
        now_ = Now();
        starting_ = true;
        worker_ = CreateThread(nullptr, 0, &TimerService::Worker, this, 0, nullptr);
        if (!worker_) starting_ = false;  // 0x71140101: the constructor does not report it
    }

    std::recursive_mutex lock_;
    // The _any form is needed because lock_ is a recursive mutex. It announces both the timer's
    // start and the end of a dispatch.
    std::condition_variable_any dispatched_;
    std::map<TimerEvent*, std::unique_ptr<TimerEvent>> events_;
    uint32_t now_ = 0;
    bool running_ = false;
    uint64_t dispatches_ = 0;

  private:
    // Seconds of the source scaled to milliseconds; the tiny bias keeps a reading of n ms from
    // truncating to n - 1 through the 0.001 scaling of the millisecond clock.
    uint32_t Now() {
        const double ms = counter_->Source() ? counter_->Source()->GetAbsoluteTime() * 1000.0 : 0.0;
        // Going through 64 bits makes the value wrap modulo 2^32, as IsDue expects; converting a
        // double too large for 32 bits directly would be undefined.
        return static_cast<uint32_t>(static_cast<uint64_t>(ms + 1e-6));
    }

    DWORD StartTimer() {
        std::lock_guard lock(lock_);
        starting_ = false;
        TIMECAPS caps{};
        if (timeGetDevCaps(&caps, sizeof caps) != TIMERR_NOERROR) return 0x81140200;
        resolution_ = std::max(resolution_, caps.wPeriodMin);
        if (timeBeginPeriod(resolution_) != TIMERR_NOERROR) return 0x81140201;
        period_ = std::max(period_, caps.wPeriodMin);
        // The timer only sets tick_, so dispatching stays on the worker. Because tick_ is
        // auto-reset, ticks that arrive during a long dispatch merge into one.
        timerId_ = timeSetEvent(period_, resolution_, tick_, 0,
                                TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
        if (!timerId_) {
            timeEndPeriod(resolution_);
            return 0x81140202;
        }
        running_ = true;
        dispatched_.notify_all();
        return 0;
    }

    static DWORD Worker(void* parameter) {
        auto* service = static_cast<TimerService*>(parameter);
        if (const DWORD failure = service->StartTimer()) return failure;
        const HANDLE handles[2] = {service->tick_, service->quit_};
        for (;;) {
            // With both events set the lower index is reported, so a pending tick is dispatched
            // first and quit_ stays set for a later pass. A timeout matches neither test and waits
            // again.
            const DWORD woke = WaitForMultipleObjects(2, handles, FALSE, kWaitSliceMs);
            if (woke == WAIT_OBJECT_0) service->Dispatch();
            if (woke == WAIT_OBJECT_0 + 1) return 0;
        }
    }

    void Dispatch() {
        std::lock_guard lock(lock_);
        now_ = Now();
        for (auto it = events_.begin(); it != events_.end();) {
            TimerEvent& event = *it->second;
            if (!IsDue(event.due, now_)) {
                ++it;
                continue;
            }
            bool oneShot = event.oneShot != 0;
            if (event.window)
                PostMessageA(event.window, event.message, event.wParam, event.lParam);
            else if (event.event)
                SetEvent(event.event);
            else
                oneShot = true;
            if (oneShot) {
                if (event.event) CloseHandle(event.event);
                it = events_.erase(it);
            } else {
                // An entry due at 1000 with period 10, first seen at 1035, fires on four
                // successive dispatches (for 1000, 1010, 1020 and 1030) and is then due at 1040.
                event.due += event.period;  // once per dispatch: a late event catches up tick by tick
                ++it;
            }
        }
        ++dispatches_;
        dispatched_.notify_all();
    }

    HANDLE tick_, quit_;
    MMRESULT timerId_ = 0;
    uint32_t period_ = 1, resolution_ = 1;
    HANDLE worker_ = nullptr;
    bool starting_ = false;
    std::unique_ptr<CTimeCounter> counter_;
};

}  // namespace FundaraImpl

using FundaraImpl::TimerEvent;
using FundaraImpl::TimerService;

namespace {

std::mutex g_serviceMutex;
int g_uses = 0;
TimerService* g_service = nullptr;

// The pointer does not count as a use, so the caller needs a live CMMTimer for as long as it works
// with the service.
TimerService* Service() {
    std::lock_guard lock(g_serviceMutex);
    return g_service;
}

}  // namespace

namespace FundaraImpl {

// One use of the service: the first creates it, the last destroys it.
class TimerServiceUse {
  public:
    TimerServiceUse() {
        std::lock_guard lock(g_serviceMutex);
        if (g_uses++ == 0) g_service = new TimerService;
        service = g_service;
    }
    ~TimerServiceUse() {
        TimerService* ending = nullptr;
        {
            std::lock_guard lock(g_serviceMutex);
            if (--g_uses == 0) {
                ending = g_service;
                g_service = nullptr;
            }
        }
        // Destroyed outside g_serviceMutex, as the destructor waits for the worker thread; a new
        // first use can meanwhile create a fresh service.
        delete ending;
    }
    TimerService* service;
};

uint64_t TimerDispatchCount() {
    TimerService* service = Service();
    if (!service) return 0;
    std::lock_guard lock(service->lock_);
    return service->dispatches_;
}

// count is a total since the service was created, not a number of further passes: after
// TimerDispatchCount returned 41, waiting for 43 lets two more complete.
void WaitForTimerDispatches(uint64_t count) {
    TimerService* service = Service();
    if (!service) return;
    std::unique_lock lock(service->lock_);
    service->dispatched_.wait(lock, [&] { return service->dispatches_ >= count; });
}

// The CMMTimer constructor can return before the worker has started its timer; waiting here first
// lets the window form of SetTimerEvent pass its running_ check.
void WaitForTimerRunning() {
    TimerService* service = Service();
    if (!service) return;
    std::unique_lock lock(service->lock_);
    service->dispatched_.wait(lock, [&] { return service->running_; });
}

}  // namespace FundaraImpl

CMMTimer::CMMTimer() : use_(new FundaraImpl::TimerServiceUse) { use_->service->StartWorker(); }

// Does not start a worker. The source's own use keeps the service alive, so both objects share it
// and its events.
CMMTimer::CMMTimer(const CMMTimer& other)
    : lastError_(other.lastError_), use_(new FundaraImpl::TimerServiceUse) {}

CMMTimer::~CMMTimer() { delete use_; }

CMMTimer& CMMTimer::operator=(const CMMTimer& other) {
    lastError_ = other.lastError_;
    return *this;
}

void* CMMTimer::SetTimerEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                              uint32_t periodMs, int oneShot) {
    TimerService& service = *use_->service;
    std::lock_guard lock(service.lock_);
    if (!service.running_) {
        SetLastError(kNotRunning);
        return nullptr;
    }
    if (!window || periodMs == 0) {
        SetLastError(kBadArgument);
        return nullptr;
    }
    // now_ is the time stored by the latest dispatch, or by StartWorker before the first one, not
    // a fresh clock reading; the first period counts from there.
    auto event = std::make_unique<TimerEvent>(TimerEvent{
        service.now_ + periodMs, periodMs, oneShot, window, message, wParam, lParam, nullptr});
    TimerEvent* handle = event.get();
    service.events_[handle] = std::move(event);
    ResetLastError();
    return handle;
}

// Accepts events while the timer is still starting, unlike the window form. The object belongs to
// the entry, so callers must not close it.
void* CMMTimer::SetTimerEvent(uint32_t periodMs, int oneShot) {
    TimerService& service = *use_->service;
    std::lock_guard lock(service.lock_);
    if (periodMs == 0) {
        SetLastError(kBadArgument);
        return nullptr;
    }
    const HANDLE object = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!object) {
        SetLastError(kNoEvent);
        return nullptr;
    }
    auto event = std::make_unique<TimerEvent>(
        TimerEvent{service.now_ + periodMs, periodMs, oneShot, nullptr, 0, 0, 0, object});
    TimerEvent* handle = event.get();
    service.events_[handle] = std::move(event);
    ResetLastError();
    return handle;
}

HANDLE CMMTimer::GetEventHandle(void* handle) {
    TimerService& service = *use_->service;
    std::lock_guard lock(service.lock_);
    auto found = service.events_.find(static_cast<TimerEvent*>(handle));
    if (found == service.events_.end() || !found->second->event) {
        SetLastError(kBadArgument);
        return nullptr;
    }
    ResetLastError();
    return found->second->event;
}

void CMMTimer::ForceSignalEvent(void* handle) {
    TimerService& service = *use_->service;
    std::lock_guard lock(service.lock_);
    auto found = service.events_.find(static_cast<TimerEvent*>(handle));
    if (found == service.events_.end() || !found->second->event) {
        SetLastError(kBadArgument);
        return;
    }
    SetEvent(found->second->event);
    ResetLastError();
}

int CMMTimer::ResetEventTime(void* handle, uint32_t periodMs) {
    TimerService& service = *use_->service;
    std::lock_guard lock(service.lock_);
    auto found = service.events_.find(static_cast<TimerEvent*>(handle));
    if (periodMs == 0 || found == service.events_.end()) {
        SetLastError(kBadArgument);
        return 0;
    }
    TimerEvent& event = *found->second;
    // Keeps the start of the current period and changes its length: due 1100 with period 100
    // becomes 1040 for a period of 40. The unsigned difference may wrap, and the addition wraps it
    // back. A due time already past fires on the next dispatch.
    event.due += periodMs - event.period;
    event.period = periodMs;
    ResetLastError();
    return 1;
}

int CMMTimer::DeleteTimerEvent(void* handle) {
    TimerService& service = *use_->service;
    std::lock_guard lock(service.lock_);
    auto found = service.events_.find(static_cast<TimerEvent*>(handle));
    if (found == service.events_.end()) {
        SetLastError(kBadArgument);
        return 0;
    }
    if (found->second->event) CloseHandle(found->second->event);
    service.events_.erase(found);
    ResetLastError();
    return 1;
}
