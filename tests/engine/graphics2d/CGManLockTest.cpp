// The shared section of thread-safe managers around the text and primitive exports, and around
// the process-wide map of text states. The test thread holds the section; a second thread calls
// one export and must be found asleep on the section, finishing only once it is released.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "GManFixture.h"
#include "engine/graphics2d/manager/CGManLocal.h"

namespace {

using gman_test::GManFixture;

// True while the thread sleeps in a futex wait (the section is a mutex underneath).
bool InFutexWait(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_futex;
}

class CGManLockTest : public GManFixture {
  protected:
    // Runs call on a second thread while this one holds the section; true when the call waited
    // for it (found blocked before the release, done after it).
    ::testing::AssertionResult WaitsForTheSection(const std::function<void()>& call) {
        std::atomic<pid_t> tid{0};
        std::atomic<bool> done{false};
        std::thread worker;
        bool blocked = false;
        {
            const CGManLock hold(true);
            worker = std::thread([&] {
                tid = static_cast<pid_t>(::syscall(SYS_gettid));
                call();
                done = true;
            });
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done && std::chrono::steady_clock::now() < limit) {
                if (tid != 0 && InFutexWait(tid)) {
                    blocked = true;
                    break;
                }
                std::this_thread::yield();
            }
            blocked = blocked && !done;
        }
        worker.join();
        if (!blocked) return ::testing::AssertionFailure() << "the call did not wait";
        if (!done) return ::testing::AssertionFailure() << "the call did not finish";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(CGManLockTest, TextPrimitiveAndInterfaceExportsTakeTheSection) {
    Start();
    CGMan safe;
    ASSERT_EQ(safe.Init(window_, device_, 0, nullptr, true), 0);
    void* prime = safe.CreatePrimeObj(4, D3DPT_TRIANGLESTRIP, 0xFFFFFFFF);
    ASSERT_NE(prime, nullptr);
    void* text = safe.CreateTextObj("a", 0, 0, 0);
    ASSERT_NE(text, nullptr);
    unsigned n = 0;
    D3DPRIMITIVETYPE type{};
    TEXTMETRICA metrics{};
    std::vector<void*> made;  // closed here: closing takes the section on its own
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"CreatePrimeObj", [&] { made.push_back(safe.CreatePrimeObj(3, D3DPT_LINESTRIP, 0)); }},
        {"LockPrimeVertex", [&] { (void)safe.LockPrimeVertex(prime, 1, 2); }},
        {"GetPrimeInfo", [&] { (void)safe.GetPrimeInfo(prime, &n, &type); }},
        {"Play", [&] { (void)safe.Play(prime); }},
        {"Stop", [&] { safe.Stop(prime); }},
        {"SetFontTable", [&] { (void)safe.SetFontTable("missing.tbl"); }},
        {"SetFontDefaultColor", [&] { (void)safe.SetFontDefaultColor(0xFF102030); }},
        {"SetFont", [&] { (void)safe.SetFont(nullptr); }},
        {"GetTextMetricsA", [&] { (void)safe.GetTextMetricsA(&metrics); }},
        {"SetFontSmooth", [&] { safe.SetFontSmooth(1); }},
        {"IsFontSmooth", [&] { (void)safe.IsFontSmooth(); }},
        {"CreateTextObj", [&] { made.push_back(safe.CreateTextObj("b", 0, 0, 0)); }},
        {"ResetText", [&] { (void)safe.ResetText(text, "c", 0); }},
        // The facades look the handle up in the manager's lists like every other member.
        {"GetRatInterface", [&] { (void)safe.GetRatInterface(prime); }},
        {"GetScrollbarInterface", [&] { (void)safe.GetScrollbarInterface(prime, 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(WaitsForTheSection(c.call));
    }
    for (void* h : made) EXPECT_NE(h, nullptr);
    for (void* h : made) safe.CloseGObj(h);
}

// The map of text states is shared by every manager of the process, thread-safe or not.
TEST_F(CGManLockTest, TextStatesAreGuardedForEveryManager) {
    Start();  // man_ is not thread-safe
    EXPECT_TRUE(WaitsForTheSection([&] { man_->SetFontSmooth(1); }));
    EXPECT_EQ(man_->IsFontSmooth(), 1);
    EXPECT_TRUE(WaitsForTheSection([&] {
        CGMan other;
        other.SetFontSmooth(1);
    }));
}

}  // namespace
