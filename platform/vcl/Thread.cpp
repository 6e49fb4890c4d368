/*
 * Runs each thread object on a system thread created suspended, so nothing executes until Start or
 * the destructor resumes it. The thread routine calls Execute, stores an escaping exception,
 * passes OnTerminate through Synchronize, then deletes the object or leaves it to its owner.
 * Atomic flags carry control between the two threads, while Synchronize relies on one process-wide
 * synchroniser or lock.
 */
#include "platform/vcl/Thread.h"

#include <sys/resource.h>

#include <mutex>

namespace {

std::mutex gSynchronizerMutex;
TThread::TSynchronizer gSynchronizer;

// Allocated once and not destroyed, so threads still running at process exit can lock it.
// Recursive, so a synchronised method may call Synchronize itself.
std::recursive_mutex& SynchronizeLock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Nice values for the priorities; the original's classes map onto the scheduler's range.
constexpr int kNiceValues[] = {19, 10, 5, 0, -5, -10, -20};

}  // namespace

TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {
    handle_ = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &threadId_);
    if (!handle_) RaiseLastOSError(GetLastError());
}

TThread::~TThread() {
    if (handle_) {
        // A self-freeing object is destroyed on its own thread, where waiting would never end.
        if (GetCurrentThreadId() != threadId_) {
            if (!started_) {
                // Let the thread leave without running Execute: the derived object is gone.
                runExecute_ = false;
                ResumeThread(handle_);
            }
            Terminate();
            WaitForSingleObject(handle_, INFINITE);
        }
        CloseHandle(handle_);
    }
}

void TThread::Start() {
    // The exchange tests and sets in one step, so of two simultaneous calls one resumes the thread
    // and the other raises.
    if (started_.exchange(true))
        throw EThread("Cannot call Start on a running or suspended thread");
    ApplyPriority();
    ResumeThread(handle_);
}

int32_t TThread::WaitFor() {
    if (GetCurrentThreadId() == threadId_) throw EThread("Thread cannot wait for itself");
    if (freeOnTerminate_) throw EThread("Cannot wait for a thread that frees itself");
    if (!started_) throw EThread("Cannot wait for a thread that was never started");
    if (WaitForSingleObject(handle_, INFINITE) == WAIT_FAILED) RaiseLastOSError(GetLastError());
    return returnValue_;
}

void TThread::SetPriority(TThreadPriority priority) {
    priority_ = priority;
    if (started_) ApplyPriority();
}

void TThread::ApplyPriority() {
    // Per-thread on Linux; failing to raise it without privileges is not an error here.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId_), kNiceValues[priority_]);
}

DWORD TThread::ThreadProc(void* parameter) {
    auto* self = static_cast<TThread*>(parameter);
    if (!self->runExecute_) return 0;
    try {
        self->Execute();
    } catch (...) {
        self->fatalException_ = std::current_exception();
    }
    if (self->OnTerminate) {
        try {
            Synchronize([self] { self->OnTerminate(*self); });
        } catch (...) {
            if (!self->fatalException_) self->fatalException_ = std::current_exception();
        }
    }
    // Both values are copied out because the object may be gone after the delete.
    const bool freeOnTerminate = self->freeOnTerminate_;
    const auto returnValue = static_cast<DWORD>(self->returnValue_.load());
    self->finished_ = true;
    if (freeOnTerminate) delete self;
    return returnValue;
}

void TThread::Synchronize(const std::function<void()>& method) {
    // Copied under the mutex but called outside it, so the method may install another synchroniser
    // without deadlock.
    TSynchronizer synchronizer;
    {
        std::lock_guard lock(gSynchronizerMutex);
        synchronizer = gSynchronizer;
    }
    if (synchronizer) {
        synchronizer(method);
        return;
    }
    std::lock_guard lock(SynchronizeLock());
    method();
}

void TThread::SetSynchronizer(TSynchronizer synchronizer) {
    std::lock_guard lock(gSynchronizerMutex);
    gSynchronizer = std::move(synchronizer);
}
