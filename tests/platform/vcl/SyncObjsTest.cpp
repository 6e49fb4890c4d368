/*
 * Checks the lock and event classes by what a second thread or a zero-length wait can observe. The
 * lock cases use its own method pairs as well as std::lock_guard; the event cases tell manual from
 * automatic reset by waiting twice after one signal.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/vcl/SyncObjs.h"

namespace {

TEST(TCriticalSectionTest, ReentersOnItsOwnThreadOnly) {
    TCriticalSection lock;
    lock.Enter();
    lock.Acquire();
    EXPECT_TRUE(lock.TryEnter());
    bool other = true;
    std::thread([&] { other = lock.TryEnter(); }).join();
    EXPECT_FALSE(other);
    // Enter, Acquire and TryEnter each added a level, so three releases must come before another
    // thread can get in; the two name pairs work on the same count.
    lock.Leave();
    lock.Release();
    lock.Leave();
    std::thread([&] {
        other = lock.TryEnter();
        if (other) lock.Leave();
    }).join();
    EXPECT_TRUE(other);
}

TEST(TCriticalSectionTest, GuardsSharedStateWithNestedLocking) {
    TCriticalSection lock;
    std::vector<int> shared;
    auto append = [&](int value) {
        std::lock_guard outer(lock);
        std::lock_guard inner(lock);  // a method calling another locked method
        shared.push_back(value);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5000; ++i) append(t);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(20000u, shared.size());
}

TEST(TEventTest, ManualAndAutoReset) {
    TEvent manual(true, false);
    EXPECT_EQ(wrTimeout, manual.WaitFor(0));
    manual.SetEvent();
    EXPECT_EQ(wrSignaled, manual.WaitFor(0));
    EXPECT_EQ(wrSignaled, manual.WaitFor(10));
    manual.ResetEvent();
    EXPECT_EQ(wrTimeout, manual.WaitFor(3));

    TEvent automatic(false, true);
    EXPECT_EQ(wrSignaled, automatic.WaitFor(0));
    // The wait just before consumed the initial signal, so this one finds the event reset.
    EXPECT_EQ(wrTimeout, automatic.WaitFor(0));

    TSimpleEvent simple;
    std::thread setter([&] { simple.SetEvent(); });
    EXPECT_EQ(wrSignaled, simple.WaitFor(INFINITE));
    setter.join();
    // The handle takes part in kernel waits.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(simple.Handle(), 0));
}

}  // namespace
