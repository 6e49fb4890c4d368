/*
 * Checks when timers fire, and what they refuse, on a clock that moves only when a test moves it,
 * so due times can be tested to the millisecond without sleeping. Start installs that clock and
 * creates the timer object, Advance moves the clock and waits for the worker's dispatch, and the
 * test then polls an event or a window's queue. Tests that need a window choose the headless
 * backend before they make one.
 */
#include "engine/base/MMTimer.h"

#include <gtest/gtest.h>

#include "engine/base/TimeCounter.h"
#include "platform/win32/GameTime.h"
#include "platform/win32/WindowBackend.h"

namespace {

constexpr uint32_t kBadArgument = 0xF1FFFFFF;

// The service runs on the manual clock: every Advance ticks it once, and the test waits for that
// dispatch before looking at what fired.
class MMTimerTest : public ::testing::Test {
  protected:
    // The clock and counter type are set before the service starts reading time. Waiting for the
    // worker keeps the first Advance from coming before it runs.
    void Start(uint32_t startMs) {
        kivo::InstallManualClock(startMs);
        CTimeCounter::SetDefaultTimerType(CTIMECOUNTER_DEFAULT);  // the millisecond clock
        timer_ = std::make_unique<CMMTimer>();
        FundaraImpl::WaitForTimerRunning();
    }
    // The timer goes first, because its worker still uses the manual clock.
    void TearDown() override {
        timer_.reset();
        kivo::RemoveManualClock();
    }
    void Advance(uint32_t ms) {
        // The count is taken before the clock moves. Taken after, it could already include the new
        // dispatch, and the wait would be for one that does not come.
        const uint64_t done = FundaraImpl::TimerDispatchCount();
        kivo::AdvanceManualClock(ms);
        FundaraImpl::WaitForTimerDispatches(done + 1);
    }
    static HWND MakeWindow() {
        WNDCLASSEXA wc{sizeof wc, 0, DefWindowProcA, 0, 0, nullptr, nullptr, nullptr, nullptr,
                       nullptr, "TimerTarget", nullptr};
        RegisterClassExA(&wc);
        return CreateWindowExA(0, "TimerTarget", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
    }
    // A timeout of 0 polls. A successful wait also uses up the signal, so asking twice after one
    // firing gives true, then false.
    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

    std::unique_ptr<CMMTimer> timer_;
};

TEST_F(MMTimerTest, PeriodicEventFiresEveryPeriod) {
    Start(1000);
    void* handle = timer_->SetTimerEvent(100, 0);
    ASSERT_NE(handle, nullptr);
    const HANDLE event = timer_->GetEventHandle(handle);
    ASSERT_NE(event, nullptr);
    for (int period = 1; period <= 3; ++period) {
        SCOPED_TRACE(period);
        Advance(99);
        EXPECT_FALSE(Signalled(event));
        Advance(1);
        EXPECT_TRUE(Signalled(event));
    }
    EXPECT_EQ(timer_->DeleteTimerEvent(handle), 1);
}

TEST_F(MMTimerTest, KeepsItsPeriodAcrossTheClockWrap) {
    // The clock wraps 151 ms after this start. The first due time is 100 ms in; the second, 200 ms
    // in, is 200 - 151 = 49. A plain comparison of now >= due would fire it at once, while the
    // clock still shows a large number.
    Start(0xFFFFFFFFu - 150);
    void* handle = timer_->SetTimerEvent(100, 0);
    const HANDLE event = timer_->GetEventHandle(handle);
    Advance(100);
    EXPECT_TRUE(Signalled(event));
    // The next due time has wrapped to a small number; it is not due before the clock gets there.
    Advance(1);
    EXPECT_FALSE(Signalled(event));
    Advance(98);
    EXPECT_FALSE(Signalled(event));
    Advance(1);
    EXPECT_TRUE(Signalled(event));
}

TEST_F(MMTimerTest, LateEventCatchesUpOnePeriodPerDispatch) {
    Start(0);
    const HANDLE event = timer_->GetEventHandle(timer_->SetTimerEvent(100, 0));
    // Due times 100, 200 and 300 have all been reached, but a dispatch fires the event once and
    // moves it on by one period. Two ticks without time use up the rest, and the next due time,
    // 400, is not reached.
    Advance(300);
    EXPECT_TRUE(Signalled(event));
    Advance(0);
    EXPECT_TRUE(Signalled(event));
    Advance(0);
    EXPECT_TRUE(Signalled(event));
    Advance(0);
    EXPECT_FALSE(Signalled(event));
}

TEST_F(MMTimerTest, NewPeriodMovesTheDueTime) {
    Start(1000);
    void* handle = timer_->SetTimerEvent(100, 0);  // due at 1100
    const HANDLE event = timer_->GetEventHandle(handle);
    ASSERT_EQ(timer_->ResetEventTime(handle, 250), 1);  // due at 1250
    // At 1249 the old due time of 1100 has passed without a signal, so the new one replaced it.
    Advance(249);
    EXPECT_FALSE(Signalled(event));
    Advance(1);
    EXPECT_TRUE(Signalled(event));
    timer_->ForceSignalEvent(handle);
    EXPECT_EQ(timer_->GetLastError(), 0u);
    EXPECT_TRUE(Signalled(event));
}

TEST_F(MMTimerTest, BadArgumentsAreRefused) {
    kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
    Start(0);
    const HWND window = MakeWindow();
    struct Case {
        const char* name;
        void* (*make)(CMMTimer&, HWND);
    } const cases[] = {
        {"null window", [](CMMTimer& t, HWND) { return t.SetTimerEvent(nullptr, WM_APP, 0, 0, 10, 0); }},
        {"window, period 0", [](CMMTimer& t, HWND w) { return t.SetTimerEvent(w, WM_APP, 0, 0, 0, 0); }},
        {"event, period 0", [](CMMTimer& t, HWND) { return t.SetTimerEvent(0, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.make(*timer_, window), nullptr);
        EXPECT_EQ(timer_->GetLastError(), kBadArgument);
    }
    void* posting = timer_->SetTimerEvent(window, WM_APP, 0, 0, 10, 0);
    ASSERT_NE(posting, nullptr);
    // A timer that posts messages has no event to hand out.
    EXPECT_EQ(timer_->GetEventHandle(posting), nullptr);
    EXPECT_EQ(timer_->GetLastError(), kBadArgument);
    DestroyWindow(window);
}

TEST_F(MMTimerTest, PostedMessagesReachTheWindowsQueue) {
    kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
    Start(0);
    const HWND window = MakeWindow();
    int object = 0;  // messages carry addresses: wParam and lParam are pointer-sized
    const auto wParam = reinterpret_cast<WPARAM>(&object);
    // The low 32 bits of this value are all zero, so a cut to 32 bits would turn it into 0 and
    // show.
    const LPARAM lParam = -(LPARAM{1} << 40);
    void* handle = timer_->SetTimerEvent(window, WM_APP + 7, wParam, lParam, 100, 0);
    ASSERT_NE(handle, nullptr);
    MSG msg{};
    Advance(99);
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    Advance(1);
    ASSERT_TRUE(PeekMessageA(&msg, window, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, wParam);
    EXPECT_EQ(msg.lParam, lParam);
    // Deleted between ticks: nothing more arrives.
    EXPECT_EQ(timer_->DeleteTimerEvent(handle), 1);
    Advance(100);
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_APP + 7, WM_APP + 7, PM_REMOVE));
    DestroyWindow(window);
}

TEST_F(MMTimerTest, OneShotEventFiresOnceAndItsHandleGoes) {
    kivo::SelectWindowBackend(kivo::WindowBackendKind::Headless);
    Start(0);
    const HWND window = MakeWindow();
    void* handle = timer_->SetTimerEvent(window, WM_APP, 1, 2, 50, 1);
    Advance(50);
    // At 100 ms a repeating timer would post again; the single message shows that the last
    // argument, 1, makes it fire once.
    Advance(50);
    MSG msg{};
    EXPECT_TRUE(PeekMessageA(&msg, window, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&msg, window, WM_APP, WM_APP, PM_REMOVE));
    // The handle became invalid when the timer fired, so the three calls that follow are refused.
    timer_->ForceSignalEvent(handle);
    EXPECT_EQ(timer_->GetLastError(), kBadArgument);
    EXPECT_EQ(timer_->ResetEventTime(handle, 10), 0);
    EXPECT_EQ(timer_->GetLastError(), kBadArgument);
    EXPECT_EQ(timer_->DeleteTimerEvent(handle), 0);
    EXPECT_EQ(timer_->GetLastError(), kBadArgument);
    DestroyWindow(window);
}

// The last use shuts the service down and waits for its worker; a later use starts afresh.
TEST_F(MMTimerTest, ServiceStartsAgainAfterTheLastUse) {
    Start(0);
    {
        CMMTimer second(*timer_);
        EXPECT_NE(second.SetTimerEvent(10, 0), nullptr);
    }
    timer_.reset();
    timer_ = std::make_unique<CMMTimer>();
    FundaraImpl::WaitForTimerRunning();
    const HANDLE event = timer_->GetEventHandle(timer_->SetTimerEvent(10, 0));
    // The clock still stands at 0, so the new event is due at 10.
    Advance(10);
    EXPECT_TRUE(Signalled(event));
}

}  // namespace
