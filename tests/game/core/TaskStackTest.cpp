// The task stack: task switches, pushes and pops, the per-frame driver, the scene pass and the
// forwarding of messages to the top task.
#include <cmath>

#include "game/core/GameCodes.h"
#include "tests/game/core/GameFrameFixture.h"

namespace kivo::game::testing {
namespace {

using Events = std::vector<std::string>;

// Lookup is exact and case-sensitive: "title" gives 22, while "Title", the empty string and null
// all give 0, the value for no such task.
TEST(TaskFactoryTest, NamesIdsAndScreenModes) {
    const struct {
        const char* name;
        uint32_t id;
    } names[] = {{"adv", 1},    {"title", 22}, {"slg_result", 17}, {"map", 12}, {"test", 23},
                 {"Title", 0},  {"", 0},       {"routeselect", 18}, {"new", 15}, {"init", 9}};
    for (const auto& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindTaskId(c.name), c.id);
    }
    EXPECT_EQ(FindTaskId(nullptr), 0u);
    // Tasks 5 and 13 answer 2, which is no screen of their own: ScreenModeFollowsTheTask starts 5
    // over 21 and stays in mode 1, then starts it over 22 and stays in mode 0.
    const std::pair<uint32_t, uint32_t> modes[] = {{5, 2}, {13, 2}, {17, 1}, {21, 1}, {1, 0}, {22, 0}};
    for (auto [id, mode] : modes) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ScreenModeOf(id), mode);
    }
    // With an empty table even the valid id 22 creates nothing. SetTaskTable hands back the table
    // it replaces, and that one has to be put back because the setting outlives this test.
    const TaskTable previous = SetTaskTable(TaskTable{});
    EXPECT_EQ(CreateTask(22, nullptr), nullptr);
    SetTaskTable(previous);
}

