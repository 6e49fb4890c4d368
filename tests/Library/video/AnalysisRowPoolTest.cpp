// The row pool: every item of a run exactly once, runs from two threads at once, failures raised
// on the caller; runs consumed in order while the helpers work ahead, helpers leaving other
// runs for them; and a picture analysed over the pool's rows equal to one analysed by a single
// thread, record for record.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Library/video/AnalysisRowPool.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/MacroblockAnalysis.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;
using motion_test::TTexture;

namespace {

TEST(AnalysisRowPoolTest, EveryItemOnceAcrossConcurrentRuns) {
    TAnalysisRowPool pool(3);
    ASSERT_EQ(pool.Helpers(), 3);
    constexpr int kItems = 97;
    auto runMany = [&](std::vector<std::atomic<int>>& seen, std::atomic<bool>& badWorker) {
        for (int run = 0; run < 50; ++run) {
            pool.Run(kItems, [&](int32_t worker, int32_t item) {
                if (worker < 0 || worker > 3) badWorker = true;
                seen[static_cast<size_t>(item)].fetch_add(1);
            });
        }
    };
    std::vector<std::atomic<int>> a(kItems), b(kItems);
    std::atomic<bool> badA{false}, badB{false};
    std::thread other([&] { runMany(b, badB); });
    runMany(a, badA);
    other.join();
    EXPECT_FALSE(badA);
    EXPECT_FALSE(badB);
    for (int i = 0; i < kItems; ++i) {
        EXPECT_EQ(a[static_cast<size_t>(i)].load(), 50) << i;
        EXPECT_EQ(b[static_cast<size_t>(i)].load(), 50) << i;
    }
}

TEST(AnalysisRowPoolTest, FailureReachesTheCallerAndThePoolGoesOn) {
    for (int helpers : {0, 2}) {
        SCOPED_TRACE(helpers);
        TAnalysisRowPool pool(helpers);
        EXPECT_THROW(pool.Run(40,
                              [](int32_t, int32_t item) {
                                  if (item == 7) throw std::runtime_error("row 7");
                              }),
                     std::runtime_error);
        std::atomic<int> done{0};
        pool.Run(40, [&](int32_t, int32_t) { ++done; });
        EXPECT_EQ(done.load(), 40);
    }
}

TEST(AnalysisRowPoolTest, HelpersAreTheProcessorsLeftOver) {
    EXPECT_EQ(TAnalysisRowPool::HelpersFor(0, true, 8), 0);
    EXPECT_EQ(TAnalysisRowPool::HelpersFor(2, true, 8), 5);
    EXPECT_EQ(TAnalysisRowPool::HelpersFor(1, false, 8), 7);
    EXPECT_EQ(TAnalysisRowPool::HelpersFor(2, true, 2), 0);
}

// Items consumed in order while helpers work ahead: each Wait(k) returns with item k done, every
// item runs once, also with no helpers and while another thread keeps the pool busy with runs
// of its own.
TEST(AnalysisRowPoolTest, AheadRunItemsAreDoneWhenWaitedFor) {
    for (int helpers : {0, 1, 3}) {
        SCOPED_TRACE(helpers);
        TAnalysisRowPool pool(helpers);
        std::atomic<bool> stop{false};
        std::atomic<int> otherItems{0};
        std::atomic<int> otherRuns{0};
        std::thread other([&] {
            while (!stop) {
                pool.Run(16, [&](int32_t, int32_t) { ++otherItems; });
                ++otherRuns;
            }
        });
        // The other thread's runs are under way before the ahead runs start.
        while (otherRuns.load() == 0) std::this_thread::yield();
        constexpr int kItems = 64;
        for (int run = 0; run < 20; ++run) {
            std::vector<std::atomic<int>> seen(kItems);
            int notDone = 0;
            {
                TAnalysisRowPool::TAheadRun ahead(pool, kItems, [&](int32_t, int32_t item) {
                    seen[static_cast<size_t>(item)].fetch_add(1);
                });
                for (int k = 0; k < kItems; ++k) {
                    ahead.Wait(k);
                    notDone += seen[static_cast<size_t>(k)].load() != 1;
                }
            }
            EXPECT_EQ(notDone, 0);
            for (int k = 0; k < kItems; ++k) EXPECT_EQ(seen[static_cast<size_t>(k)].load(), 1) << k;
        }
        stop = true;
        other.join();
        EXPECT_EQ(otherItems.load(), 16 * otherRuns.load());
    }
}

// A helper inside another run's items leaves that run after its current item to serve an ahead
// run started meanwhile: the other run's later items wait for the ahead item, so a helper that
// stayed would leave the ahead item to the caller. The other run still does every item once.
TEST(AnalysisRowPoolTest, HelperInsideAnotherRunServesANewAheadRun) {
    using TClock = std::chrono::steady_clock;
    TAnalysisRowPool pool(1);
    std::atomic<bool> helperInside{false}, aheadStarted{false};
    std::atomic<int> aheadWorker{-1};
    std::atomic<int> otherItems{0};
    // Polls with a generous bound, so that a pool that never switches fails instead of hanging.
    auto waitFor = [](const auto& ready) {
        const TClock::time_point end = TClock::now() + std::chrono::seconds(20);
        while (!ready() && TClock::now() < end) std::this_thread::yield();
    };
    std::thread other([&] {
        pool.Run(40, [&](int32_t worker, int32_t) {
            if (worker != 0 && !helperInside.exchange(true)) {
                // The helper's first item ends once the ahead run is there.
                waitFor([&] { return aheadStarted.load(); });
            } else {
                waitFor([&] { return aheadWorker.load() >= 0; });
            }
            ++otherItems;
        });
    });
    waitFor([&] { return helperInside.load(); });
    ASSERT_TRUE(helperInside.load());
    {
        TAnalysisRowPool::TAheadRun ahead(pool, 1, [&](int32_t worker, int32_t) {
            aheadWorker = worker;
        });
        aheadStarted = true;
        waitFor([&] { return aheadWorker.load() >= 0; });
        ahead.Wait(0);
    }
    EXPECT_EQ(aheadWorker.load(), 1);
    other.join();
    EXPECT_EQ(otherItems.load(), 40);
}

// A failing item is raised by the Wait that reaches it; a run given up early ends without its
// remaining items; the pool serves later runs either way.
TEST(AnalysisRowPoolTest, AheadRunFailureAndEarlyEnd) {
    for (int helpers : {0, 2}) {
        SCOPED_TRACE(helpers);
        TAnalysisRowPool pool(helpers);
        {
            TAnalysisRowPool::TAheadRun ahead(pool, 30, [](int32_t, int32_t item) {
                if (item == 5) throw std::runtime_error("row 5");
            });
            for (int k = 0; k < 5; ++k) ahead.Wait(k);
            EXPECT_THROW(ahead.Wait(5), std::runtime_error);
        }
        std::atomic<int> started{0};
        {
            TAnalysisRowPool::TAheadRun ahead(pool, 1000, [&](int32_t, int32_t) { ++started; });
            ahead.Wait(0);
        }
        const int afterEnd = started.load();
        EXPECT_GE(afterEnd, 1);
        std::atomic<int> done{0};
        pool.Run(40, [&](int32_t, int32_t) { ++done; });
        EXPECT_EQ(done.load(), 40);
        // Nothing of the ended run is still being handed out.
        EXPECT_EQ(started.load(), afterEnd);
    }
}

// A B picture between two panned references, analysed once by the calling thread alone and once
// with three helpers: every macroblock record and the picture's totals agree exactly.
TEST(AnalysisRowPoolTest, PoolAnalysisEqualsSingleThreadAnalysis) {
    constexpr int32_t kPoolW = 160, kPoolH = 128;
    TTexture tex(kPoolW + 64, kPoolH + 64, 5);
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        struct TResult {
            std::vector<TMPEGVideoMBInfo> mbs;
            float sums[3];
            int32_t fcodes[4];
        };
        auto analyse = [&](TAnalysisRowPool* pool) {
            TPictureSet set(kPoolW, kPoolH, interlaced);
            TMPEGVideoFrameInfo& i = set.AddShifted(tex, 0, 0, 0);
            TMPEGVideoFrameInfo& p = set.AddShifted(tex, 7, 3, 1);
            TMPEGVideoFrameInfo& b = set.AddPicture(
                [&](int32_t x, int32_t y) -> uint8_t {
                    const int v = tex.At(x + 32 + (x > kPoolW / 2 ? 2 : -1), y + 32 + (y & 1));
                    return static_cast<uint8_t>((v + x * y) & 0xFF);
                },
                2);
            for (TMPEGVideoFrameInfo* f : {&i, &p, &b})
                f->MotionSearchSpeed = MPEGVideoEncoder_MotionSearchSpeed_Normal;
            p.SetForwardReference(&i, 1);
            b.SetForwardReference(&i, 1);
            b.SetBackwardReference(&p);
            TMPEGVideoFrameInfoList list;
            list.RateParams.Mode = MPEGVideoEncoder_RateControlMode_CQ;
            for (TMPEGVideoFrameInfo* f : {&i, &b, &p}) list.Add(f);
            TMacroblockAnalysisConfig c;
            c.InterlacedCoding = interlaced;
            c.LumaWidth = kPoolW;
            c.LumaHeight = kPoolH;
            TMacroblockAnalyser analyser(c, set.Table(), nullptr);
            analyser.SetRowPool(pool);
            analyser.AnalyseBatch(list);
            TResult r;
            r.mbs.assign(b.MBInfo, b.MBInfo + b.MBCount());
            r.sums[0] = b.ErrorMaxSum;
            r.sums[1] = b.ErrorMinSum;
            r.sums[2] = b.ErrorMeanSum;
            std::memcpy(r.fcodes, b.FCodes, sizeof r.fcodes);
            return r;
        };
        TAnalysisRowPool pool(3);
        const TResult alone = analyse(nullptr);
        const TResult shared = analyse(&pool);
        ASSERT_EQ(alone.mbs.size(), shared.mbs.size());
        int predicted = 0;
        for (size_t m = 0; m < alone.mbs.size(); ++m) {
            SCOPED_TRACE(m);
            const TMPEGVideoMBInfo& x = alone.mbs[m];
            const TMPEGVideoMBInfo& y = shared.mbs[m];
            EXPECT_EQ(x.Flags, y.Flags);
            EXPECT_EQ(x.MotionType, y.MotionType);
            EXPECT_EQ(x.ErrorTotal, y.ErrorTotal);
            EXPECT_EQ(x.ErrorMean, y.ErrorMean);
            EXPECT_EQ(x.SourceMean, y.SourceMean);
            for (const auto member : {&TMPEGVideoMBInfo::FwdFrame, &TMPEGVideoMBInfo::BwdFrame,
                                      &TMPEGVideoMBInfo::FwdTop, &TMPEGVideoMBInfo::BwdBottom}) {
                EXPECT_EQ(std::memcmp(&(x.*member), &(y.*member), sizeof(TMotionSearchResult)), 0);
            }
            predicted += (x.Flags & mb_flag::kIntra) == 0;
        }
        EXPECT_GT(predicted, 0);
        EXPECT_EQ(std::memcmp(alone.sums, shared.sums, sizeof alone.sums), 0);
        EXPECT_EQ(std::memcmp(alone.fcodes, shared.fcodes, sizeof alone.fcodes), 0);
    }
}

}  // namespace
