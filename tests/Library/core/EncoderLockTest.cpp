/*
 * Checks that the encoder lock is a single recursive mutex shared by all callers. The holder may
 * enter again, while other threads stay out until the outermost guard is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Library/core/EncoderLock.h"

TEST(EncoderLockTest, RecursiveForItsHolderExclusiveForOthers) {
    std::recursive_mutex& lock = MPEGEncoderLock();
    EXPECT_EQ(&lock, &MPEGEncoderLock());
    // Starts as true, so a false reading can only come from the probe.
    std::atomic<bool> otherGotIt{true};
    {
        TMPEGEncoderLockGuard outer;
        {
            TMPEGEncoderLockGuard inner;  // re-entering on the same thread does not block
            // The probe needs its own thread, because try_lock by the holder would succeed on a
            // recursive mutex. Using try_lock also keeps a failure from hanging the test.
            std::thread other([&] {
                otherGotIt = lock.try_lock();
                if (otherGotIt) lock.unlock();
            });
            other.join();
            EXPECT_FALSE(otherGotIt.load()) << "another thread entered while we held it";
        }
        std::thread other([&] {
            otherGotIt = lock.try_lock();
            if (otherGotIt) lock.unlock();
        });
        other.join();
        EXPECT_FALSE(otherGotIt.load()) << "leaving the inner hold released the lock";
    }
    std::thread other([&] {
        otherGotIt = lock.try_lock();
        if (otherGotIt) lock.unlock();
    });
    other.join();
    EXPECT_TRUE(otherGotIt.load()) << "the last release frees the lock";
}
