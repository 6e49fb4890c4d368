// The route select screen on the real 2D library with the demo selector: each button's route
// handed to the task below, the event flag, other buttons, the quick save's resume words, and
// the Init failures.
#include "game/screens/RouteSelectTask.h"

#include "game/script/SaveSlots.h"
#include "tests/game/screens/ScreenFixture.h"

namespace kivo::game::testing {
namespace {

// Runs the route select screen on top of a base task and drives it with button messages, then
// reads the result from the entry below it. Open pushes the screen and steps until its selector
// waits for input, and the presses come after that. A route travels through the base entry's
// request parameter and the visit through an event flag, so the first test resets both before each
// pass. The last test calls Init directly on a task that is not on the stack, because there the
// return code matters.
constexpr uint32_t kRoute = 18;
constexpr uint32_t kSeenFlag = 3;  // FLAG of the demo route table

class RouteSelectTaskTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        UseBase("ENTRY = adv\n");
    }
    // Gives null when the screen is not on top, has no selector or its selector does not reach the
    // waiting state, so callers assert on the result before pressing anything.
    RouteSelectTask* Open() {
        Push(kRoute, 0, kPushTask);
        auto* task = TopAs<RouteSelectTask>();
        if (!task || !task->Selector()) return nullptr;
        IRat* rat = task->Manager()->GetRatInterface(task->Selector());
        const bool waiting = rat && UntilWaiting(rat);
        if (rat) rat->Release();
        return waiting ? task : nullptr;
    }
};

TEST_F(RouteSelectTaskTest, EachButtonHandsItsRouteToTheTaskBelow) {
    ASSERT_EQ(Start(), 0u);
    const struct {
        long button;
        uint32_t route;
    } cases[] = {{490, 2}, {491, 4}, {492, 1}, {493, 6}, {494, 5}, {495, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        // The previous pass left the flag set and its route in the parameter. Without this reset
        // the flag check below would pass on old state.
        frame_->SetEventFlag(kSeenFlag, false);
        Entry(0).request.param = 0;
        RouteSelectTask* task = Open();
        ASSERT_NE(task, nullptr);
        EXPECT_NE(frame_->TestEventFlag(kSeenFlag), 0u);
        // Ids outside 490-495 do nothing.
        for (const long other : {489L, 496L, 132L}) PressButton(other, task->Selector());
        Steps(3);
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1, kRoute}));
        EXPECT_FALSE(task->Closing());
        PressButton(c.button, task->Selector());
        PressButton(c.button == 490 ? 491 : 490, task->Selector());  // the first choice stands
        Step();
        EXPECT_TRUE(task->Closing());
        // Closing takes several frames. The limit of 80 keeps a screen that does not close from
        // hanging the test.
        for (int i = 0; i < 80 && StackIds().size() > 1; ++i) Step();
        ASSERT_EQ(StackIds(), (std::vector<uint32_t>{1}));
        EXPECT_EQ(Entry(0).request.param, c.route);
    }
}

TEST_F(RouteSelectTaskTest, QuickSaveRecordsTheScreenAndItsCurrentParameter) {
    ASSERT_EQ(Start(), 0u);
    RouteSelectTask* task = Open();
    ASSERT_NE(task, nullptr);
    // The first pass presses nothing and expects parameter 0; the second presses 493 on the same
    // open screen and expects its route, 6.
    for (const auto& [button, param] : {std::pair{-1L, 0u}, std::pair{493L, 6u}}) {
        SCOPED_TRACE(button);
        if (button >= 0) {
            PressButton(button, task->Selector());
            Step(0);
        }
        // Clears the slot so that the check below can be met only by this pass's F10.
        SaveSlotMap::Instance().Erase(kQuickSaveSlot);
        frame_->OnKeyDown(VK_F10, 0);
        ASSERT_TRUE(SaveSlotMap::Instance().Contains(kQuickSaveSlot));
        const StateRecord& r = SaveSlotMap::Instance().Get(kQuickSaveSlot).image.data.record;
        EXPECT_EQ(r.resumeTask, kRoute);
        EXPECT_EQ(r.third, param);
        EXPECT_EQ(r.resumable, 1u);
    }
    // The slot map is a singleton and outlives this test, so the slot is emptied for the tests
    // that follow.
    SaveSlotMap::Instance().Erase(kQuickSaveSlot);
}

TEST_F(RouteSelectTaskTest, InitFailsWithoutItsTableOrSelector) {
    // This table has FLAG but no SELECTOR, so the check that flag 3 stays clear shows that Init
    // does not set it when the selector is missing.
    WriteFile("no_key.tbl", "[SELECTOR]\nPATH = \"dat\\\\zudat010.pak+\"\nFLAG = 3\n");
    WriteFile("no_set.tbl", "[SELECTOR]\nPATH = \"dat\\\\zudat010.pak+\"\nSELECTOR = none.rat\n");
    const struct {
        const char* table;
        bool readerError;
    } cases[] = {{"no_key.tbl", false}, {"no_set.tbl", false}, {"dat\\zudat010.pak+none.tbl", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        UseBase("ENTRY = adv\n", {std::string("ROUTESELECT = \"") + c.table + "\""});
        ASSERT_EQ(Start(), 0u);
        RouteSelectTask task(frame_);
        TaskEntry entry;
        const uint32_t code = task.Init(entry);
        if (c.readerError)
            EXPECT_NE(code, 0u);
        else
            EXPECT_EQ(code, kMissingEntry);
        EXPECT_EQ(entry.request.state, kTaskInit);
        EXPECT_EQ(frame_->TestEventFlag(kSeenFlag), 0u);
        // Each case names another table in the base settings, so the frame is dropped and the next
        // pass starts a new one. The pointer is cleared because the released frame must not be
        // used again.
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

}  // namespace
}  // namespace kivo::game::testing
