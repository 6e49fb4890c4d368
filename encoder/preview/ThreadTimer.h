// TThreadTimer: a timer thread whose every event runs in the window thread.
//
// The thread waits for the interval (idle: for ever) or for a wake-up, then hands the event to
// the window thread through TThread::Synchronize and waits until it has run. SetInterval wakes
// the thread, so one event follows at once. An exception from the callback goes to the
// application's exception handler and the timer goes idle.
//
// Lifetime: Detach clears the callback and lets the thread end and free itself; an event still
// pending then does nothing. A timer may also be deleted directly (it then waits for its thread).
#pragma once

#include <functional>
#include <mutex>

#include "platform/vcl/Thread.h"

class TThreadTimer : public TThread {
  public:
    using TCallback = std::function<void()>;

    // Started at once, idle until SetInterval.
    static TThreadTimer* Create(TCallback callback);
    ~TThreadTimer() override;

    void SetInterval(DWORD milliseconds);
    void SetIdle();
    // The owner lets go: nothing is called any more and the thread frees itself.
    void Detach();
    DWORD Interval();

  protected:
    void Execute() override;

  private:
    explicit TThreadTimer(TCallback callback);
    void Fire();

    std::recursive_mutex lock_;
    HANDLE stopEvent_;
    HANDLE wakeEvent_;
    TCallback callback_;
    DWORD interval_ = INFINITE;
};
