// The flash's timing: a period's wait, then alternate fades to the colour and back, one per
// period, busy until the last fade starts; long frames start one fade each.
#include <gtest/gtest.h>

#include <vector>

#include "game/adv/FlashTimer.h"

namespace kivo::game {
namespace {

TEST(FlashTimerTest, FadesByFrame) {
    using F = FlashTimer::Fade;
    const struct {
        const char* name;
        uint32_t count, period;
        std::vector<uint32_t> frames;
        std::vector<F> fades;
        std::vector<bool> busy;
    } cases[] = {
        {"one flash", 1, 50, {25, 25, 25, 25, 50},
         {F::kNone, F::kToColour, F::kNone, F::kBack, F::kNone},
         {true, true, true, false, false}},
        {"two flashes in long frames", 2, 50, {500, 500, 500, 500, 500},
         {F::kToColour, F::kBack, F::kToColour, F::kBack, F::kNone},
         {true, true, true, false, false}},
        {"no flashes", 0, 50, {100}, {F::kNone}, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashTimer t;
        t.Setup(c.count, c.period);
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(t.Step(c.frames[i]), c.fades[i]);
            EXPECT_EQ(t.IsBusy(), c.busy[i]);
        }
    }
}

}  // namespace
}  // namespace kivo::game
