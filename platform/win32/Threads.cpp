// Threads, time and processors.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <thread>

#include "platform/win32/KernelObjectsLocal.h"

using win32_detail::Waitable;

namespace {

// A thread is signalled once its start routine has returned. The running thread holds a
// reference of its own, so closing the handle early does not end the object under it.
class ThreadObject : public Waitable {
  public:
    ThreadObject(LPTHREAD_START_ROUTINE start, void* parameter, bool suspended)
        : start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0) {}

    // Turns true once, when Run() has stored the exit code, and never goes back.
    bool IsSignalled() const override { return finished_; }

    // Runs on the new thread. The id is published before the suspension is waited out, so
    // CreateThread can return while the start routine has yet to run.
    void Run() {
        std::unique_lock lock(win32_detail::WaitMutex());
        threadId_ = static_cast<DWORD>(::syscall(SYS_gettid));
        win32_detail::WaitCondition().notify_all();  // CreateThread waits for the id
        win32_detail::WaitCondition().wait(lock, [this] { return suspendCount_ == 0; });
        // start_ may itself call CreateThread or ResumeThread, which lock this mutex, so holding
        // it across the call would deadlock.
        lock.unlock();
        const DWORD exitCode = start_(parameter_);
        lock.lock();
        // Both fields change under one lock, so a reader that sees finished_ also sees the final
        // code.
        exitCode_ = exitCode;
        finished_ = true;
        lock.unlock();
        win32_detail::WaitCondition().notify_all();
    }

    // Called with WaitMutex() held.
    DWORD Resume() {
        // Gives the count before the call: 1 for a suspended thread, which this releases, and 0
        // for a running one, where the count stays at 0 instead of wrapping round.
        const DWORD previous = suspendCount_;
        if (suspendCount_ > 0) --suspendCount_;
        return previous;
    }
    DWORD ThreadId() const { return threadId_; }
    DWORD ExitCode() const { return finished_ ? exitCode_ : STILL_ACTIVE; }

  private:
    LPTHREAD_START_ROUTINE start_;
    void* parameter_;
    DWORD suspendCount_;
    // 0 until Run() stores the id; Linux thread ids are positive, so CreateThread can wait for a
    // value other than 0.
    DWORD threadId_ = 0;
    DWORD exitCode_ = 0;
    bool finished_ = false;
};

void* ThreadMain(void* argument) {
    auto* holder = static_cast<std::shared_ptr<ThreadObject>*>(argument);
    // pthread_create passes a single pointer, so the reference travels in a shared_ptr on the
    // heap. Moving it to this stack keeps the object alive until Run() returns.
    std::shared_ptr<ThreadObject> thread = std::move(*holder);
    delete holder;
    thread->Run();
    return nullptr;
}

// The processors this machine has online, as a mask of the first 64.
uintptr_t SystemMask() {
    // sysconf gives -1 on failure, which clamps to 1. Four processors give (1 << 4) - 1 = 0xF; 64
    // is handled apart because shifting a 64-bit value by 64 is undefined.
    const long count = std::clamp(::sysconf(_SC_NPROCESSORS_ONLN), 1L, 64L);
    return count == 64 ? ~uintptr_t{0} : (uintptr_t{1} << count) - 1;
}

bool IsCurrentProcess(HANDLE process) { return process == GetCurrentProcess(); }

struct PriorityClass {
    DWORD priorityClass;
    int nice;
};
constexpr PriorityClass kPriorityClasses[] = {
    {IDLE_PRIORITY_CLASS, 19},  {BELOW_NORMAL_PRIORITY_CLASS, 10},
    {NORMAL_PRIORITY_CLASS, 0}, {ABOVE_NORMAL_PRIORITY_CLASS, -5},
    {HIGH_PRIORITY_CLASS, -10}, {REALTIME_PRIORITY_CLASS, -20},
};

// Linux keeps affinity and nice value per thread; the original's are the whole process's, so
// every thread that exists now is changed, and threads created later inherit from their creator.
template <typename Apply>
void ForEachOtherThread(Apply apply) {
    const auto self = static_cast<pid_t>(::syscall(SYS_gettid));
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(tasks)) {
            // The entries "." and ".." convert to 0 and are skipped. The calling thread is left
            // out because the callers change it first and check that result.
            const auto tid = static_cast<pid_t>(std::atol(entry->d_name));
            if (tid > 0 && tid != self) apply(tid);
        }
        ::closedir(tasks);
    }
}

}  // namespace

HANDLE CreateThread(void* /*securityAttributes*/, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto thread =
        std::make_shared<ThreadObject>(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Nothing joins these threads, so each must release its pthread resources by itself when it
    // ends.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A size of 0 keeps the default. Others are raised to the minimum and rounded up to whole
    // pages: with 4096-byte pages and a minimum of 16384, 20000 becomes 5 * 4096 = 20480.
    if (stackSize > 0) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
        pthread_attr_setstacksize(&attributes, (size + page - 1) / page * page);
    }
    auto* holder = new std::shared_ptr<ThreadObject>(thread);
    pthread_t id;
    const int error = pthread_create(&id, &attributes, ThreadMain, holder);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        // ThreadMain never ran, so the holder still belongs to this function.
        delete holder;
        SetLastError(static_cast<DWORD>(error));
        return nullptr;
    }
    {
        std::unique_lock lock(win32_detail::WaitMutex());
        win32_detail::WaitCondition().wait(lock, [&] { return thread->ThreadId() != 0; });
        if (threadId) *threadId = thread->ThreadId();
    }
    return win32_detail::RegisterHandle(std::move(thread));
}

