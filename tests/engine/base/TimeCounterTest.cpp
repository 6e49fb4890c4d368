/*
 * Checks a time counter against a clock that moves only when a test advances it, so expected times
 * can be exact sums of the steps. The fixture installs that clock at 5000 ms before each test and
 * removes it afterwards. The tests stop, start and reset counters between steps and read total,
 * elapsed and absolute time in seconds. Others cover the stored default type, which is static and
 * outlives a test, and the processor binding that creating a counter causes.
 */
#include "engine/base/TimeCounter.h"

#include <gtest/gtest.h>
#include <sched.h>

#include "platform/win32/GameTime.h"

namespace {

class TimeCounterTest : public ::testing::Test {
  protected:
    void SetUp() override { kivo::InstallManualClock(5000); }
    void TearDown() override { kivo::RemoveManualClock(); }
};

TEST_F(TimeCounterTest, StoppedSpansAreLeftOut) {
    CTimeCounter counter(CTIMECOUNTER_MILLISECOND);
    ASSERT_EQ(counter.GetTimerType(), CTIMECOUNTER_MILLISECOND);
    // A fresh counter has base 0: its time is the absolute time.
    EXPECT_FLOAT_EQ(counter.GetTime(), 5.0f);
    counter.Reset();
    kivo::AdvanceManualClock(1000);
    counter.Stop();
    kivo::AdvanceManualClock(2000);
    EXPECT_FLOAT_EQ(counter.GetElapsedTime(), 0.0f);
    EXPECT_FLOAT_EQ(counter.GetTime(), 1.0f);
    counter.Start();
    kivo::AdvanceManualClock(500);
    EXPECT_FLOAT_EQ(counter.GetTime(), 1.5f);  // 3.5 s of wall time less the 2 s stopped
    EXPECT_FLOAT_EQ(counter.GetElapsedTime(), 0.5f);
    // Elapsed time runs from the previous GetElapsedTime call, so this step reads 0.25 and not
    // 0.75. Absolute time includes the stopped span: 5 + 1 + 2 + 0.5 + 0.25 = 8.75.
    kivo::AdvanceManualClock(250);
    EXPECT_FLOAT_EQ(counter.GetElapsedTime(), 0.25f);
    EXPECT_FLOAT_EQ(counter.GetAbsoluteTime(), 8.75f);
}

TEST_F(TimeCounterTest, ResetKeepsThePausedState) {
    CTimeCounter counter(CTIMECOUNTER_MILLISECOND);
    counter.Stop();
    kivo::AdvanceManualClock(700);
    counter.Reset();
    // Still stopped after the reset, so these 300 ms do not count; only the 200 ms after Start do.
    kivo::AdvanceManualClock(300);
    EXPECT_FLOAT_EQ(counter.GetTime(), 0.0f);
    counter.Start();
    kivo::AdvanceManualClock(200);
    EXPECT_FLOAT_EQ(counter.GetTime(), 0.2f);
}

TEST_F(TimeCounterTest, DefaultTypeFollowsTheStoredDefault) {
    EXPECT_EQ(CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_DEFAULT), CTIMECOUNTER_DEFAULT);
    EXPECT_EQ(CTimeCounter::ms_DefaultType, CTIMECOUNTER_MILLISECOND);
    CTimeCounter byDefault;
    EXPECT_EQ(byDefault.GetTimerType(), CTIMECOUNTER_MILLISECOND);
    // The default stays changed after this test; the tests below name their type and do not depend
    // on it.
    CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_PERFORMANCE);
    CTimeCounter performance;
    EXPECT_EQ(performance.GetTimerType(), CTIMECOUNTER_PERFORMANCE);
    EXPECT_EQ(CTimeCounter::ms_dwState, 3u);  // probed, and the counter exists
}

TEST_F(TimeCounterTest, PausedPerformanceCounterStandsStill) {
    CTimeCounter counter(CTIMECOUNTER_PERFORMANCE);
    counter.Stop();
    const float stopped = counter.GetTime();
    EXPECT_EQ(counter.GetTime(), stopped);
    EXPECT_EQ(counter.GetElapsedTime(), 0.0f);
    counter.Reset();
    EXPECT_EQ(counter.GetTime(), 0.0f);
}

TEST_F(TimeCounterTest, CreationBindsTheThreadToTheLowestProcessor) {
    cpu_set_t process;
    // Must be read before the counter exists, because creating it narrows the calling thread's set
    // to one processor.
    ASSERT_EQ(::sched_getaffinity(0, sizeof process, &process), 0);
    int lowest = 0;
    while (!CPU_ISSET(lowest, &process)) ++lowest;
    CTimeCounter counter(CTIMECOUNTER_MILLISECOND);
    cpu_set_t bound;
    ASSERT_EQ(::sched_getaffinity(0, sizeof bound, &bound), 0);
    EXPECT_EQ(CPU_COUNT(&bound), 1);
    EXPECT_TRUE(CPU_ISSET(lowest, &bound));
}

}  // namespace
