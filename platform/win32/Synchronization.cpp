// Critical sections, events, semaphores, waits and interlocked operations.
#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/win32/KernelObjectsLocal.h"

using win32_detail::Waitable;

namespace {

// The two kinds of waitable object hold plain fields and do no locking of their own. Setting,
// releasing, testing and consuming them all happen below with WaitMutex() held, and new callers
// must do the same.
class EventObject : public Waitable {
  public:
    EventObject(bool manualReset, bool signalled)
        : manualReset_(manualReset), signalled_(signalled) {}
    bool IsSignalled() const override { return signalled_; }
    // Runs when a wait succeeds. An auto-reset event clears here, so one signal lets one wait
    // through; a manual-reset event stays signalled until ResetEvent.
    void Consume() override {
        if (!manualReset_) signalled_ = false;
    }
    void Set(bool signalled) { signalled_ = signalled; }

  private:
    const bool manualReset_;
    bool signalled_;
};

// The count stays between 0 and maximum_: CreateSemaphoreW checks the starting values, Release
// guards the top, and waits consume only after IsSignalled under the same lock.
class SemaphoreObject : public Waitable {
  public:
    SemaphoreObject(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}
    bool IsSignalled() const override { return count_ > 0; }
    void Consume() override { --count_; }
    // False when the release would pass the maximum; the count is then unchanged.
    bool Release(LONG amount, LONG* previous) {
        // Comparing with the room left avoids the overflow that count_ + amount could cause. With
        // a maximum of 5 and a count of 3, an amount of 2 passes and 3 is refused.
        if (amount > maximum_ - count_) return false;
        if (previous) *previous = count_;
        count_ += amount;
        return true;
    }

  private:
    LONG count_;
    const LONG maximum_;
};

template <typename T>
std::atomic_ref<LONG> Atomic(volatile T* value) {
    return std::atomic_ref<LONG>(*const_cast<T*>(value));
}

}  // namespace

// A recursive mutex lets the owning thread enter again without blocking itself; each enter then
// needs its own leave.
void InitializeCriticalSection(CRITICAL_SECTION* cs) { cs->impl = new std::recursive_mutex; }

void DeleteCriticalSection(CRITICAL_SECTION* cs) {
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(CRITICAL_SECTION* cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->lock();
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) {
    return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(CRITICAL_SECTION* cs) {
    static_cast<std::recursive_mutex*>(cs->impl)->unlock();
}

// Names are accepted and ignored: no object here is shared between processes.
HANDLE CreateEventW(void* /*securityAttributes*/, BOOL manualReset, BOOL initialState,
                    const char16_t* /*name*/) {
    return win32_detail::RegisterHandle(
        std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
}

static BOOL SetEventState(HANDLE event, bool signalled) {
    auto object = win32_detail::LookUp<EventObject>(event);
    if (!object) return FALSE;
    {
        // The state must change under the mutex the waiters test it with, or a signal could fall
        // between a waiter's test and its sleep and be missed.
        std::lock_guard lock(win32_detail::WaitMutex());
        object->Set(signalled);
    }
    // All waits share one condition, so every sleeper is woken to test its own objects. Clearing
    // an event can't satisfy a wait and wakes nobody.
    if (signalled) win32_detail::WaitCondition().notify_all();
    return TRUE;
}

BOOL SetEvent(HANDLE event) { return SetEventState(event, true); }
BOOL ResetEvent(HANDLE event) { return SetEventState(event, false); }

HANDLE CreateSemaphoreW(void* /*securityAttributes*/, LONG initialCount, LONG maximumCount,
                        const char16_t* /*name*/) {
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return win32_detail::RegisterHandle(
        std::make_shared<SemaphoreObject>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
    auto object = win32_detail::LookUp<SemaphoreObject>(semaphore);
    if (!object) return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        std::lock_guard lock(win32_detail::WaitMutex());
        if (!object->Release(releaseCount, previousCount)) {
            SetLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
    }
    win32_detail::WaitCondition().notify_all();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The shared pointers keep the objects alive for the whole wait, even while the lock is given
    // up during sleep.
    std::vector<std::shared_ptr<Waitable>> objects(count);
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = win32_detail::LookUp<Waitable>(handles[i]);
        if (!objects[i]) return WAIT_FAILED;
        // Waiting for all of one object twice could never be satisfied consistently.
        if (waitAll)
            for (DWORD j = 0; j < i; ++j)
                if (objects[j] == objects[i]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
    }

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock lock(win32_detail::WaitMutex());
    bool timedOut = false;
    for (;;) {
        if (waitAll) {
            bool all = true;
            // Nothing is consumed until every object is signalled at once, so a wait for all never
            // holds some of them while waiting for the rest.
            for (const auto& object : objects) all = all && object->IsSignalled();
            if (all) {
                for (const auto& object : objects) object->Consume();
                return WAIT_OBJECT_0;
            }
        } else {
            // The lowest signalled index wins and only that object is consumed: if 1 and 2 are
            // both signalled, the result is WAIT_OBJECT_0 + 1 and 2 stays signalled.
            for (DWORD i = 0; i < count; ++i)
                if (objects[i]->IsSignalled()) {
                    objects[i]->Consume();
                    return WAIT_OBJECT_0 + i;
                }
        }
        // The state is looked at once more after the deadline, so a signal that came with it
        // still counts.
        if (milliseconds == 0 || timedOut) return WAIT_TIMEOUT;
        // The deadline is a fixed point in time, so wake-ups meant for other objects do not
        // lengthen the wait. INFINITE ignores it.
        if (milliseconds == INFINITE)
            win32_detail::WaitCondition().wait(lock);
        else
            timedOut =
                win32_detail::WaitCondition().wait_until(lock, deadline) == std::cv_status::timeout;
    }
}

// The counters wrap as the processor's do; the arithmetic on the old value is done unsigned so
// that the wrap is defined here too.
LONG InterlockedIncrement(volatile LONG* addend) {
    // fetch_add gives the old value, so one is added again to return the new one: 2147483647
    // becomes -2147483648.
    return static_cast<LONG>(static_cast<uint32_t>(Atomic(addend).fetch_add(1)) + 1u);
}
LONG InterlockedDecrement(volatile LONG* addend) {
    return static_cast<LONG>(static_cast<uint32_t>(Atomic(addend).fetch_sub(1)) - 1u);
}
LONG InterlockedExchange(volatile LONG* target, LONG value) {
    return Atomic(target).exchange(value);
}
LONG InterlockedExchangeAdd(volatile LONG* addend, LONG value) {
    // Unlike the increment and decrement, this returns the value from before the addition.
    return Atomic(addend).fetch_add(value);
}
LONG InterlockedCompareExchange(volatile LONG* destination, LONG exchange, LONG comparand) {
    // On a mismatch the call writes the value found into comparand; on a match the two are already
    // equal. With 7 stored and a comparand of 5, nothing is stored and 7 is returned. The strong
    // form matters, since a spurious failure would look like success to the caller.
    Atomic(destination).compare_exchange_strong(comparand, exchange);
    return comparand;  // the value found, whether or not it was replaced
}
