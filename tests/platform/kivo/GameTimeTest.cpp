/*
 * Tests the multimedia timer, the manual clock and thread affinity through their Win32 calls.
 * Ticks are observed through an auto-reset event: a successful wait resets it, so the next wait
 * needs a new tick. While the manual clock is installed it drives both the time and the ticks, and
 * after its removal real ticks set the same event again.
 */
#include "platform/win32/GameTime.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace {

TEST(GameTimeTest, TimerSetsItsEventOnEveryTick) {
    const HANDLE tick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const MMRESULT id = timeSetEvent(1, 1, tick, 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
    ASSERT_NE(id, 0u);
    // The waits have no limit, so a timer that ticked only once would hang here instead of
    // failing.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(tick, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(id), TIMERR_NOCANDO);
    CloseHandle(tick);
}

TEST(GameTimeTest, OnlyPeriodicEventTimersAreMade) {
    const HANDLE tick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(timeSetEvent(1, 1, tick, 0, TIME_ONESHOT | TIME_CALLBACK_EVENT_SET), 0u);
    EXPECT_EQ(timeSetEvent(0, 1, tick, 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET), 0u);
    EXPECT_EQ(timeSetEvent(1, 1, nullptr, 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET), 0u);
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    CloseHandle(tick);
}

TEST(GameTimeTest, ManualClockDrivesTimeAndTicks) {
    const HANDLE tick = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The start lies 16 ms before the 32-bit wrap, so advancing by 32 ms gives 0x10 and passes
    // several 5 ms periods.
    kivo::InstallManualClock(0xFFFFFFF0u);
    const MMRESULT id = timeSetEvent(5, 1, tick, 0, TIME_PERIODIC | TIME_CALLBACK_EVENT_SET);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    EXPECT_EQ(WaitForSingleObject(tick, 0), WAIT_TIMEOUT);  // no real ticks meanwhile
    kivo::AdvanceManualClock(0x20);
    EXPECT_EQ(timeGetTime(), 0x10u);  // wrapped as the real clock does
    EXPECT_EQ(WaitForSingleObject(tick, 0), WAIT_OBJECT_0);
    kivo::RemoveManualClock();
    EXPECT_FALSE(kivo::ManualClockInstalled());
    EXPECT_EQ(WaitForSingleObject(tick, INFINITE), WAIT_OBJECT_0);  // real ticks again
    timeKillEvent(id);
    CloseHandle(tick);
}

TEST(GameTimeTest, ThreadAffinityTakesProcessorsOfTheProcess) {
    uintptr_t processMask = 0, systemMask = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask));
    // Keeps the lowest set bit: 0b1100 gives 0b0100.
    const uintptr_t lowest = processMask & (~processMask + 1);
    const uintptr_t previous = SetThreadAffinityMask(GetCurrentThread(), lowest);
    EXPECT_EQ(previous & processMask, previous);
    EXPECT_NE(previous, 0u);
    cpu_set_t bound;
    ASSERT_EQ(::sched_getaffinity(0, sizeof bound, &bound), 0);
    EXPECT_EQ(CPU_COUNT(&bound), 1);
    // The call returns the former mask, which is now the one set above.
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), lowest), lowest);
    EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), 0), 0u);
    // 0b0111 gives 0b1000; with every bit set the sum wraps to 0 and the check is skipped.
    const uintptr_t outside = ~processMask & (processMask + 1);  // lowest processor not ours
    if (outside) {
        EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), outside), 0u);
    }
    EXPECT_EQ(SetThreadAffinityMask(reinterpret_cast<HANDLE>(1), lowest), 0u);
}

}  // namespace
