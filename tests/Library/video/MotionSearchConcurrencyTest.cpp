// Searches of several encoder threads share picture records, their search buffers (made on first
// request by whichever thread asks first) and the pools. Run under ThreadSanitizer
// (-DVR_TSAN=ON) this is the check that the records' and pools' locks cover every shared write.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Library/video/FrameInfoList.h"
#include "Library/video/MotionSearch.h"
#include "MotionSearchCheck.h"
#include "MotionSearchTestUtil.h"

using motion_test::TPictureSet;
using motion_test::TTexture;
using namespace motion_check;

namespace {

constexpr int kThreads = 4;

bool SameRun(const TSearchRun& a, const TSearchRun& b) {
    auto same = [](const std::vector<TMotionSearchResult>& x,
                   const std::vector<TMotionSearchResult>& y) {
        return x.size() == y.size() &&
               std::memcmp(x.data(), y.data(), x.size() * sizeof(TMotionSearchResult)) == 0;
    };
    return same(a.frame, b.frame) && same(a.top, b.top) && same(a.bottom, b.bottom);
}

TEST(MotionSearchConcurrencyTest, ThreadsSharingPicturesGetTheSingleThreadResults) {
    const TTexture tex(200, 200, 31, 3);
    // Expected results from a set of our own, searched on this thread alone.
    TPictureSet reference(96, 64, true);
    BuildMovingSet(reference, tex, 6, -4, 2);
    TMotionSearchConfig config;
    config.IsMPEG2 = 1;
    std::vector<TSearchRun> expected;
    for (uint8_t speed = 0; speed < 8; ++speed) {
        for (bool field : {false, true}) {
            expected.push_back(RunSearches(reference, reference.Table(), speed, field, 3, 0,
                                           field_search_mode::kAuto, config));
        }
    }

    // The shared set: no buffer exists yet, so the threads race to make every one of them.
    TPictureSet shared(96, 64, true);
    BuildMovingSet(shared, tex, 6, -4, 2);
    std::atomic<int> mismatches{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int n = 0; n < 16; ++n) {
                // Each thread starts at another class so that different kinds are built at once.
                const int index = (n + 3 * t) % 16;
                const uint8_t speed = static_cast<uint8_t>(index / 2);
                const bool field = index % 2 == 1;
                // Pictures change hands while they are searched: references come and go.
                TMPEGVideoFrameInfoList batch;
                for (size_t f = 0; f < shared.Count(); ++f) batch.Add(&shared.Frame(f));
                batch.SetLastReference(&shared.Frame(0));
                const TSearchRun run = RunSearches(shared, shared.Table(), speed, field, 3, 0,
                                                   field_search_mode::kAuto, config);
                if (!SameRun(run, expected[static_cast<size_t>(index)])) ++mismatches;
            }
        });
    }
    // Meanwhile records are made and freed through the shared pools.
    std::thread churn([&] {
        while (!go.load()) std::this_thread::yield();
        for (int n = 0; n < 40; ++n) {
            auto image = std::make_unique<TMPEGVideo_YUVImage>(motion_test::LumaFormat(96, 64, true));
            image->FillBlack();
            auto* frame = new TMPEGVideoFrameInfo(shared.MBPool(), std::move(image),
                                                  shared.BufferPool());
            frame->AddRef();
            frame->GetSearchBuffer(TMotionSearchBuffer_FieldMode_ZoomSearch::StaticClass(),
                                   shared.Table());
            TMPEGVideoFrameInfo::Release(frame);
        }
    });
    go = true;
    for (auto& thread : threads) thread.join();
    churn.join();
    EXPECT_EQ(mismatches.load(), 0);
    for (size_t f = 0; f < shared.Count(); ++f) EXPECT_EQ(shared.Frame(f).RefCount(), 1);
}

}  // namespace
