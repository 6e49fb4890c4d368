/*
 * Checks the screen shown while a stage loads, first its bar arithmetic alone, then the whole
 * screen driven frame by frame. A test scripts the world's load codes and phases through
 * Recording().answers, puts keys and clicks into a BattleInput and calls Step. The results are
 * read from the fades logged by the view, the sounds kept by the host and the calls logged for the
 * world. The path under test runs from loading through the player's confirmation and the fade to
 * the running battle.
 */
#include "game/screens/BattleLoadingScreen.h"

#include <gtest/gtest.h>

#include <map>

#include "game/screens/BattleInput.h"
#include "tests/game/screens/battle/RecordingWorld.h"

namespace kivo::game::testing {
namespace {

using CallLog = std::vector<std::string>;

// The result is the mean of the old end and the target, so 400 with target 608 gives 504. A bar
// already past its target keeps its value, as 100 does against 31. The rows marked loaded or
// before the first slice jump to 608 without halving.
TEST(BattleLoadingBarTest, BarFollowsThePhasesHalfwayAndNeverBack) {
    const struct {
        float barEnd;
        uint32_t step, phase, total;
        float expected;
    } cases[] = {
        {22.0f, 0, 1, 10, 26.5f},        // target 31: halfway from 22
        {31.0f, 5, 1, 10, 33.5f},        // target 36
        {100.0f, 0, 1, 10, 100.0f},      // ahead of its target: stays
        {41.0f, 75, 2, 150, 78.5f},      // target 31 + 10 + 75 = 116
        {400.0f, 367, 4, 367, 504.0f},   // target 608
        {607.0f, 367, 4, 367, 607.5f},
        {300.0f, 3, 0xFFABCDEF, 9, 608.0f},  // loaded: full
        {22.0f, 0, 0xFFFFFFFF, 0, 608.0f},   // before the first slice
        {22.0f, 0, 0, 0, 608.0f},
        {50.0f, 4, 3, 0, 120.5f},        // no total: the phase's start, 191, is the target
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.barEnd << " phase " << c.phase);
        EXPECT_FLOAT_EQ(NextBarEnd(c.barEnd, c.step, c.phase, c.total), c.expected);
    }
    // Frame after frame the bar closes in on its target and never passes 608.
    float bar = 22.0f;
    // Each pass halves the gap: 586 at the start, below 0.01 after sixteen passes, so forty leave
    // ample room for the tolerance below.
    for (int i = 0; i < 40; ++i) {
        const float next = NextBarEnd(bar, 367, 4, 367);
        EXPECT_GE(next, bar);
        EXPECT_LE(next, 608.0f);
        bar = next;
    }
    EXPECT_NEAR(bar, 608.0f, 0.01f);
}

// Keeps fades and the closing in one ordered log, while the bar and the update time stay out of
// it, so an expected log need not list something for every frame.
class RecordingView : public LoadingView {
  public:
    void Fade(Picture p, bool in, unsigned long ms) override {
        calls.push_back(std::string(kNames[p]) + (in ? " in " : " out ") + std::to_string(ms));
        // The state flips when the fade is requested, not after ms have passed, so the screen
        // under test sees a picture as shown at once.
        shown[p] = in;
    }
    // A picture that was never faded reads as not shown, because operator[] inserts false for a
    // missing key.
    bool IsShown(Picture p) override { return shown[p]; }
    void CloseLoadingPicture() override { calls.push_back("close"); }
    void SetBar(float barEnd) override { bar = barEnd; }
    void UpdateObjects(unsigned long ms) override { updatedMs += ms; }
    // Swapping empties the log, so each check sees only the calls made since the previous one.
    CallLog Take() {
        CallLog out;
        out.swap(calls);
        return out;
    }
    // Fade indexes this array with the Picture value, so the order must follow the enumerators,
    // and a new picture needs a name here.
    static constexpr const char* kNames[4] = {"picture", "banner", "finished", "bar"};
    CallLog calls;
    std::map<int, bool> shown;
    float bar = 0;
    unsigned long updatedMs = 0;
};

class LoadingFakeHost : public BattleInputHost {
  public:
    void OpenMenu() override {}
    void PlayBattleSound(uint32_t n) override { sounds.push_back(n); }
    bool AltDown() override { return false; }
    bool ShiftDown() override { return false; }
    std::vector<uint32_t> sounds;
};

class BattleLoadingScreenTest : public ::testing::Test {
  protected:
    // Recording() is shared between tests, so it is reset before the screen starts. Taking the log
    // here also leaves it empty for the test body.
    void SetUp() override {
        Recording().Reset();
        screen.Start(view);
        EXPECT_EQ(view.Take(), (CallLog{"bar in 300", "banner in 500"}));
        // Start logs no fade for the loading picture, so it is marked as shown by hand; the fade
        // out of the picture is expected later.
        view.shown[LoadingView::kLoadingPicture] = true;
        screen.SetLoading();
    }
    // One frame is a tenth of a second by default, which makes frame counts readable as time.
    uint32_t Step(float dt = 0.1f) { return screen.Step(dt, world, input, host, view); }
    // Steps until the predicate holds, at most n frames; the frames taken.
    template <class F>
    int StepUntil(F done, int n = 100) {
        // The predicate is asked after each step, so success returns at least 1. Running out of
        // frames returns -1, which the callers' checks for a positive count turn into a failure.
        for (int i = 1; i <= n; ++i) {
            EXPECT_EQ(Step(), 0u);
            if (done()) return i;
        }
        return -1;
    }
    SlgWorld world;
    BattleInput input;
    LoadingFakeHost host;
    RecordingView view;
    BattleLoadingScreen screen;
};

TEST_F(BattleLoadingScreenTest, StartWaitsForThePlayerAfterTheFinishedPicture) {
    WorldAnswers& a = Recording().answers;
    a.soundManager = true;
    // Codes and phases pair up by position: the first two steps load slices and the third finds
    // the stage loaded.
    a.loadCodes = {0, 0, kStageAlreadyLoaded};
    a.loadPhases = {2, 4, kProgressLoaded};
    Step();
    Step();
    EXPECT_LT(view.bar, 608.0f);
    Step();  // loaded: the banner goes
    EXPECT_EQ(view.Take(), CallLog{"banner out 500"});
    EXPECT_EQ(view.bar, 608.0f);

    // A key before the finished picture is drained and dropped.
    input.OnKey(BattleInput::kKeyDown, VK_SPACE, 0);
    Step();
    EXPECT_FALSE(screen.StartConfirmed());
    EXPECT_FALSE(input.Pending(BattleInput::kKeyDown));

    // The timer falls below zero when the finished picture comes up; from then on input counts as
    // the confirmation.
    EXPECT_GT(StepUntil([&] { return screen.Timer() < 0; }), 0);
    EXPECT_EQ(view.Take(), CallLog{"finished in 500"});
    Step();
    Step();
    EXPECT_FALSE(screen.StartConfirmed());

    // A right button release confirms here; other tests use a left release and a key, so all three
    // ways are covered.
    input.OnMouse(BattleInput::kRightUp, 0, {5, 5});
    Step();
    EXPECT_TRUE(screen.StartConfirmed());
    EXPECT_EQ(host.sounds, std::vector<uint32_t>{2});
    input.OnKey(BattleInput::kKeyDown, VK_SPACE, 0);  // a second press plays nothing more

    // About a second after the confirmation the screen fades away, then the battle runs.
    const int frames = StepUntil([&] { return !screen.Loading(); });
    // A second is ten frames of 0.1, and the range allows for rounding in the summed time.
    EXPECT_GE(frames, 9);
    EXPECT_LE(frames, 12);
    EXPECT_EQ(host.sounds.size(), 1u);
    // The banner is absent because it already faded out when loading ended.
    EXPECT_EQ(view.Take(), (CallLog{"picture out 500", "finished out 500", "bar out 300"}));
    EXPECT_TRUE(screen.FadingOut());
    EXPECT_FALSE(screen.Running());
    EXPECT_GT(StepUntil([&] { return screen.Running(); }), 0);
    EXPECT_EQ(view.Take(), CallLog{"close"});
    EXPECT_TRUE(Recording().Take().empty());  // nothing reached the world
}

TEST_F(BattleLoadingScreenTest, TheBattleStartsUnlockedWithoutTheInputOfTheFade) {
    WorldAnswers& a = Recording().answers;
    a.inputLocked = 1;  // as the stage loader leaves it
    a.loadCodes = {kStageAlreadyLoaded};
    a.loadPhases = {kProgressLoaded};
    EXPECT_GT(StepUntil([&] { return screen.Timer() < 0; }), 0);
    input.OnMouse(BattleInput::kLeftUp, 0, {1, 1});
    EXPECT_GT(StepUntil([&] { return screen.FadingOut(); }), 0);
    // Clicks while the screen fades are not orders for the battle.
    input.OnMouse(BattleInput::kLeftDown, 0, {2, 2});
    input.OnKey(BattleInput::kKeyDown, VK_SPACE, 0);
    // The lock outlasts the loading and the start of the fade, and is gone once the battle runs.
    EXPECT_EQ(a.inputLocked, 1u);
    EXPECT_GT(StepUntil([&] { return screen.Running(); }), 0);
    EXPECT_EQ(a.inputLocked, 0u);
    EXPECT_FALSE(input.Pending(BattleInput::kLeftDown));
    EXPECT_FALSE(input.Pending(BattleInput::kKeyDown));
}

TEST_F(BattleLoadingScreenTest, LoadErrorEndsTheUpdateWithTheWorldsCode) {
    WorldAnswers& a = Recording().answers;
    // The second slice fails, and Step must hand that code to its caller unchanged. StepUntil
    // can't be used here, since it expects 0 from every step.
    a.loadCodes = {0, kStageNoTable};
    a.loadPhases = {1, kProgressFailed};
    EXPECT_EQ(Step(), 0u);
    EXPECT_EQ(Step(), kStageNoTable);
}

TEST_F(BattleLoadingScreenTest, ReturnReleasedWhileLoadingClearsTheAbort) {
    input.OnKey(BattleInput::kKeyUp, VK_RETURN, 0);
    input.OnKey(BattleInput::kKeyDown, VK_ESCAPE, 0);
    EXPECT_EQ(Step(), 0u);
    // The log holds this one call, so the Escape press in the same frame adds none.
    EXPECT_EQ(Recording().Take(), CallLog{"ClearEnterCount()"});
}

TEST_F(BattleLoadingScreenTest, WithoutSoundTheStartIsSilent) {
    WorldAnswers& a = Recording().answers;
    a.soundManager = true;
    // The sound manager exists, so the silence can come only from this setting.
    a.soundOff = 1;
    a.loadCodes = {kStageAlreadyLoaded};
    a.loadPhases = {kProgressLoaded};
    EXPECT_GT(StepUntil([&] { return screen.Timer() < 0; }), 0);
    input.OnKey(BattleInput::kKeyDown, 'A', 0);
    Step();
    EXPECT_TRUE(screen.StartConfirmed());
    EXPECT_TRUE(host.sounds.empty());
}

}  // namespace
}  // namespace kivo::game::testing
