/*
 * Runs the fast motion searches against a primitive table whose costs are dictated by the test, so
 * that thresholds, ties and refinement rules show up as exact numbers. A test builds the stub
 * table from the fixture's picture set, makes a search on it, writes the costs through the shared
 * Costs() state, and then reads the results and call counters. Results start out as
 * UntouchedResult, whose cost of -1 reveals a search that was never made. The closing test leaves
 * the stubs aside and measures how far real searches travel over a moving texture.
 */
#include "Library/video/FastSearches.h"

#include <gtest/gtest.h>

#include "MotionSearchCheck.h"
#include "MotionSearchTestUtil.h"
#include "StubPrimitives.h"

using motion_test::TPictureSet;
using motion_test::TTexture;
using namespace motion_check;
using stub_primitives::Costs;
using stub_primitives::StubTable;

namespace {

// The tested block lies well inside the 128x96 picture, with at least 32 pixels to each border, so
// that the picture's edges do not cut the search short.
constexpr int32_t kX = 48;
constexpr int32_t kY = 32;

class StubbedSearchTest : public testing::Test {
  protected:
    StubbedSearchTest() : set_(128, 96, true) {
        const TTexture tex(200, 200, 3, 3);
        BuildMovingSet(set_, tex, 0, 0, 0);
    }
    // Gives the address of a luma sample, taking one row to be Width() bytes. The tests store it
    // in Costs().zeroRef, so the zero vector's position can have its own cost, told apart by its
    // address.
    const uint8_t* RefAt(size_t frame, int32_t x, int32_t y) {
        return set_.Frame(frame).Image().Y() + y * set_.Width() + x;
    }
    TPictureSet set_;
};

TEST_F(StubbedSearchTest, FieldsAreSearchedFromTheClassThresholdOn) {
    struct Case {
        uint8_t speed;
        uint32_t threshold;
    };
    // Fast, FastWide, Normal, Slow, field HighCQ, MotionEstimate.
    const Case cases[] = {{0, 4096}, {1, 4096}, {2, 4096}, {3, 2048}, {4, 512}, {5, 4096}};
    for (const Case& c : cases) {
        // Tries both sides of the limit: with a threshold of 2048, a frame cost of 2047 leaves the
        // fields alone and 2048 already searches them.
        for (uint32_t frameCost : {c.threshold - 1, c.threshold}) {
            SCOPED_TRACE(testing::Message() << "speed " << int(c.speed) << " cost " << frameCost);
            const TPixelPrimitives table = StubTable(set_.Table());
            auto search = MakeSearch(set_, table, c.speed, true, 1, 0, TMotionSearchConfig{});
            // Every full-pel position costs the same: nothing beats the zero vector.
            Costs().otherCost = frameCost;
            Costs().zoomCost = 100000;
            TMotionSearchResult frame = UntouchedResult(), top = UntouchedResult(),
                                bottom = UntouchedResult();
            // In kAuto mode the cost of the frame search decides whether the two field searches
            // follow. When they do not, top and bottom keep the -1 they started with.
            search->FieldSearch(kX, kY, frame, top, bottom, field_search_mode::kAuto);
            EXPECT_EQ(frame.Cost, static_cast<int32_t>(frameCost));
            EXPECT_EQ(frame.VectorX, 0);
            EXPECT_EQ(frame.VectorY, 0);
            const bool searched = frameCost >= c.threshold;
            EXPECT_EQ(top.Cost, searched ? static_cast<int32_t>(frameCost) : -1);
            EXPECT_EQ(bottom.Cost, searched ? static_cast<int32_t>(frameCost) : -1);
        }
    }
}

TEST_F(StubbedSearchTest, FastWideKeepsAZeroVectorCostingAtMost64) {
    for (uint32_t zeroCost : {64u, 65u}) {
        SCOPED_TRACE(zeroCost);
        const TPixelPrimitives table = StubTable(set_.Table());
        auto search = MakeSearch(set_, table, 1, false, 1, 0, TMotionSearchConfig{});
        Costs().zeroRef = RefAt(0, kX, kY);
        Costs().zeroCost = zeroCost;
        // All other positions are free, so a search that goes on is bound to leave the zero
        // vector. Staying there at cost 64 therefore proves an early stop, and the zoomCalls count
        // of 0 shows that it comes before the zoom stage.
        Costs().otherCost = 0;
        Costs().zoomCost = 5;
        TMotionSearchResult result = UntouchedResult();
        search->FrameSearch(kX, kY, result);
        if (zeroCost == 64) {
            EXPECT_EQ(Costs().zoomCalls, 0);
            EXPECT_EQ(result.Cost, 64);
            EXPECT_EQ(result.PosX, kX);
            EXPECT_EQ(result.PosY, kY);
        } else {
            EXPECT_GT(Costs().zoomCalls, 0);
            EXPECT_EQ(result.Cost, 0);
            EXPECT_FALSE(result.PosX == kX && result.PosY == kY);
        }
    }
}

TEST_F(StubbedSearchTest, FieldZeroVectorTiesGoToTheBottomField) {
    for (uint8_t speed : {uint8_t{1}, uint8_t{5}}) {  // FastWide and MotionEstimate
        // 64 is within FastWide's early-stop limit and 300 is above it, so the tie is checked with
        // and without the early stop.
        for (uint32_t cost : {64u, 300u}) {
            SCOPED_TRACE(testing::Message() << "speed " << int(speed) << " cost " << cost);
            const TPixelPrimitives table = StubTable(set_.Table());
            auto search = MakeSearch(set_, table, speed, true, 1, 0, TMotionSearchConfig{});
            Costs().otherCost = cost;
            Costs().zoomCost = 100000;
            TMotionSearchResult frame = UntouchedResult(), top = UntouchedResult(),
                                bottom = UntouchedResult();
            // kFieldsOnly skips the frame search, hence the frame cost of -1 below.
            search->FieldSearch(kX, kY, frame, top, bottom, field_search_mode::kFieldsOnly);
            EXPECT_EQ(frame.Cost, -1);
            for (const TMotionSearchResult* r : {&top, &bottom}) {
                // The bottom field begins one picture line lower, so its zero vector sits at kY +
                // 1. Both field results choose it, the one for the top field included, because all
                // positions cost the same.
                EXPECT_EQ(r->PosY, kY + 1);
                EXPECT_EQ(r->FieldSelect, 1);
                EXPECT_EQ(r->Cost, static_cast<int32_t>(cost));
            }
        }
    }
}

TEST_F(StubbedSearchTest, HalfPelRefinementRules) {
    struct Case {
        const char* name;
        uint8_t enable, always;
        uint32_t zeroCost, bestCost;
        int halfCalls;
    };
    // Best must beat the zero vector by more than 256 (frame searches) unless AlwaysHalfPel.
    const Case cases[] = {
        {"gain of 257", 1, 0, 1257, 1000, 8},
        {"gain of 256", 1, 0, 1256, 1000, 0},
        {"always, no gain", 1, 1, 1000, 1000, 8},
        {"always, but disabled", 0, 1, 1257, 1000, 0},
        {"always, cost 0", 1, 1, 0, 0, 0},
    };
    // The call counts are expected per case, not as a running total: a case with 0 calls follows
    // one with 8. A best cost of 0 leaves nothing to gain, which is why AlwaysHalfPel makes no
    // calls there.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TPixelPrimitives table = StubTable(set_.Table());
        TMotionSearchConfig config;
        config.EnableHalfPel = c.enable;
        config.AlwaysHalfPel = c.always;
        auto search = MakeSearch(set_, table, 0, false, 1, 0, config);
        Costs().zeroRef = RefAt(0, kX, kY);
        Costs().zeroCost = c.zeroCost;
        Costs().otherCost = c.bestCost;
        // Cheaper than the best costs of 1000, so a refinement that runs is certain to replace the
        // full-pel result.
        Costs().halfCost = 1;
        TMotionSearchResult result = UntouchedResult();
        search->FrameSearch(kX, kY, result);
        EXPECT_EQ(Costs().halfCalls, c.halfCalls);
        if (c.halfCalls > 0) {
            // The first neighbour (+1, 0) wins; later equal costs do not replace it.
            EXPECT_EQ(result.Cost, 1);
            // Vectors count in half pixels while PosX and PosY count in whole ones: a position 2
            // pixels to the right plus the winning half step gives 2 * 2 + 1 = 5.
            EXPECT_EQ(result.VectorX, 2 * (result.PosX - kX) + 1);
            EXPECT_EQ(result.VectorY, 2 * (result.PosY - kY));
        } else {
            EXPECT_EQ(result.Cost, static_cast<int32_t>(c.bestCost));
        }
    }
}

