/*
 * Pins down the behaviour of the Win32-style events, semaphores, waits, critical sections and
 * interlocked operations declared in Windows.h. Single-threaded steps with zero or short timeouts
 * check state changes and error codes, while the threaded tests check that no signal, count or
 * increment is lost. Threads are joined before the objects they use are closed or deleted, and
 * final counts are read after the join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/Windows.h"

namespace {

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 5));
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_TRUE(CloseHandle(event));
    // The closed handle value is used on purpose: the wait has to fail with an error code instead
    // of blocking.
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(event, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST(EventTest, AutoResetReleasesOneWaiterPerSignal) {
    // The third argument is the initial state, so this auto-reset event starts signalled and the
    // first wait succeeds without any SetEvent.
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));  // the wait consumed it

    constexpr int kWaiters = 4;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
        });
    // Each signal lets exactly one waiter through; wait until it has been taken before the next.
    for (int i = 0; i < kWaiters; ++i) {
        // An event holds no count: a second SetEvent before a waiter has taken the first would
        // merge with it, leaving one waiter blocked and the join below hanging.
        SetEvent(event);
        while (released.load() != i + 1) std::this_thread::yield();
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(kWaiters, released.load());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    CloseHandle(event);
}

TEST(SemaphoreTest, CountsAndLimits) {
    // The initial count may not exceed the maximum (3 against 2), and the maximum itself must be
    // above zero.
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 3, 2, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    EXPECT_EQ(nullptr, CreateSemaphoreW(nullptr, 0, 0, nullptr));

    HANDLE semaphore = CreateSemaphoreW(nullptr, 2, 3, nullptr);
    ASSERT_NE(nullptr, semaphore);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore, 1));

    LONG previous = -1;
    // Two waits have brought the count from 2 to 0, so releasing 3 lands exactly on the maximum
    // and reports 0 as the previous count.
    ASSERT_TRUE(ReleaseSemaphore(semaphore, 3, &previous));
    EXPECT_EQ(0, previous);
    // Passing the maximum fails and changes nothing.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(ERROR_TOO_MANY_POSTS, GetLastError());
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    // Exactly three waits succeed, which shows that neither the release past the maximum nor the
    // release of zero changed the count.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(semaphore, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore, 0));
    CloseHandle(semaphore);
}

TEST(SemaphoreTest, ProducerAndConsumersAgreeOnTheCount) {
    // The maximum lies above the 600 items, so no release can hit the limit even if the consumers
    // have not started yet.
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1000, nullptr);
    constexpr int kItems = 600;
    std::atomic<int> taken{0};
    std::vector<std::thread> consumers;
    for (int i = 0; i < 3; ++i)
        consumers.emplace_back([&] {
            // Each of the three consumers takes 200 items, together all 600, so every blocking
            // wait is matched by one release.
            for (int k = 0; k < kItems / 3; ++k)
                if (WaitForSingleObject(semaphore, INFINITE) == WAIT_OBJECT_0) ++taken;
        });
    for (int i = 0; i < kItems; ++i) ReleaseSemaphore(semaphore, 1, nullptr);
    for (auto& t : consumers) t.join();
    EXPECT_EQ(kItems, taken.load());
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore, 0));
    CloseHandle(semaphore);
}

TEST(WaitTest, WaitForAnyReportsTheFirstSignalledAndConsumesOnlyIt) {
    HANDLE a = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE b = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE c = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    const HANDLE handles[] = {a, b, c};
    // b and c are both signalled and the lowest index wins, giving 1. That wait resets b alone, so
    // the next call finds c and returns 2, and the third finds nothing.
    EXPECT_EQ(WAIT_OBJECT_0 + 1, WaitForMultipleObjects(3, handles, FALSE, 0));
    EXPECT_EQ(WAIT_OBJECT_0 + 2, WaitForMultipleObjects(3, handles, FALSE, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(3, handles, FALSE, 2));
    for (HANDLE h : handles) CloseHandle(h);
}

TEST(WaitTest, WaitForAllTakesNothingUntilEveryObjectIsSignalled) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 5, nullptr);
    const HANDLE handles[] = {event, semaphore};
    EXPECT_EQ(WAIT_TIMEOUT, WaitForMultipleObjects(2, handles, TRUE, 3));
    // The signalled event was not consumed by the failed wait.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    // The wait just above consumed the auto-reset event, so it is signalled again; now only the
    // semaphore holds back the wait for both.
    SetEvent(event);

    std::thread releaser([&] { ReleaseSemaphore(semaphore, 1, nullptr); });
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, handles, TRUE, INFINITE));
    releaser.join();
    // Once satisfied, the wait for all took from both objects: the event is reset and the count is
    // back at 0.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(semaphore, 0));

    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(0, handles, TRUE, 0));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
    // Waiting for all refuses a handle that is listed twice.
    const HANDLE twice[] = {event, event};
    EXPECT_EQ(WAIT_FAILED, WaitForMultipleObjects(2, twice, TRUE, 0));
    CloseHandle(event);
    CloseHandle(semaphore);
}

TEST(WaitTest, ATimedWaitIsWokenBySignalFromAnotherThread) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The event is manual-reset and stays signalled, so the wait succeeds whether the setter runs
    // before or after it begins.
    std::thread setter([&] { SetEvent(event); });
    // A long timeout that must not run out: the signal ends the wait.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 60000));
    setter.join();
    CloseHandle(event);
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // re-entry by the owner
    // A successful try adds a level like an ordinary enter, so the owner now holds three and must
    // leave three times.
    EXPECT_TRUE(TryEnterCriticalSection(&cs));

    BOOL otherGotIt = TRUE;
    // The attempt needs another thread, since the owner would simply re-enter. Joining at once
    // lets otherGotIt be a plain variable.
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGotIt);

    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGotIt) << "one level still held";
    LeaveCriticalSection(&cs);
    // Ownership belongs to the thread that entered, so the section is left inside the same lambda,
    // before it is deleted below.
    std::thread([&] {
        otherGotIt = TryEnterCriticalSection(&cs);
        if (otherGotIt) LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGotIt);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, ProtectsANonAtomicCounterAcrossReentrantThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            EnterCriticalSection(&cs);
            EnterCriticalSection(&cs);
            // The increment is a plain read and write, so updates would be lost if two threads
            // were ever inside together. Four threads of 20000 rounds must give exactly 80000.
            ++counter;
            LeaveCriticalSection(&cs);
            LeaveCriticalSection(&cs);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back(work);
    for (auto& t : threads) t.join();
    EXPECT_EQ(80000, counter);
    DeleteCriticalSection(&cs);
}

TEST(InterlockedTest, OperationsReturnTheDocumentedValues) {
    volatile LONG value = 5;
    EXPECT_EQ(6, InterlockedIncrement(&value));
    EXPECT_EQ(5, InterlockedDecrement(&value));
    // Increment and decrement return the new value, whereas the exchange operations return the old
    // one: adding 10 to 5 yields 5 and leaves 15.
    EXPECT_EQ(5, InterlockedExchangeAdd(&value, 10));
    EXPECT_EQ(15, value);
    EXPECT_EQ(15, InterlockedExchange(&value, -1));
    // The new value comes before the comparand: 7 is stored only if the current value is 3, and
    // the call returns what it found either way.
    EXPECT_EQ(-1, InterlockedCompareExchange(&value, 7, 3));  // no match: unchanged
    EXPECT_EQ(-1, value);
    EXPECT_EQ(-1, InterlockedCompareExchange(&value, 7, -1));
    EXPECT_EQ(7, value);
    value = 0x7FFFFFFF;
    EXPECT_EQ(static_cast<LONG>(0x80000000u), InterlockedIncrement(&value));  // wraps
}

TEST(InterlockedTest, CountersStayExactUnderThreads) {
    volatile LONG counter = 0;
    volatile LONG casCounter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50000; ++i) {
                // One round adds 1 + 2 - 1 = 2, so four threads of 50000 rounds end at 400000.
                InterlockedIncrement(&counter);
                InterlockedExchangeAdd(&counter, 2);
                InterlockedDecrement(&counter);
                LONG seen;
                // If another thread changed the value after the read, the exchange returns
                // something other than seen and the loop retries, so each round adds exactly one.
                do {
                    seen = InterlockedExchangeAdd(&casCounter, 0);  // an atomic read
                } while (InterlockedCompareExchange(&casCounter, seen + 1, seen) != seen);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(4 * 50000 * 2, counter);
    EXPECT_EQ(4 * 50000, casCounter);
}

}  // namespace
