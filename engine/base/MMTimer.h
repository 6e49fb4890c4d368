// Timer events on one process-wide timer service.
//
// The service starts with the first CMMTimer and ends with the last. Its worker thread wakes on
// every 1 ms tick and fires each event that is due, either posting a window message (handlers run
// on the window's own thread) or signalling the event's auto-reset event object. Members may be
// called from any thread. Each member except the constructors sets the last error (0 on success):
//   0xF1FFFFFF  bad argument (null window, period 0), unknown handle, or no event object
//   0xF1FFFFFC  SetTimerEvent with a window while the service is not ticking yet
//   0x31FFFFFE  no event object could be created
// Handles stay valid until deleted, until a one-shot event has fired, or until the service ends.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"
#include "platform/win32/WinUser.h"

namespace FundaraImpl {
class TimerServiceUse;

// For tests: how many dispatches the service has done, and a wait until it has done count of
// them. Read the count, tick the clock, then wait for count + 1. Need a live CMMTimer.
FUNDARA_API uint64_t TimerDispatchCount();
FUNDARA_API void WaitForTimerDispatches(uint64_t count);
// For tests: blocks until the service's multimedia timer runs. Needs a live CMMTimer.
FUNDARA_API void WaitForTimerRunning();
}  // namespace FundaraImpl

class FUNDARA_API CMMTimer {
  public:
    // Takes a use of the service and starts its worker unless it is running or starting.
    CMMTimer();
    // Copies the last error and takes a use; starts nothing.
    CMMTimer(const CMMTimer& other);
    // The last use ends the service and waits for its worker to end.
    ~CMMTimer();
    CMMTimer& operator=(const CMMTimer& other);

    // Posts (message, wParam, lParam) to window every periodMs (once when oneShot); first due a
    // period after the service's current time. Null on failure.
    void* SetTimerEvent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, uint32_t periodMs,
                        int oneShot);
    // Signals the event's own auto-reset event object every periodMs (once when oneShot).
    void* SetTimerEvent(uint32_t periodMs, int oneShot);
    HANDLE GetEventHandle(void* handle);
    void ForceSignalEvent(void* handle);
    // Due time += new period - old period. 1, or 0 on failure.
    int ResetEventTime(void* handle, uint32_t periodMs);
    int DeleteTimerEvent(void* handle);
    uint32_t GetLastError() const { return lastError_; }

  private:
    void SetLastError(uint32_t error) { lastError_ = error; }
    void ResetLastError() { lastError_ = 0; }

    uint32_t lastError_ = 0;
    FundaraImpl::TimerServiceUse* use_;
};