TEST(FastSearchTest, ReachIsThreePixelsForPAndOneForBPictures) {
    const TTexture tex(320, 320, 17, 3);
    for (uint8_t pictType : {uint8_t{1}, uint8_t{2}}) {
        SCOPED_TRACE(pictType == 2 ? "B" : "P");
        TPictureSet set(128, 96);
        BuildMovingSet(set, tex, 16, -14, 0);  // 8 and 7 pixels: beyond both reaches
        set.Frame(1).PictType = pictType;
        TMotionSearchConfig config;
        const TSearchRun run = RunSearches(set, set.Table(), 0, false, 1, 0, 0, config);
        const int32_t reach = pictType == 2 ? 1 : 3;
        int atEdge = 0;
        for (size_t i = 0; i < run.frame.size(); ++i) {
            // The results are in raster order with 128 / 16 = 8 blocks per row: i = 13 is the
            // block at x = 80, y = 16.
            const int32_t x = static_cast<int32_t>(i % 8) * 16;
            const int32_t y = static_cast<int32_t>(i / 8) * 16;
            ASSERT_LE(std::abs(run.frame[i].PosX - x), reach);
            ASSERT_LE(std::abs(run.frame[i].PosY - y), reach);
            // Without this count a search that never moved would also pass the two limits above.
            atEdge += std::abs(run.frame[i].PosX - x) == reach;
        }
        EXPECT_GT(atEdge, 0);  // the motion pulls the search out as far as it goes
    }
}

}  // namespace
