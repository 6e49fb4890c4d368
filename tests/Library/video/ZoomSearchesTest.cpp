#include "Library/video/ZoomSearches.h"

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

TEST(ZoomSearchTest, AZoomMatchOfAtMost8192EndsTheZoomStage) {
    TPictureSet set(320, 320);
    const TTexture tex(400, 400, 3, 3);
    BuildMovingSet(set, tex, 0, 0, 0);
    // Well inside: all 256 zoom candidates around (40, 40) lie in the picture.
    const int32_t x = 160, y = 160;
    for (uint32_t zoomCost : {8192u, 8193u}) {
        SCOPED_TRACE(zoomCost);
        const TPixelPrimitives table = StubTable(set.Table());
        auto search = MakeSearch(set, table, 2, false, 1, 0, TMotionSearchConfig{});
        Costs().otherCost = 1000;
        Costs().zoomCost = zoomCost;
        TMotionSearchResult result = UntouchedResult();
        search->FrameSearch(x, y, result);
        EXPECT_EQ(Costs().zoomCalls, zoomCost == 8192 ? 1 : 256);
        // Refinement: 64 candidates around the zoom result, no return stage (it is the
        // macroblock's own position), plus the zero vector.
        EXPECT_EQ(Costs().fullCalls, 1 + 64);
        EXPECT_EQ(result.Cost, 1000);
    }
}

TEST(ZoomSearchTest, CandidatesOutsideThePictureAreSkipped) {
    TPictureSet set(64, 64);
    const TTexture tex(200, 200, 3, 3);
    BuildMovingSet(set, tex, 0, 0, 0);
    const TPixelPrimitives table = StubTable(set.Table());
    auto search = MakeSearch(set, table, 3, false, 1, 0, TMotionSearchConfig{});
    Costs().otherCost = 1000;
    Costs().zoomCost = 100000;
    TMotionSearchResult result = UntouchedResult();
    search->FrameSearch(0, 0, result);
    // Zoom positions 0..12 in both directions from (0, 0): a 13 x 13 corner of the 256.
    const TSearchOffset* order = FrameSearchOrder();
    int inside = 0;
    for (int i = 0; i < 256; ++i) inside += order[i].dx >= 0 && order[i].dy >= 0 &&
                                            order[i].dx <= 12 && order[i].dy <= 12;
    EXPECT_EQ(Costs().zoomCalls, inside);
    EXPECT_EQ(result.PosX, 0);
    EXPECT_EQ(result.PosY, 0);
}

}  // namespace
