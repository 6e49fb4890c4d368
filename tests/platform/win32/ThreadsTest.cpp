/*
 * Covers thread creation, suspension and exit codes, the clocks, processor affinity and the
 * priority class of the Win32-style layer. The thread tests share Work, which reports through a
 * ThreadData owned by the test, so each test has to see the thread finish with that data before it
 * goes out of scope. Affinity is changed in this process and put back, whereas priority is changed
 * in a child process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <thread>

#include "platform/win32/Windows.h"

namespace {

struct ThreadData {
    std::atomic<int> runs{0};
    // Not atomic: it is read only after a wait on the thread has succeeded.
    DWORD threadId = 0;
    HANDLE go = nullptr;  // the thread waits for it when set
};

// The increment of runs is the last access to the data, so a nonzero count tells the owner that
// the thread is done with both the structure and the event.
DWORD Work(void* parameter) {
    auto* data = static_cast<ThreadData*>(parameter);
    data->threadId = GetCurrentThreadId();
    if (data->go) WaitForSingleObject(data->go, INFINITE);
    ++data->runs;
    return 77;
}

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterResume) {
    ThreadData data;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, Work, &data, CREATE_SUSPENDED, &id);
    ASSERT_NE(nullptr, thread);
    EXPECT_NE(0u, id);
    EXPECT_NE(GetCurrentThreadId(), id);
    // The timeout and the zero run count together show that the thread has not started, yet its
    // exit code already reads as still active.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 10));
    EXPECT_EQ(0, data.runs.load());
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(STILL_ACTIVE, code);

    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, 0 once it has ended, and all bits set for a closed handle.
    EXPECT_EQ(1u, ResumeThread(thread));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_EQ(1, data.runs.load());
    EXPECT_EQ(id, data.threadId);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(77u, code);
    // An ended thread stays signalled.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));
    EXPECT_EQ(0u, ResumeThread(thread));
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(static_cast<DWORD>(-1), ResumeThread(thread));
}

TEST(ThreadTest, HandleMayBeClosedWhileTheThreadRuns) {
    ThreadData data;
    data.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 256 * 1024, Work, &data, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(CloseHandle(thread));
    // With the thread handle closed there is nothing to wait on, so the loop polls runs. Only
    // after it changes may the event be closed and data go out of scope.
    SetEvent(data.go);
    while (data.runs.load() == 0) Sleep(1);
    CloseHandle(data.go);
}

TEST(ThreadTest, WaitForSeveralThreads) {
    ThreadData data[3];
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i) threads[i] = CreateThread(nullptr, 0, Work, &data[i], 0, nullptr);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(3, threads, TRUE, INFINITE));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(1, data[i].runs.load());
        CloseHandle(threads[i]);
    }
    // A null start routine is refused when the thread is created.
    EXPECT_EQ(nullptr, CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

TEST(TimeTest, CountersDoNotGoBackwards) {
    const uint64_t ticks = GetTickCount64();
    int64_t frequency = 0, before = 0, after = 0;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_GT(frequency, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    // The pause lets the fine counter be required to advance strictly, while the coarser tick
    // count may still show the same value.
    Sleep(2);
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    EXPECT_GT(after, before);
    EXPECT_GE(GetTickCount64(), ticks);
}

TEST(SystemInfoTest, ProcessorsAndAffinity) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    EXPECT_GE(info.dwPageSize, 4096u);
    // The mask has at most 64 bits, so on a larger machine the processor count is capped before it
    // is compared with the number of set bits.
    EXPECT_EQ(std::min<DWORD>(info.dwNumberOfProcessors, 64),
              static_cast<DWORD>(std::popcount(info.dwActiveProcessorMask)));

    uintptr_t processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    EXPECT_NE(0u, processMask);
    // Each processor the process may use must also be in the system's mask.
    EXPECT_EQ(processMask, processMask & systemMask);

    // Narrow to one processor and back.
    const uintptr_t one = processMask & (~processMask + 1);
    // A value and its two's complement share only the lowest set bit, so a mask of 1100 in binary
    // narrows to 0100. Taking it from the process's own mask ensures the processor is one it may
    // use.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), one));
    uintptr_t now = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &now, nullptr));
    EXPECT_EQ(one, now);
    // Restores the starting mask, since the change would otherwise carry over to later tests in
    // this process.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), processMask));
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &now, nullptr));
    EXPECT_EQ(processMask, now);

    EXPECT_FALSE(SetProcessAffinityMask(GetCurrentProcess(), 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_FALSE(GetProcessAffinityMask(reinterpret_cast<HANDLE>(0x10), &now, nullptr));
}

TEST(PriorityClassTest, AppliesToEveryThreadAndRefusesWhatItMayNotDo) {
    // In a child process: a lowered priority cannot always be raised again without privileges.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // other threads may exist
    // The child's exit code gathers failures as separate bits, so one number names each failed
    // check: 20 would mean 4 and 16. Only 0 passes.
    EXPECT_EXIT(
        {
            HANDLE changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            DWORD seenByOther = 0;
            std::thread other([&] {
                // This thread is created before the priority changes and looks only after the
                // event, so it shows whether the new class is seen outside the thread that set it.
                WaitForSingleObject(changed, INFINITE);
                seenByOther = GetPriorityClass(GetCurrentProcess());
            });
            int failures = 0;
            if (GetPriorityClass(GetCurrentProcess()) != NORMAL_PRIORITY_CLASS) failures |= 1;
            if (!SetPriorityClass(GetCurrentProcess(), BELOW_NORMAL_PRIORITY_CLASS)) failures |= 2;
            SetEvent(changed);
            other.join();
            if (seenByOther != BELOW_NORMAL_PRIORITY_CLASS) failures |= 4;
            // Raising either works (privileged) or fails cleanly and changes nothing.
            if (SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS)) {
                if (GetPriorityClass(GetCurrentProcess()) != HIGH_PRIORITY_CLASS) failures |= 8;
            } else if (GetLastError() != ERROR_ACCESS_DENIED ||
                       GetPriorityClass(GetCurrentProcess()) != BELOW_NORMAL_PRIORITY_CLASS) {
                // A refused raise must report access denied and leave the lowered class in force.
                failures |= 16;
            }
            if (SetPriorityClass(GetCurrentProcess(), 0x1234)) failures |= 32;
            exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