DWORD ResumeThread(HANDLE thread) {
    auto object = win32_detail::LookUp<ThreadObject>(thread);
    if (!object) return static_cast<DWORD>(-1);
    DWORD previous;
    {
        std::lock_guard lock(win32_detail::WaitMutex());
        previous = object->Resume();
    }
    win32_detail::WaitCondition().notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) {
    auto object = win32_detail::LookUp<ThreadObject>(thread);
    if (!object) return FALSE;
    std::lock_guard lock(win32_detail::WaitMutex());
    if (exitCode) *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    // The id is fixed for a thread's life, so the system call is made once per thread. Run()
    // stores the same number, so it matches what CreateThread reported.
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0) {
        std::this_thread::yield();
        return;
    }
    // INFINITE is a marker and not a length, so this branch never returns.
    if (milliseconds == INFINITE) {
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

uint64_t GetTickCount64() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Part milliseconds are dropped: 12 s and 345678901 ns give 12000 + 345 = 12345.
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// Keeps the low 32 bits, so the count starts again from 0 after 2^32 ms, about 49.7 days; unsigned
// differences still come out right across one wrap.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

BOOL QueryPerformanceCounter(int64_t* count) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    *count = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(int64_t* frequency) {
    *frequency = 1000000000;  // the counter counts nanoseconds
    return TRUE;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    // The count is not capped at 64 as the mask is: 96 processors give 96 here and a mask with all
    // 64 bits set.
    const long count = std::max(::sysconf(_SC_NPROCESSORS_ONLN), 1L);
    info->dwNumberOfProcessors = static_cast<DWORD>(count);
    info->dwActiveProcessorMask = SystemMask();
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
}

// A fixed marker that IsCurrentProcess compares against; it is not registered as CreateThread's
// handles are.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(-1); }

BOOL GetProcessAffinityMask(HANDLE process, uintptr_t* processMask, uintptr_t* systemMask) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    uintptr_t mask = 0;
    for (int cpu = 0; cpu < 64; ++cpu)
        if (CPU_ISSET(cpu, &set)) mask |= uintptr_t{1} << cpu;
    if (processMask) *processMask = mask;
    // SystemMask() assumes processors numbered from 0 without gaps. Adding the process's own mask
    // keeps it a subset: four online and processor 5 allowed give 0xF | 0x20 = 0x2F.
    if (systemMask) *systemMask = SystemMask() | mask;
    return TRUE;
}

BOOL SetProcessAffinityMask(HANDLE process, uintptr_t mask) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    uintptr_t systemMask = 0;
    GetProcessAffinityMask(process, nullptr, &systemMask);
    // With a system mask of 0xF, 0x3 passes and 0x13 is refused for bit 4.
    if (mask == 0 || (mask & ~systemMask) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; ++cpu)
        if (mask & (uintptr_t{1} << cpu)) CPU_SET(cpu, &set);
    // Pid 0 means the calling thread. It goes first, so a refusal returns before another thread is
    // changed.
    if (::sched_setaffinity(0, sizeof set, &set) != 0) {
        SetLastError(errno);
        return FALSE;
    }
    ForEachOtherThread([&](pid_t tid) { ::sched_setaffinity(tid, sizeof set, &set); });
    return TRUE;
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const auto* entry =
        std::find_if(std::begin(kPriorityClasses), std::end(kPriorityClasses),
                     [&](const PriorityClass& c) { return c.priorityClass == priorityClass; });
    if (entry == std::end(kPriorityClasses)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The calling thread first: when it may not change, no thread is changed.
    const auto self = static_cast<id_t>(::syscall(SYS_gettid));
    if (::setpriority(PRIO_PROCESS, self, entry->nice) != 0) {
        // Lowering the nice value usually needs a privilege; both errno values for that refusal
        // become the one Windows code.
        SetLastError(errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : errno);
        return FALSE;
    }
    // Results are ignored here, so a thread that ends during the walk does not fail the call.
    ForEachOtherThread(
        [&](pid_t tid) { ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), entry->nice); });
    return TRUE;
}

DWORD GetPriorityClass(HANDLE process) {
    if (!IsCurrentProcess(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from it.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
    if (nice == -1 && errno != 0) {
        SetLastError(errno);
        return 0;
    }
    // A nice value set from outside may match no row, so the nearest wins: 3 gives NORMAL. On a
    // tie the earlier row wins: 5 is as far from 10 as from 0 and gives BELOW_NORMAL.
    const auto* nearest =
        std::min_element(std::begin(kPriorityClasses), std::end(kPriorityClasses),
                         [&](const PriorityClass& a, const PriorityClass& b) {
                             return std::abs(a.nice - nice) < std::abs(b.nice - nice);
                         });
    return nearest->priorityClass;
}
