// The timed wait through the scene's frame loop and its handles: counting down by frame time,
// the newest handle owning the one shared countdown, a menu request ending the wait, and the
// shared state going with the last handle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/adv/AdvSceneFlags.h"
#include "game/adv/AdvStepLoop.h"
#include "game/adv/AdvWait.h"

namespace kivo::game {
namespace {

TEST(AdvWaitTest, CountsDownByFrameTime) {
    const struct {
        const char* name;
        uint32_t waitMs;
        std::vector<uint32_t> frames;  // ms of each frame
        size_t framesBusy;             // frames after which the wait still holds the script
    } cases[] = {
        {"exact", 100, {40, 60, 16}, 1},
        {"overshoot", 100, {99, 2, 16}, 1},
        {"zero wait holds nothing", 0, {16}, 0},
        {"long", 1000, {400, 400, 199, 1}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AdvElementList list;
        list.Create<Adv_Wait>(nullptr)->SetWait(c.waitMs);
        size_t busyFrames = 0;
        for (uint32_t ms : c.frames) {
            uint32_t flags = 0;
            int steps = 0;
            AdvStepHooks hooks;
            hooks.step = [&] {
                ++steps;
                flags |= advflag::kYield;
                return 0u;
            };
            RunElementsAndScript(list, flags, ms, false, hooks);
            if (steps == 0) ++busyFrames;
        }
        EXPECT_EQ(busyFrames, c.framesBusy);
        EXPECT_FALSE(Adv_Wait::IsWaiting());
        EXPECT_TRUE(list.Empty()) << "a finished wait leaves the list";
    }
}

TEST(AdvWaitTest, NewestHandleOwnsTheCountdown) {
    AdvElementList list;
    auto* first = list.Create<Adv_Wait>(nullptr);
    first->SetWait(500);
    EXPECT_TRUE(first->IsBusy());
    auto* second = list.Create<Adv_Wait>(nullptr);
    EXPECT_FALSE(first->IsBusy()) << "ownership moved to the newer handle";
    EXPECT_TRUE(first->IsFinished());
    EXPECT_TRUE(second->IsBusy()) << "the countdown is shared";
    first->SetWait(10);  // not the owner: ignored
    first->Update(499);
    EXPECT_TRUE(Adv_Wait::IsWaiting());
    second->Update(499);
    EXPECT_TRUE(second->IsBusy());
    second->Update(1);
    EXPECT_FALSE(second->IsBusy());
}

TEST(AdvWaitTest, InterruptEndsTheWaitButRefusesOnce) {
    AdvElementList list;
    auto* wait = list.Create<Adv_Wait>(nullptr);
    wait->SetWait(5000);
    EXPECT_TRUE(AnyElementBlocksInterrupt(list));
    EXPECT_FALSE(wait->IsBusy());
    EXPECT_FALSE(AnyElementBlocksInterrupt(list));
}

TEST(AdvWaitTest, SharedStateGoesWithTheLastHandle) {
    {
        AdvElementList list;
        list.Create<Adv_Wait>(nullptr)->SetWait(300);
        EXPECT_NE(AdvShared<Adv_Wait::State>::Current(), nullptr);
        EXPECT_TRUE(Adv_Wait::IsWaiting());
    }
    EXPECT_EQ(AdvShared<Adv_Wait::State>::Current(), nullptr);
    EXPECT_FALSE(Adv_Wait::IsWaiting());
    AdvElementList list;
    EXPECT_FALSE(list.Create<Adv_Wait>(nullptr)->IsBusy()) << "a new state starts idle";
}

}  // namespace
}  // namespace kivo::game