// The ENTRY name of base.tbl picks the first task. A missing or unknown name falls back to the
// title, 22. "test" is a known name (id 23) for which no task can be created, so there is no
// fallback: Start reports the failure and the stack stays empty.
TEST_F(GameFrameTest, FirstStartRunsTheTitleOrTheEntryTask) {
    const struct {
        const char* name;
        std::string entry;
        uint32_t result;
        uint32_t task;
    } cases[] = {
        {"no entry", "", 0, 22},
        {"map", "ENTRY = map\n", 0, 12},
        {"unknown name", "ENTRY = nowhere\n", 0, 22},
        {"test entry has no task", "ENTRY = test\n", code::kNoMemory, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("base.tbl", BaseTable(c.entry));
        ASSERT_EQ(Start(), c.result);
        if (c.task) {
            EXPECT_EQ(StackIds(), std::vector<uint32_t>{c.task});
            EXPECT_TRUE(frame_->GetFlags() & frameflag::kTaskRuns);
        } else {
            EXPECT_TRUE(StackIds().empty());
            EXPECT_FALSE(frame_->GetFlags() & frameflag::kTaskRuns);
        }
        // Each case writes its own base.tbl and needs a new frame to read it, so the instance is
        // released here and the fixture's pointer to it cleared.
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(GameFrameTest, OnlyTheLastOfTwoRequestsIsPerformedAndStartsAtOnce) {
    // A request made inside Update does not act at once: the running update returns first, and the
    // second request has overwritten the first by then. So task 12 never appears in the log, and 7
    // is initialised with param 6, not 5.
    Log().scripts[22].update = [this](TaskEntry&, float) {
        frame_->RequestTask({12, kReplaceStack, kTaskInit, 5});
        frame_->RequestTask({7, kReplaceStack, kTaskInit, 6});
        return 0u;
    };
    ASSERT_EQ(Start(), 0u);
    Log().events.clear();
    ASSERT_EQ(frame_->OnUpdateFrame(0.02f), 0);
    // Replacing the stack ends the old task before the new one is initialised, and the new one
    // already gets an update within the same OnUpdateFrame call.
    EXPECT_EQ(Log().events, (Events{"update 22", "end 22", "init 7 param 6", "update 7 0"}));
    EXPECT_EQ(StackIds(), std::vector<uint32_t>{7});
}

TEST_F(GameFrameTest, TasksGetWholeMillisecondsAndFramesShorterThanOneAddUp) {
    std::vector<float> given;
    Log().scripts[22].update = [&](TaskEntry&, float seconds) {
        given.push_back(seconds);
        return 0u;
    };
    ASSERT_EQ(Start(), 0u);
    given.clear();
    // A fast machine's frames of 0.4 ms: two give nothing, the third the first millisecond.
    for (int i = 0; i < 10; ++i) ASSERT_EQ(frame_->OnUpdateFrame(0.0004f), 0);
    ASSERT_EQ(frame_->OnUpdateFrame(0.0205f), 0);
    // Update is called once for each of the eleven frames, also for those that have no whole
    // millisecond to give.
    ASSERT_EQ(given.size(), 11u);
    long total = 0;
    for (float s : given) {
        // A float cannot hold 0.001 exactly, hence the small tolerance around the whole number and
        // the rounding before the sum.
        const double ms = s * 1000.0;
        EXPECT_NEAR(ms, std::round(ms), 1e-3) << "not whole milliseconds";
        total += std::lround(ms);
    }
    // The time builds up as 0.4, 0.8, 1.2 ms: the first two frames give 0, the third gives 1 and
    // keeps 0.2 for later.
    EXPECT_EQ(std::lround(given[0] * 1000.0), 0);
    EXPECT_EQ(std::lround(given[2] * 1000.0), 1);
    // 4 ms of short frames and 20.5 ms: 24 given, half a millisecond kept for the next frame.
    EXPECT_EQ(total, 24);
    // The half millisecond kept from before and the half given here make one whole. If the
    // remainder were dropped after each frame, this one would give 0.
    ASSERT_EQ(frame_->OnUpdateFrame(0.0005f), 0);
    EXPECT_EQ(std::lround(given.back() * 1000.0), 1);
}

TEST_F(GameFrameTest, PushedTaskHandsItsParamDownAndRestoresTheClearValues) {
    ASSERT_EQ(Start(), 0u);
    // These values differ from the ones a new task starts with, so the checks at the end can tell
    // a restored set from a fresh one.
    ASSERT_EQ(frame_->SetDeviceClearParam(D3DCLEAR_TARGET, 0xFF123456, 0.5f, 3), 0);
    frame_->RequestTask({13, kPushTask, kTaskInit, 0});
    // The menu runs over the title with fresh clear values, and finishes at once.
    std::vector<uint32_t> stackDuringMenu;
    // The starting values are deliberately not the expected ones: colour 1 and flags 0 can only
    // become 0 and target plus z-buffer if the menu's update has run and read them.
    DWORD flags = 0, colour = 1, stencil = 0;
    float z = 0;
    Log().scripts[13].update = [&](TaskEntry& e, float) {
        stackDuringMenu = StackIds();
        frame_->GetDeviceClearParam(&flags, &colour, &z, &stencil);
        // A task ends by setting the state in its own stack entry. The param left there goes to
        // the entry below when the task is popped: 0xABCD is the 43981 that the title logs.
        e.request.state = kTaskFinished;
        e.request.param = 0xABCD;
        return 0u;
    };
    Log().scripts[22].update = [](TaskEntry& e, float) {
        Log().Note("param " + std::to_string(e.request.param));
        return 0u;
    };
    Log().events.clear();
    ASSERT_EQ(frame_->OnUpdateFrame(0.02f), 0);
    EXPECT_EQ(stackDuringMenu, (std::vector<uint32_t>{22, 13}));
    EXPECT_EQ(colour, 0u);
    EXPECT_EQ(flags, DWORD(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER));
    // The menu's update finishes it, and the title is updated in the same frame.
    EXPECT_EQ(Log().events, (Events{"init 13 param 0", "update 13 0", "end 13", "update 22 0",
                                    "param 43981"}));
    EXPECT_EQ(StackIds(), std::vector<uint32_t>{22});
    frame_->GetDeviceClearParam(&flags, &colour, &z, &stencil);
    EXPECT_EQ(colour, 0xFF123456u);
    EXPECT_EQ(z, 0.5f);
    EXPECT_EQ(stencil, 3u);
}

// Whether a finished task may leave depends on its mode. A pushed one is ended and popped, even if
// it was the last; a replacing one has nothing to return to, so the driver answers kBadState
// without ending it. A fatal state is not followed by an end either.
TEST_F(GameFrameTest, DriverResultsByTaskState) {
    const struct {
        const char* name;
        uint32_t mode;       // of the running task
        uint32_t newState;   // set in its Update
        int32_t result;
        Events after;        // events after the update
    } cases[] = {
        {"finished replacing task", kReplaceStack, kTaskFinished, int32_t(code::kBadState),
         {"update 9"}},
        {"fatal", kPushTask, kTaskFatal, int32_t(code::kUnexpected), {"update 9"}},
        {"init again", kPushTask, kTaskInit, 0, {"update 9", "init 9 param 0"}},
        {"pushed last task finishes", kPushTask, kTaskFinished, 0, {"update 9", "end 9"}},
        {"running", kPushTask, kTaskRunning, 0, {"update 9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("base.tbl", BaseTable("ENTRY = init\n"));
        const uint32_t state = c.newState;
        Log().scripts[9].update = [state](TaskEntry& e, float) {
            e.request.state = state;
            return 0u;
        };
        Log().scripts[9].init = nullptr;
        ASSERT_EQ(Start(), 0u);
        // The mode is overwritten in the live entry after the start, so the same entry task can
        // play both a replacing and a pushed one.
        frame_->GetCore().tasks.back().request.mode = c.mode;
        Log().events.clear();
        EXPECT_EQ(frame_->OnUpdateFrame(0.02f), c.result);
        EXPECT_EQ(Log().events, c.after);
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
    }
}

TEST_F(GameFrameTest, FailedStartsLeaveNoTaskRunning) {
    const struct {
        const char* name;
        uint32_t id;
        bool throws;
        uint32_t initResult;
        uint32_t result;
    } cases[] = {
        {"init fails", 12, false, 0x41234567, 0x41234567},
        {"test task", 23, false, 0, code::kNoMemory},
        {"outside the table", 40, false, 0, code::kNoMemory},
        {"screen not built", 3, false, 0, code::kTaskNotBuilt},
        {"init throws", 12, true, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Start(), 0u);
        // In this table starting task 3 gives kTaskNotBuilt. It is set only after Start, so the
        // title comes up from the usual table, which is put back at the end of the case.
        TaskTable table = TestTable(3, std::make_index_sequence<kMaxTaskId>());
        SetTaskTable(table);
        const bool throws = c.throws;
        const uint32_t initResult = c.initResult;
        Log().scripts[12].init = [throws, initResult](TaskEntry&) -> uint32_t {
            if (throws) throw std::runtime_error("init failed");
            return initResult;
        };
        // The throwing task is pushed, so the title is still on the stack after the exception. The
        // other cases replace the stack, which is already emptied when the new task fails, so
        // nothing is left.
        if (c.throws) {
            EXPECT_THROW(frame_->StartTask({c.id, kPushTask, kTaskInit, 0}), std::runtime_error);
            EXPECT_EQ(StackIds(), std::vector<uint32_t>{22});
        } else {
            EXPECT_EQ(frame_->StartTask({c.id, kReplaceStack, kTaskInit, 0}), c.result);
            EXPECT_TRUE(StackIds().empty());
        }
        // The flag is cleared even where the title is still on the stack. It is the flag, not an
        // empty stack, that keeps the messages below from task 22 in the throwing case.
        EXPECT_FALSE(frame_->GetFlags() & frameflag::kTaskRuns);
        // Nothing reaches a task while none runs, and the window may close.
        Log().events.clear();
        frame_->OnLButtonDown(0, POINT{1, 1});
        frame_->OnUser(0x4846, 0, 0);
        EXPECT_EQ(frame_->OnClose(), -1);
        EXPECT_EQ(frame_->OnIntervalEvent(99), 0);
        EXPECT_TRUE(Log().events.empty());
        GameFrame::ReleaseInstance();
        frame_ = nullptr;
        SetTaskTable(TestTable(0, std::make_index_sequence<kMaxTaskId>()));
        Log().scripts.clear();
    }
}

TEST_F(GameFrameTest, ScreenModeFollowsTheTask) {
    WriteFile("config.ini", "[SCREEN_SLG]\nCX = 800\nCY = 600\n");
    ASSERT_EQ(Start(), 0u);
    const struct {
        uint32_t id, mode;
        uint32_t expected;
    } steps[] = {{21, kReplaceStack, 1}, {5, kPushTask, 1}, {17, kReplaceStack, 1},
                 {13, kPushTask, 1},     {22, kReplaceStack, 0}, {5, kPushTask, 0}};
    // Modes follow the started task: 21 sets 1, 5 keeps it, 17 asks for 1 again, 13 keeps it, 22
    // sets 0 and 5 keeps that. The entry stores the mode that resulted, never the 2 of
    // ScreenModeOf.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.id);
        ASSERT_EQ(frame_->StartTask({s.id, s.mode, kTaskInit, 0}), 0u);
        EXPECT_EQ(frame_->GetCore().currentScreenMode, s.expected);
        EXPECT_EQ(frame_->GetCore().tasks.back().screenMode, s.expected);
    }
}

TEST_F(GameFrameTest, ScenePassSkipsCoveredEntriesAndStopsAtAnError) {
    ASSERT_EQ(Start(), 0u);
    ASSERT_EQ(frame_->StartTask({12, kPushTask, kTaskInit, 0}), 0u);
    ASSERT_EQ(frame_->StartTask({13, kPushTask, kTaskInit, 0}), 0u);
    auto& tasks = frame_->GetCore().tasks;
    // The stack is now 22, 12, 13 from bottom to top, and the scene is drawn in that order so that
    // later tasks lie over earlier ones.
    Log().events.clear();
    ASSERT_EQ(frame_->OnScene(), 0);
    EXPECT_EQ(Log().events, (Events{"render 22", "render 12", "render 13"}));

    tasks[1].request.state = kTaskCovered;  // covers itself and the title
    Log().events.clear();
    ASSERT_EQ(frame_->OnScene(), 0);
    EXPECT_EQ(Log().events, (Events{"render 13"}));
    EXPECT_EQ(tasks[0].request.state, uint32_t(kTaskCovered));

    // The scene pass itself marked the title as covered, and the mark stays until someone resets
    // it. Both entries must run again, or the title's failing render would never be reached.
    tasks[1].request.state = kTaskRunning;
    tasks[0].request.state = kTaskRunning;
    Log().scripts[22].render = [] { return 0x51000001u; };
    Log().events.clear();
    // The code is positive as a signed number, so a result need not be negative to count as an
    // error. The pass stops at the title, and 12 and 13 are not drawn.
    EXPECT_EQ(frame_->OnScene(), 0x51000001);
    EXPECT_EQ(Log().events, (Events{"render 22"}));
}

TEST_F(GameFrameTest, CoveredTaskRunsAgainWhenThePushedOneIsPopped) {
    ASSERT_EQ(Start(), 0u);
    // The state is set by hand here; popping the task above must turn it back to running, or the
    // scene pass would go on skipping the title.
    frame_->GetCore().tasks.back().request.state = kTaskCovered;
    ASSERT_EQ(frame_->StartTask({16, kPushTask2, kTaskInit, 0}), 0u);
    Log().scripts[16].update = [](TaskEntry& e, float) {
        e.request.state = kTaskFinished;
        return 0u;
    };
    ASSERT_EQ(frame_->OnUpdateFrame(0.01f), 0);
    EXPECT_EQ(frame_->GetCore().tasks.back().request.state, uint32_t(kTaskRunning));
}

TEST_F(GameFrameTest, MessagesReachTheTopTaskAndClosingAsksIt) {
    ASSERT_EQ(Start(), 0u);
    ASSERT_EQ(frame_->StartTask({13, kPushTask, kTaskInit, 0}), 0u);
    Log().events.clear();
    frame_->OnLButtonDown(0, POINT{3, 4});
    frame_->OnMouseMove(0, POINT{5, 6});
    frame_->OnUser(0x4846, 1, 2);
    frame_->OnCommand(kCommandAltI, 0);
    // Only task 13 hears the messages, though the title is below it. 18502 is 0x4846 in decimal.
    EXPECT_EQ(Log().events, (Events{"click 13", "move 13 5,6", "user 18502", "command 40009"}));
    // The 7 is the top task's own answer; with no task running the same call gives 0, as
    // FailedStartsLeaveNoTaskRunning checks.
    EXPECT_EQ(frame_->OnIntervalEvent(99), 7);
    Log().scripts[13].close = 0;
    EXPECT_EQ(frame_->OnClose(), 0);
    Log().scripts[13].close = -1;
    EXPECT_EQ(frame_->OnClose(), -1);
    // The sound messages of the 2D objects are the frame's own.
    Log().events.clear();
    frame_->OnUser(kAnimationSound, 0, 0);
    frame_->OnUser(kButtonClick, 1, 0);
    EXPECT_TRUE(Log().events.empty());
}

}  // namespace
}  // namespace kivo::game::testing
