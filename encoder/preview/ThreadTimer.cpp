/*
 * Runs a callback in the window thread at a settable interval, timed by a thread of its own.
 * Execute sleeps on two events with the interval as the timeout, and Synchronize carries each tick
 * to Fire. The lock guards the callback and the interval, which the owner and the timer thread
 * share, while the events end the thread or cut its wait short.
 */
#include "encoder/preview/ThreadTimer.h"

#include "platform/forms/Forms.h"

TThreadTimer* TThreadTimer::Create(TCallback callback) {
    TThreadTimer* timer = new TThreadTimer(std::move(callback));
    // Set while the thread is still suspended, so even a thread that ends at once frees itself.
    timer->SetFreeOnTerminate(true);
    timer->Start();
    timer->SetPriority(tpTimeCritical);
    return timer;
}

TThreadTimer::TThreadTimer(TCallback callback)
    : TThread(true),
      stopEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      wakeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      callback_(std::move(callback)) {}

TThreadTimer::~TThreadTimer() {
    if (GetCurrentThreadId() != ThreadID()) {
        // Deleted directly by its owner: stop the thread before the members go.
        SetFreeOnTerminate(false);
        {
            std::lock_guard lock(lock_);
            callback_ = nullptr;
        }
        SetEvent(stopEvent_);
        if (!Suspended()) WaitForSingleObject(Handle(), INFINITE);
    }
    CloseHandle(stopEvent_);
    CloseHandle(wakeEvent_);
}

void TThreadTimer::SetInterval(DWORD milliseconds) {
    {
        std::lock_guard lock(lock_);
        interval_ = milliseconds;
    }
    SetEvent(wakeEvent_);
}

void TThreadTimer::SetIdle() {
    std::lock_guard lock(lock_);
    interval_ = INFINITE;
}

DWORD TThreadTimer::Interval() {
    std::lock_guard lock(lock_);
    return interval_;
}

void TThreadTimer::Detach() {
    {
        std::lock_guard lock(lock_);
        callback_ = nullptr;
    }
    SetEvent(stopEvent_);
}

void TThreadTimer::Fire() {
    TCallback callback;
    {
        std::lock_guard lock(lock_);
        // The copy runs outside the lock and stays alive even when the callback itself calls
        // Detach.
        callback = callback_;
    }
    if (!callback) return;
    try {
        callback();
    } catch (...) {
        // Without this a failing callback would raise its error again at each interval.
        SetIdle();
        Application->HandleException(nullptr);
    }
}

void TThreadTimer::Execute() {
    const HANDLE events[2] = {stopEvent_, wakeEvent_};
    for (;;) {
        const DWORD interval = Interval();
        const DWORD result = WaitForMultipleObjects(2, events, FALSE, interval);
        // The stop event comes first in the array, so it wins when both are signalled; a failed
        // wait ends the thread too.
        if (result != WAIT_TIMEOUT && result != WAIT_OBJECT_0 + 1) return;
        Synchronize([this] { Fire(); });
    }
}
