// The jog command table under a fake clock, driven tick by tick: positions and states, play to
// the ends, speeds, shuttle acceleration, repeat steps, the queue's step cap, Handled, updates;
// and the timer thread handing its events to the window thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "encoder/preview/JogCommandProcessor.h"
#include "encoder/preview/ThreadTimer.h"
#include "platform/forms/Forms.h"

namespace {

// Drives the jog processor on one thread, with the time held in now. Post runs a command at once
// or puts it in the queue, and TickAt sets the time and does what the timer would do, running
// queued commands and moving the position by the time elapsed. The callbacks only count or record
// their calls, so a test can tell a changed position from a reported one. Counters can already
// have moved during the set-up, which is why some tests clear them first.
struct JogFixture : ::testing::Test {
    JogFixture() {
        jog.UseTimerThread = false;
        jog.Clock = [this] { return now; };
        jog.ProcessMessages = nullptr;
        jog.OnDisplayFrame = [this](TObject*) { ++displays; };
        jog.OnPlayStates = [this](TObject*) { ++states; };
        jog.OnPlayStart = [this](TObject*, int64_t frame) { starts.push_back(frame); };
    }
    void Post(TJogCommandKind kind, int32_t amount = 0, bool queued = false) {
        jog.PostCommand({kind, amount, 0}, queued);
    }
    void TickAt(uint32_t time) {
        now = time;
        jog.Tick();
    }
    TJogCommandProcessor jog{nullptr};
    uint32_t now = 1000;
    int displays = 0;
    int states = 0;
    std::vector<int64_t> starts;
};

TEST_F(JogFixture, PositionsStayInsideTheFrames) {
    // The arguments are rate, position and frame count. With no frames the position is held at 0
    // and the state stays Stopped; with 10 frames, 50 becomes 9.
    jog.SetFrameInfo(30, 5, 0);
    EXPECT_EQ(jog.Position(), 0);
    jog.SetPosition(7);
    EXPECT_EQ(jog.Position(), 0);
    EXPECT_TRUE(jog.Stopped());
    jog.SetFrameInfo(30, 50, 10);
    EXPECT_EQ(jog.Position(), 9);
    EXPECT_TRUE(jog.Paused());  // moving off frame 0 while stopped
    displays = 0;
    // Inside the update the position still moves, with -4 limited to 0, but no display is
    // reported, not even when the update ends.
    jog.BeginUpdate();
    jog.SetPosition(-4);
    jog.EndUpdate();
    EXPECT_EQ(jog.Position(), 0);
    EXPECT_EQ(displays, 0);
}

TEST_F(JogFixture, PlayFromTheLastFrameRestartsAndHaltsAtTheEnd) {
    // Position 4 is the last of 5 frames, so Play starts over at 0 and reports that start frame.
    jog.SetFrameInfo(10, 4, 5);  // 100 ms a frame
    Post(jcPlay);
    EXPECT_EQ(starts, (std::vector<int64_t>{0}));
    EXPECT_EQ(jog.Position(), 0);
    EXPECT_TRUE(jog.Playing());
    // 250 ms at 100 ms a frame is 2.5, which rounds up to frame 3.
    TickAt(1250);  // 2.5 frames later
    EXPECT_EQ(jog.Position(), 3);
    EXPECT_TRUE(jog.Playing());
    // Far past the end: the position stops at the last frame and the state becomes Paused, not
    // Stopped.
    TickAt(3000);
    EXPECT_EQ(jog.Position(), 4);
    EXPECT_TRUE(jog.Paused());
    EXPECT_FALSE(jog.IsActive());

    Post(jcReverse);
    EXPECT_TRUE(jog.BackwardState());
    // 1000 ms is ten frames back from frame 4, so reverse play halts at 0, again as Paused.
    TickAt(4000);
    EXPECT_EQ(jog.Position(), 0);
    EXPECT_TRUE(jog.Paused());
    EXPECT_FALSE(jog.Stopped());
}

TEST_F(JogFixture, ForwardSpeedsAndReverseHalts) {
    jog.SetFrameInfo(25, 0, 1000);
    Post(jcForward);  // from Stopped: normal play
    EXPECT_TRUE(jog.Playing());
    // Each further command in the same direction adds one to the speed. One in the opposite
    // direction only halts, and it takes a second one to turn round, from 0 to -1.
    Post(jcForward);
    EXPECT_EQ(jog.Speed(), 2);
    EXPECT_TRUE(jog.ForwardState());
    Post(jcForward);
    EXPECT_EQ(jog.Speed(), 3);
    Post(jcReverse);
    EXPECT_TRUE(jog.Paused());
    EXPECT_EQ(jog.Speed(), 0);
    Post(jcReverse);
    EXPECT_EQ(jog.Speed(), -1);
    Post(jcReverse);
    EXPECT_EQ(jog.Speed(), -2);
    Post(jcForward);
    EXPECT_TRUE(jog.Paused());
}

TEST_F(JogFixture, ShuttleDoublesItsSpeedOverTime) {
    jog.SetFrameInfo(1000, 0, 1000000000);  // one frame a millisecond
    Post(jcShuttle, 5);
    // A shuttle reports Paused together with its direction, so Paused alone does not mean that
    // nothing moves.
    EXPECT_TRUE(jog.Paused());
    EXPECT_TRUE(jog.ForwardState());
    TickAt(1000 + 2001);  // past 10000 / 5 ms: 10 times normal speed
    // The doubled speed applies to the whole interval since the last tick: 2001 ms at 10 times is
    // 20010 frames, with no part counted at 5 times. The next 2000 ms at 20 times add 40000.
    EXPECT_EQ(jog.Position(), 10 * 2001);
    TickAt(1000 + 4001);  // past 40000 / 10 ms as well: 20 times
    EXPECT_EQ(jog.Position(), 10 * 2001 + 20 * 2000);
    Post(jcShuttleRelease);
    EXPECT_TRUE(jog.Paused());
    EXPECT_FALSE(jog.IsActive());
}

TEST_F(JogFixture, RepeatStepWaitsThenRepeats) {
    jog.SetFrameInfo(30, 10, 100);
    Post(jcRepeatStep, 1);
    // The first step is taken at once, before any tick.
    EXPECT_EQ(jog.Position(), 11);
    EXPECT_TRUE(jog.NextFrameState());
    struct Step {
        uint32_t time;
        int64_t position;
    };
    // First repeat after more than 500 ms, then every 50 ms.
    for (const Step s : {Step{1500, 11}, Step{1501, 12}, Step{1551, 12}, Step{1552, 13},
                         Step{1603, 14}}) {
        SCOPED_TRACE(s.time);
        TickAt(s.time);
        EXPECT_EQ(jog.Position(), s.position);
    }
    Post(jcRepeatStepRelease);
    EXPECT_TRUE(jog.Paused());
    EXPECT_FALSE(jog.NextFrameState());
}

TEST_F(JogFixture, QueuedStepsAreCappedAndDroppedByMotion) {
    jog.SetFrameInfo(30, 0, 100);
    for (int i = 0; i < 20; ++i) Post(jcStep, 1, true);
    // Of 20 queued steps 11 are kept; the others are dropped, so a held key cannot build up a long
    // backlog.
    EXPECT_EQ(jog.Commands().size(), 11u);
    EXPECT_TRUE(jog.TimerRunning());
    TickAt(1001);
    EXPECT_EQ(jog.Position(), 1);  // one command per tick
    EXPECT_EQ(jog.Commands().size(), 10u);
    // A queued Play throws away the 10 steps still waiting and is left alone in the queue.
    Post(jcPlay, 0, true);
    ASSERT_EQ(jog.Commands().size(), 1u);
    EXPECT_EQ(jog.Commands()[0].Kind, jcPlay);
}

TEST_F(JogFixture, HandledSkipsTheBuiltInActionAndStates) {
    jog.SetFrameInfo(30, 0, 100);
    std::vector<int> seen;
    // The handler sees each command first and claims only jcStep, which then neither moves the
    // position nor reports states.
    jog.OnRunImmediateJogCommand = [&](TObject*, const TJogCommand& c, bool& handled) {
        seen.push_back(c.Kind);
        handled = c.Kind == jcStep;
    };
    // Drops any reports made during the set-up, so only those from the commands below count.
    states = 0;
    Post(jcStep, 5);
    EXPECT_EQ(jog.Position(), 0);
    EXPECT_EQ(states, 0);
    Post(jcSetStart);  // an owner's kind: no built-in action either way
    EXPECT_EQ(states, 0);
    Post(jcPlay);
    EXPECT_EQ(states, 1);
    EXPECT_EQ(seen, (std::vector<int>{jcStep, jcSetStart, jcPlay}));
}

TEST_F(JogFixture, KeyBindings) {
    jog.SetFrameInfo(30, 10, 100);
    struct Case {
        WORD key;
        TShiftState shift;
        bool queued;  // form keys queue their command, scroll-bar keys run it at once
        int64_t position;
    };
    // The cases build on one another from frame 10: to 11, back to 10, ten on to 20, and back to
    // 19.
    const Case cases[] = {{VK_RIGHT, ssCtrl | ssShift, true, 11}, {0xBC, ssCtrl, true, 10},
                          {VK_NEXT, 0, false, 20}, {VK_UP, ssShift, false, 19}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        WORD key = c.key;
        if (c.queued) {
            jog.FormKeyDown(nullptr, key, c.shift);
            EXPECT_EQ(jog.Commands().size(), 1u);
            // A queued command waits for a tick, so the clock moves on by one and the queue runs.
            TickAt(now + 1);
        } else {
            jog.ScrollBarKeyDown(nullptr, key, c.shift);
        }
        // A key that was used is set to 0, which tells the caller that it is taken.
        EXPECT_EQ(key, 0);
        EXPECT_EQ(jog.Position(), c.position);
    }
    // Right with Shift alone is not bound on the form, so the key is left as it was and nothing is
    // queued.
    WORD plain = VK_RIGHT;
    jog.FormKeyDown(nullptr, plain, ssShift);
    EXPECT_EQ(plain, VK_RIGHT);
    EXPECT_TRUE(jog.Commands().empty());
}

TEST(TThreadTimer, EventsRunInTheWindowThread) {
    Application.operator->();
    const std::thread::id window = std::this_thread::get_id();
    // Atomic, because the test has to stay valid even if the callback runs in another thread.
    std::atomic<int> calls{0};
    std::atomic<bool> elsewhere{false};
    TThreadTimer* timer = TThreadTimer::Create([&] {
        if (std::this_thread::get_id() != window) elsewhere = true;
        ++calls;
    });
    timer->SetInterval(1);
    // The events run only while messages are processed here. The limit on rounds makes a dead
    // timer fail the check below instead of hanging the test.
    for (int i = 0; i < 100000 && calls < 3; ++i) {
        Application->ProcessMessages();
        std::this_thread::yield();
    }
    // The callback refers to local variables, so it must be detached before they go out of scope.
    timer->Detach();
    // Let a pending event run (it finds no callback) so the thread can end.
    for (int i = 0; i < 100; ++i) Application->ProcessMessages();
    EXPECT_GE(calls.load(), 3);
    EXPECT_FALSE(elsewhere);
}

}  // namespace
