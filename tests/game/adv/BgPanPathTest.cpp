// The background pan's line: positions along it by elapsed time, rounding, the end never passed,
// a zero duration, and finishing.
#include <gtest/gtest.h>

#include <vector>

#include "game/adv/BgPanPath.h"

namespace kivo::game {
namespace {

// Feeds frame lengths to a pan and compares the point each Step returns with the expected one.
// Step takes the milliseconds since the previous call, so a position depends on the running total
// since Start. The second test follows the busy state up to the last millisecond, then uses the
// same path again.
TEST(BgPanPathTest, PositionsAlongTheLine) {
    const struct {
        const char* name;
        PanPoint from, to;
        uint32_t duration;
        std::vector<uint32_t> frames;
        std::vector<PanPoint> points;
    } cases[] = {
        {"right and up", {0, 0}, {100, -40}, 1000, {250, 250, 500, 16},
         {{25, -10}, {50, -20}, {100, -40}, {100, -40}}},
        {"rounded to the nearest pixel", {0, 0}, {10, 3}, 3, {1, 1, 1}, {{3, 1}, {7, 2}, {10, 3}}},
        {"one long frame ends it", {-5, 7}, {5, -7}, 200, {100000}, {{5, -7}}},
        {"zero duration is one millisecond", {1, 2}, {3, 4}, 0, {1}, {{3, 4}}},
        {"a zero frame stays", {0, 0}, {8, 8}, 80, {0, 40}, {{0, 0}, {4, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BgPanPath path;
        path.Start(c.from, c.to, c.duration);
        EXPECT_TRUE(path.IsBusy());
        std::vector<PanPoint> got;
        for (uint32_t ms : c.frames) got.push_back(path.Step(ms));
        // The tables hold one point per frame; a case whose lists differ in length stops here,
        // before c.points is indexed past its end.
        ASSERT_EQ(got.size(), c.points.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].x, c.points[i].x);
            EXPECT_EQ(got[i].y, c.points[i].y);
        }
    }
}

TEST(BgPanPathTest, BusyUntilTheEndOrFinish) {
    BgPanPath path;
    path.Start({0, 0}, {10, 0}, 100);
    // 99 of 100 ms is still busy, although x = 9.9 already rounds to the end at 10.
    path.Step(99);
    EXPECT_TRUE(path.IsBusy());
    path.Step(1);
    EXPECT_FALSE(path.IsBusy());

    // Start on a path that has run out makes it busy again, so Finish has a running pan to end.
    path.Start({0, 0}, {10, 0}, 100);
    path.Finish();
    EXPECT_FALSE(path.IsBusy());
    EXPECT_EQ(path.Step(0), (PanPoint{10, 0})) << "a finished pan stands at its end";
}

}  // namespace
}  // namespace kivo::game
