// Millisecond clock, multimedia timers and the manual clock.
#include "platform/win32/GameTime.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct Timer {
    HANDLE event;
    uint32_t periodMs;
    uint64_t dueNs;  // on CLOCK_MONOTONIC
};

uint64_t MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// One thread ticks every timer; it runs while a timer exists and the manual clock is off.
class TimerTable {
  public:
    static TimerTable& Get() {
        static TimerTable* table = new TimerTable;  // outlives static destructors that kill timers
        return *table;
    }

    MMRESULT Add(HANDLE event, uint32_t periodMs) {
        std::unique_lock lock(mutex_);
        const MMRESULT id = nextId_++;
        timers_[id] = Timer{event, periodMs, MonotonicNs() + periodMs * 1000000ull};
        if (!worker_.joinable()) {
            quit_ = false;
            worker_ = std::thread([this] { Run(); });
        }
        wake_.notify_all();
        return id;
    }

    bool Remove(MMRESULT id) {
        std::thread ended;
        {
            std::lock_guard lock(mutex_);
            if (timers_.erase(id) == 0) return false;
            if (timers_.empty() && worker_.joinable()) {
                quit_ = true;
                ended = std::move(worker_);
            }
        }
        wake_.notify_all();
        if (ended.joinable()) ended.join();
        return true;
    }

    // Manual clock: tick every timer once.
    void TickAll() {
        std::lock_guard lock(mutex_);
        for (auto& [id, timer] : timers_) SetEvent(timer.event);
    }

    // Called after the manual clock's flag changed. Taking the lock first orders the change
    // with the worker's look at the flag: without it the worker could see the clock still manual,
    // miss this wake-up and wait for ever, its timers stopped for good.
    void Wake() {
        { std::lock_guard lock(mutex_); }
        wake_.notify_all();
    }

    std::atomic<bool> manual{false};
    std::atomic<uint32_t> manualMs{0};

  private:
    void Run() {
        std::unique_lock lock(mutex_);
        while (!quit_) {
            if (manual) {
                wake_.wait(lock);
                continue;
            }
            uint64_t next = UINT64_MAX;
            const uint64_t now = MonotonicNs();
            for (auto& [id, timer] : timers_) {
                if (timer.dueNs <= now) {
                    SetEvent(timer.event);
                    // A late tick is not made up: the next one is a period from now at most.
                    timer.dueNs += timer.periodMs * 1000000ull;
                    if (timer.dueNs <= now) timer.dueNs = now + timer.periodMs * 1000000ull;
                }
                next = std::min(next, timer.dueNs);
            }
            if (next == UINT64_MAX) {
                wake_.wait(lock);
            } else {
                const auto deadline = std::chrono::steady_clock::time_point(
                    std::chrono::nanoseconds(next));
                wake_.wait_until(lock, deadline);
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<MMRESULT, Timer> timers_;
    MMRESULT nextId_ = 1;
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace

DWORD timeGetTime() {
    auto& table = TimerTable::Get();
    if (table.manual) return table.manualMs;
    return static_cast<DWORD>(MonotonicNs() / 1000000u);
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT size) {
    if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
    caps->wPeriodMin = 1;
    caps->wPeriodMax = 1000000;
    return TIMERR_NOERROR;
}

// The system timer needs no raising here; the calls only check their argument.
MMRESULT timeBeginPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }
MMRESULT timeEndPeriod(UINT period) { return period ? TIMERR_NOERROR : TIMERR_NOCANDO; }

MMRESULT timeSetEvent(UINT delayMs, UINT /*resolutionMs*/, void* eventHandle, uintptr_t /*user*/,
                      UINT flags) {
    if (delayMs == 0 || !eventHandle || flags != (TIME_PERIODIC | TIME_CALLBACK_EVENT_SET))
        return 0;
    return TimerTable::Get().Add(eventHandle, delayMs);
}

MMRESULT timeKillEvent(MMRESULT timerId) {
    return TimerTable::Get().Remove(timerId) ? TIMERR_NOERROR : TIMERR_NOCANDO;
}

HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(-2); }

uintptr_t SetThreadAffinityMask(HANDLE thread, uintptr_t mask) {
    uintptr_t processMask = 0, systemMask = 0;
    if (thread != GetCurrentThread() ||
        !GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) || mask == 0 ||
        (mask & ~processMask) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    cpu_set_t previous, wanted;
    CPU_ZERO(&previous);
    CPU_ZERO(&wanted);
    if (::pthread_getaffinity_np(::pthread_self(), sizeof previous, &previous) != 0) return 0;
    for (unsigned cpu = 0; cpu < sizeof(mask) * 8; ++cpu)
        if (mask >> cpu & 1) CPU_SET(cpu, &wanted);
    const int result = ::pthread_setaffinity_np(::pthread_self(), sizeof wanted, &wanted);
    if (result != 0) {
        SetLastError(static_cast<DWORD>(result));
        return 0;
    }
    uintptr_t old = 0;
    for (unsigned cpu = 0; cpu < sizeof(old) * 8; ++cpu)
        if (CPU_ISSET(cpu, &previous)) old |= uintptr_t{1} << cpu;
    return old;
}

namespace kivo {

void InstallManualClock(uint32_t startMs) {
    auto& table = TimerTable::Get();
    table.manualMs = startMs;
    table.manual = true;
    table.Wake();
}

void AdvanceManualClock(uint32_t milliseconds) {
    auto& table = TimerTable::Get();
    table.manualMs = table.manualMs + milliseconds;
    table.TickAll();
}

void RemoveManualClock() {
    auto& table = TimerTable::Get();
    table.manual = false;
    table.Wake();
}

bool ManualClockInstalled() { return TimerTable::Get().manual; }

}  // namespace kivo
