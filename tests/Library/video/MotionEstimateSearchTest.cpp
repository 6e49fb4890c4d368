/*
 * Checks how the speed 5 searches cross the pictures lying between the current one and its
 * reference. The tests build a short sequence, make a search for a pair of frame indices and look
 * at its step count, its walk range, the buffers it leaves on the frames between, or the number of
 * block comparisons it makes. Buffers for the two end pictures are fetched while the search is
 * made; those between appear once a macroblock is searched.
 */
#include "Library/video/MotionEstimateSearch.h"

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

// The step count is the distance between the indices in either direction, so 1 to 3 gives 2 and 0
// to 3 gives 3. The reference casts throw if speed 5 yields another class, which fails the test.
TEST(MotionEstimateWalkTest, WalksThroughEveryPictureBetweenInDisplayOrder) {
    TPictureSet set(64, 64);
    const TTexture tex(200, 200, 3, 3);
    BuildMovingSet(set, tex, 2, 2, 0);
    struct Case {
        size_t current, reference;
        int32_t steps;
    };
    // P over two B pictures; forward and backward searches of a B picture; adjacent pictures.
    const Case cases[] = {{3, 0, 3}, {1, 0, 1}, {1, 3, 2}, {2, 3, 1}, {0, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.current << "->" << c.reference);
        auto search = MakeSearch(set, set.Table(), 5, false, c.current, c.reference,
                                 TMotionSearchConfig{});
        EXPECT_EQ(dynamic_cast<TMotionSearch_FrameMode_MotionEstimate&>(*search).WalkSteps(),
                  c.steps);
    }
    TMotionSearchConfig mpeg2;
    mpeg2.IsMPEG2 = 1;
    auto wide = MakeSearch(set, set.Table(), 5, true, 3, 0, mpeg2);
    EXPECT_EQ(dynamic_cast<TMotionSearch_FieldMode_MotionEstimate&>(*wide).Params().walkRange, 28);
    auto narrow = MakeSearch(set, set.Table(), 5, true, 3, 0, TMotionSearchConfig{});
    EXPECT_EQ(dynamic_cast<TMotionSearch_FieldMode_MotionEstimate&>(*narrow).Params().walkRange, 7);
}

TEST(MotionEstimateWalkTest, IntermediatePictureBuffersAreMadeOnFirstUse) {
    TPictureSet set(64, 64);
    const TTexture tex(200, 200, 3, 3);
    BuildMovingSet(set, tex, 6, 4, 0);
    const TMotionSearchBufferClass& kind = TMotionSearchBuffer_FrameMode_ZoomSearch::StaticClass();
    auto search = MakeSearch(set, set.Table(), 5, false, 3, 0, TMotionSearchConfig{});
    // Has to be checked before FrameSearch, since that first call is what creates the buffers on
    // frames 1 and 2.
    EXPECT_EQ(set.Frame(1).SearchBufferInSlot(kind.Kind), nullptr);
    EXPECT_EQ(set.Frame(2).SearchBufferInSlot(kind.Kind), nullptr);
    TMotionSearchResult result = UntouchedResult();
    search->FrameSearch(16, 16, result);
    EXPECT_NE(set.Frame(1).SearchBufferInSlot(kind.Kind), nullptr);
    EXPECT_NE(set.Frame(2).SearchBufferInSlot(kind.Kind), nullptr);
}

// A zero vector costing 256 is good enough to end the frame part without zoom comparisons; 257
// starts them.
TEST(MotionEstimateWalkTest, FieldClassFramePartWalksOnlyAbove256) {
    TPictureSet set(128, 128, true);
    const TTexture tex(200, 200, 3, 3);
    BuildMovingSet(set, tex, 0, 0, 0);
    for (uint32_t zeroCost : {256u, 257u}) {
        SCOPED_TRACE(zeroCost);
        const TPixelPrimitives table = StubTable(set.Table());
        auto search = MakeSearch(set, table, 5, true, 1, 0, TMotionSearchConfig{});
        Costs().otherCost = zeroCost;
        // Far dearer than the zero vector, so the walk cannot improve the result and frame.Cost
        // must stay at zeroCost even after 64 zoom calls.
        Costs().zoomCost = 100000;
        TMotionSearchResult frame = UntouchedResult(), top = UntouchedResult(),
                            bottom = UntouchedResult();
        search->FieldSearch(48, 48, frame, top, bottom, field_search_mode::kFrameOnly);
        EXPECT_EQ(Costs().zoomCalls, zeroCost == 256 ? 0 : 64);
        EXPECT_EQ(frame.Cost, static_cast<int32_t>(zeroCost));
    }
}

}  // namespace
