// The run-time library's thread class: derive, override Execute, start.
//
// Starting. A C++ base constructor cannot start a thread that calls the derived class's Execute
// (the derived part does not exist yet). So a thread runs only once Start is called; create
// not-suspended threads with TThread::New<T>(args...), which constructs and then starts, as the
// original does right after its constructor. A thread constructed directly with
// createSuspended == false and never started does not run.
//
// Ending. The destructor of a derived class must stop its thread (Terminate, WaitFor) before its
// own members go; ~TThread does the same as a last resort for threads that are still running.
// A thread never started is destroyed without running Execute.
//
// Exceptions. An exception escaping Execute ends the thread and is kept as FatalException, to be
// raised again on another thread (std::rethrow_exception); it is never lost or fatal.
//
// FreeOnTerminate. The object deletes itself on its own thread after Execute and OnTerminate;
// nobody may touch it (or WaitFor it) after Start then.
#pragma once

#include <atomic>
#include <exception>
#include <functional>

#include "platform/vcl/SysUtils.h"
#include "platform/win32/Windows.h"

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TThread {
  public:
    explicit TThread(bool createSuspended);
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Constructs T and starts it unless T's constructor asked to be created suspended.
    template <typename T, typename... Args>
    static T* New(Args&&... args) {
        T* thread = new T(std::forward<Args>(args)...);
        if (!thread->createSuspended_) thread->Start();
        return thread;
    }

    // Lets the thread run. Raises EThread when it was started already.
    void Start();
    void Resume() { Start(); }
    // Asks Execute to finish; Execute checks Terminated.
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Waits for the thread to end and returns ReturnValue. Raises EThread when called from the
    // thread itself, on a thread never started, or on a FreeOnTerminate thread.
    int32_t WaitFor();

    bool FreeOnTerminate() const { return freeOnTerminate_; }
    void SetFreeOnTerminate(bool value) { freeOnTerminate_ = value; }
    bool Finished() const { return finished_; }
    bool Suspended() const { return !started_; }
    std::exception_ptr FatalException() const { return fatalException_; }
    int32_t ReturnValue() const { return returnValue_; }
    HANDLE Handle() const { return handle_; }
    DWORD ThreadID() const { return threadId_; }

    // Best effort: raising the priority needs privileges the process may not have.
    TThreadPriority Priority() const { return priority_; }
    void SetPriority(TThreadPriority priority);

    // Runs on the thread after Execute (through Synchronize), before FreeOnTerminate applies.
    std::function<void(TThread&)> OnTerminate;

    // Runs `method` on behalf of the calling thread through the installed synchroniser (the user
    // interface sets one that runs it on its own thread and waits). Without one, the method runs
    // on the caller's thread under one process-wide lock, so synchronised methods still never
    // overlap. Exceptions from the method reach the caller.
    static void Synchronize(const std::function<void()>& method);
    using TSynchronizer = std::function<void(const std::function<void()>& method)>;
    static void SetSynchronizer(TSynchronizer synchronizer);

  protected:
    virtual void Execute() = 0;
    void SetReturnValue(int32_t value) { returnValue_ = value; }

  private:
    static DWORD ThreadProc(void* parameter);
    void ApplyPriority();

    HANDLE handle_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> freeOnTerminate_{false};
    std::atomic<bool> runExecute_{true};
    std::atomic<int32_t> returnValue_{0};
    const bool createSuspended_;
    TThreadPriority priority_ = tpNormal;
    std::exception_ptr fatalException_;
};
