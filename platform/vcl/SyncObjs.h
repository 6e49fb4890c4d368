// The run-time library's synchronisation objects over the kernel layer.
#pragma once

#include "platform/vcl/SysUtils.h"
#include "platform/win32/Windows.h"

// A recursive lock: the owning thread may enter it again and must leave as often.
class TCriticalSection {
  public:
    TCriticalSection() { InitializeCriticalSection(&section_); }
    ~TCriticalSection() { DeleteCriticalSection(&section_); }
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() { EnterCriticalSection(&section_); }
    void Leave() { LeaveCriticalSection(&section_); }
    void Acquire() { Enter(); }
    void Release() { Leave(); }
    bool TryEnter() { return TryEnterCriticalSection(&section_) != FALSE; }

    // Lockable, so that std::lock_guard and std::unique_lock work on it.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

  private:
    CRITICAL_SECTION section_;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

// An event object. Manual-reset events stay set until ResetEvent; auto-reset events let one
// waiter through and reset. Creation failure raises EOSError.
class TEvent {
  public:
    explicit TEvent(bool manualReset = true, bool initialState = false);
    virtual ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // wrError also leaves the reason in GetLastError.
    TWaitResult WaitFor(DWORD timeoutMs = INFINITE);
    // For WaitForSingleObject / WaitForMultipleObjects together with other handles.
    HANDLE Handle() const { return handle_; }

  private:
    HANDLE handle_;
};

// A manual-reset event created unset.
class TSimpleEvent : public TEvent {
  public:
    TSimpleEvent() : TEvent(true, false) {}
};
