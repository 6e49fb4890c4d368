// The player flies his own unit through the game: the simulator screen starts its first run, the
// battle task hands the world the game's input object, the simulator number and the heroine table,
// and keys sent to this test's own X server reach the game: the window's key messages (the start
// confirmation, F2, the panel's key) and the unit's keyboard device. The panel's key opens it, a
// click on a row and a key rebind that row, and the unit then answers to the new key.
//
// Once the battle task exists the frame runs its own loop (CD3DFrame::Run, which also makes the
// window's input usable); the script runs inside the battle task's update, one step per game
// frame: each step acts once and then waits for a state of the game, bounded by a number of
// frames. Nothing waits on the wall clock. Keeps the open panel as battle-player-flight.png.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "game/battle/hud/BattleDemo.h"
#include "game/battle/hud/KeyAssignPanel.h"
#include "game/battle/stage/BattleStageServices.h"
#include "game/battle/units/SlgShip.h"
#include "game/battle/world/SlgWorld.h"
#include "game/kivo/EngineCoreHooks.h"
#include "game/screens/SimScreen.h"
#include "game/screens/SlgTask.h"
#include "game/screens/SlgTasks.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/game/screens/ScreenPicture.h"
#include "tests/game/screens/battle/XKeyRepeat.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kRoute0 = 0x31FFFF02;  // the simulator's first mode is unlocked by this flag
constexpr uint32_t kTurnRight = 2, kFaster = 4;  // key slots
constexpr int kStepFrames = 400;                 // the most frames one step may wait

// One step of the script: an action run once, then a state to wait for.
struct Step {
    std::string name;
    std::function<void()> act;
    std::function<bool()> done;
    int limit = kStepFrames;
};

// The steps to run, filled by the test before the battle starts; the battle task runs them.
struct Script {
    std::vector<Step> steps;
    size_t current = 0;
    bool started = false;
    int frames = 0;
    std::string failed;  // the step that did not reach its state
    bool finished = false;
    std::function<std::string()> describe;  // the battle's state, told with a failed step

    void Frame() {
        if (finished) return;
        if (current >= steps.size()) {
            finished = true;
            PostQuitMessage(0);
            return;
        }
        Step& s = steps[current];
        if (!started) {
            started = true;
            frames = 0;
            if (s.act) s.act();
        }
        if (!s.done || s.done()) {
            ++current;
            started = false;
            return;
        }
        if (++frames > s.limit) {
            failed = s.name + (describe ? " (" + describe() + ")" : "");
            finished = true;
            PostQuitMessage(0);
        }
    }
};

Script* g_script = nullptr;

// The program's battle task with the script run at the start of each of its updates.
class ScriptedSlgTask : public SlgTask {
  public:
    using SlgTask::SlgTask;
    uint32_t Update(float seconds) override {
        if (g_script != nullptr) g_script->Frame();
        return SlgTask::Update(seconds);
    }
};

std::unique_ptr<TaskBase> MakeScriptedSlgTask(GameFrame* frame) {
    return std::make_unique<ScriptedSlgTask>(frame);
}

// The game's menu, which Escape opens over the battle once no scene takes the key. Only the top
// task runs, so the script would wait for ever under it: the menu ends the run as a failure.
constexpr uint32_t kMenuTask = 13;
TaskMaker g_menuMaker = nullptr;
std::unique_ptr<TaskBase> MakeMenuEndingTheRun(GameFrame* frame) {
    if (g_script != nullptr && !g_script->finished) {
        g_script->failed = "the menu opened over the battle at step " +
                           (g_script->current < g_script->steps.size()
                                ? g_script->steps[g_script->current].name
                                : std::string("(none)"));
        g_script->finished = true;
        PostQuitMessage(0);
    }
    return g_menuMaker(frame);
}

class PlayerFlightTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_NE(RunTool("xdotool version"), "") << "xdotool is needed";
        RegisterEngineCoreHooks();
        RegisterBattleTasks();
        InstallBattleStageServices();  // the HUD, sound and lights of a loaded stage, as kivo's
        TaskTable table = GetTaskTable();
        table.makers[SimulatorScreen::kTaskId] = MakeSimulatorTask;
        table.makers[SimulatorScreen::kBattleTask] = MakeScriptedSlgTask;
        g_menuMaker = table.makers[kMenuTask];
        ASSERT_NE(g_menuMaker, nullptr);
        table.makers[kMenuTask] = MakeMenuEndingTheRun;
        SetTaskTable(table);
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        ScreenTest::Step(0);
        window_ = RunTool("xdotool search --name game-frame | head -1");
        while (!window_.empty() && window_.back() == '\n') window_.pop_back();
        ASSERT_FALSE(window_.empty());
        RunTool("xdotool windowfocus --sync " + window_);
        // The server repeats a held key after a delay of the wall clock: a slow machine would
        // see F12, held until the unit's device has seen it, repeated once the panel has closed,
        // and the repeat opens the panel again. The steps count frames, not time.
        ASSERT_TRUE(SetXKeyRepeat(false));
    }
    void TearDown() override {
        g_script = nullptr;
        SetXKeyRepeat(true);  // a shared display (VR_SHARED_DISPLAY=1) gets its repeat back
        for (const char* key : {"w", "l", "q", "F12"}) RunTool(std::string("xdotool keyup ") + key);
        RunTool("xdotool mouseup 1");
        ScreenTest::TearDown();
    }

    template <class Pred>
    bool StepUntil(Pred done, int limit = 200) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            ScreenTest::Step();
        }
        return done();
    }
    void Xdotool(const std::string& args) { RunTool("xdotool " + args); }
    SlgTask* Battle() {
        return Top().request.taskId == SimulatorScreen::kBattleTask ? TopAs<SlgTask>() : nullptr;
    }
    SlgWorld& World() { return Battle()->World(); }
    SlgShip* Player() {
        SlgWorld& w = World();
        return w.playerUnitId == -1 || w.IsStageActive() == 0
                   ? nullptr
                   : dynamic_cast<SlgShip*>(w.FindUnitById(uint32_t(w.playerUnitId), true));
    }
    KeyAssignPanel* Panel() {
        SlgShip* ship = Player();
        return ship ? dynamic_cast<KeyAssignPanel*>(World().GetObject(ship->keyAssignPanel))
                    : nullptr;
    }
    bool SlotDown(uint32_t slot) { return (World().playerKeysDown >> slot & 1u) != 0; }

    // The simulator's first mode of route 0 (stage 0x1234, simulator number 1), stepped by hand
    // up to the battle task's request.
    void StartSimulatorRun() {
        for (uint32_t m = 0; m < 6; ++m) frame_->SetFlag(kRoute0 + m, true);
        frame_->RequestTask(TaskRequest{SimulatorScreen::kTaskId, kReplaceStack, kTaskInit, 1});
        ScreenTest::Step(0);
        auto* sim = TopAs<SimulatorTask>();
        ASSERT_NE(sim, nullptr);
        auto panelSet = [&] {
            return sim->Screen()->OpenPanel() ? sim->Screen()->OpenPanel()->ButtonSet() : nullptr;
        };
        ASSERT_TRUE(StepUntil([&] { return panelSet() && UntilWaiting(panelSet(), 1); }));
        Post(kButtonPressed, 400, 0);
        ScreenTest::Step();
        ASSERT_TRUE(StepUntil([&] {
            return sim->Screen()->ModeSelect() && UntilWaiting(sim->Screen()->ModeSelect(), 1);
        }));
        Post(kButtonPressed, SimulatorScreen::kSimulator, 0);
        ASSERT_TRUE(StepUntil([&] { return Battle() != nullptr; }));
    }

    std::string window_;
    Script script_;
};

TEST_F(PlayerFlightTest, KeysOnTheXServerFlyThePlayersUnitAndThePanelRebindsThem) {
    ASSERT_NO_FATAL_FAILURE(StartSimulatorRun());
    ASSERT_NE(Battle(), nullptr);
    EXPECT_EQ(Top().request.param, 0x80011234u);

    // What the steps measure, checked once the loop has ended.
    uint32_t cursorShown = 1, cursorShownAgain = 0, cursorHiddenAgain = 1;
    int32_t playerId = -1;
    bool sameInput = false, hasDevices = false, smoothingBefore = false;
    float speedBefore = 0, speedAfter = 0, alongNose = 0, turnedRight = 0, turnedRightQ = 0;
    float lowestL = 1, lowestQ = 1;
    bool lTurnsAfterRebind = true, endedAtCheck = true, playerLives = false;
    uint32_t rebound = 0;
    Vec3 start{0, 0, 0}, right{0, 0, 0};
    float clockAtStart = 0;
    ScreenPicture picture;

    auto hold = [&](const char* key, uint32_t slot, int frames, const std::string& name) {
        auto counted = std::make_shared<int>(0);
        script_.steps.push_back({name + " held", [=, this] { Xdotool(std::string("keydown ") + key); },
                                 [=, this] { return SlotDown(slot); }});
        script_.steps.push_back({name + " flies", nullptr, [=] { return ++*counted > frames; }});
        script_.steps.push_back({name + " released", [=, this] { Xdotool(std::string("keyup ") + key); },
                                 [=, this] { return !SlotDown(slot); }});
    };
    // Holds a turning key until the nose has swung toward the right vector taken before it. A
    // count of frames would not do: a slow machine's frames carry more seconds each, and the nose
    // swings past the right vector and back. The lowest dot product seen tells a turn to the left.
    auto turn = [&](const char* key, uint32_t slot, const std::string& name, float* turned,
                    float* lowest) {
        script_.steps.push_back({name + " held", [=, this] { Xdotool(std::string("keydown ") + key); },
                                 [=, this] { return SlotDown(slot); }});
        script_.steps.push_back({name + " turns", nullptr, [&, turned, lowest] {
                                     *turned = Dot(Normalize(Row(Player()->orientation, 2)), right);
                                     *lowest = std::min(*lowest, *turned);
                                     return *turned > 0.1f;
                                 }});
        script_.steps.push_back({name + " released", [=, this] { Xdotool(std::string("keyup ") + key); },
                                 [=, this] { return !SlotDown(slot); }});
    };

    auto& s = script_.steps;
    s.push_back({"loaded", nullptr, [&] { return Battle()->Loading().Timer() < 0.0f; }, 2000});
    s.push_back({"started", [&] { Xdotool("key space"); }, [&] { return Battle()->Running(); }});
    // The stage's opening scene holds the battle; Escape skips it once the scene plays (past
    // its start delay, which forgets a skip). A scene that has not taken the key gets it again
    // 30 frames later; once the scene has ended no Escape is sent, as it would open the menu.
    s.push_back({"opening scene", nullptr, [&] {
                     const auto* demo =
                         dynamic_cast<const BattleDemo*>(World().GetObject(World().demoHandle));
                     return World().demoRunning == 1 && demo != nullptr && demo->pending == 0 &&
                            demo->currentEvent == 0;
                 },
                 1500});
    auto escapeFrames = std::make_shared<int>(0);
    s.push_back({"scene skipped", nullptr, [&, escapeFrames] {
                     if (World().demoRunning == 1 && (*escapeFrames)++ % 30 == 0)
                         Xdotool("key Escape");
                     return World().demoRunning == 0 && World().battleHeld == 0 &&
                            World().inputLocked == 0 && Player() != nullptr;
                 },
                 1500});
    s.push_back({"hand-over", [&] {
                     SlgWorld& w = World();
                     sameInput = w.directInput == frame_->GetDirectInput() && w.directInput;
                     playerId = w.playerUnitId;
                     hasDevices = Player()->devices != nullptr;
                     cursorShown = CD3DCursor::State() & CD3DCursor::kShown;
                     w.ShowCursor(1);
                     cursorShownAgain = CD3DCursor::State() & CD3DCursor::kShown;
                     w.ShowCursor(0);
                     cursorHiddenAgain = CD3DCursor::State() & CD3DCursor::kShown;
                     start = Player()->position;
                     speedBefore = Player()->speed;
                 },
                 nullptr});
    hold("w", kFaster, 30, "W");
    s.push_back({"W measured", [&] {
                     SlgShip* p = Player();
                     speedAfter = p->speed;
                     alongNose = Dot(p->position - start, Normalize(Row(p->orientation, 2)));
                     right = Normalize(Row(p->orientation, 0));
                 },
                 nullptr});
    turn("l", kTurnRight, "L", &turnedRight, &lowestL);
    s.push_back({"F2", [&] {
                     smoothingBefore = World().cameraSmoothing == 1;
                     Xdotool("key F2");
                 },
                 [&] { return World().cameraSmoothing == 0; }});
    s.push_back({"panel opens", [&] { Xdotool("key F12"); }, [&] {
                     return Panel() != nullptr && Player()->IsKeyAssignOpen() == 1 &&
                            Panel()->level >= 1.0f && World().keyAssignActive == 1;
                 }});
    // The unit's devices read the state of each frame: a press is held until a frame saw it.
    s.push_back({"row waits", [&] {
                     Xdotool("mousemove --sync --window " + window_ + " 300 " +
                             std::to_string(94 + 24 * int(kTurnRight) + 10));
                     Xdotool("mousedown 1");
                 },
                 [&] { return Panel()->rowStates[kTurnRight] == 2; }});
    s.push_back({"Q bound", [&] {
                     Xdotool("mouseup 1");
                     Xdotool("keydown q");
                 },
                 [&] { return World().flightKeys[kTurnRight] == 0x10; }});
    s.push_back({"picture", [&] {
                     rebound = World().flightKeys[kTurnRight];
                     ReadScreen(*frame_, picture);
                 },
                 nullptr});
    // The open panel takes the window's keys as codes of its own: it closes on its exit key F12
    // when the unit's keyboard device sees it, so the key is held until then.
    s.push_back({"panel closes", [&] {
                     Xdotool("keyup q");
                     Xdotool("keydown F12");
                 },
                 [&] {
                     return Player()->IsKeyAssignOpen() == 0 && World().keyAssignActive == 0;
                 }});
    auto lFrames = std::make_shared<int>(0);
    s.push_back({"L no more", [&] {
                     Xdotool("keyup F12");
                     Xdotool("keydown l");
                 },
                 [&, lFrames] {
                     if (SlotDown(kTurnRight)) lTurnsAfterRebind = true, *lFrames = 100;
                     else lTurnsAfterRebind = false;
                     return ++*lFrames > 10;
                 }});
    s.push_back({"L up", [&] {
                     Xdotool("keyup l");
                     right = Normalize(Row(Player()->orientation, 0));
                 },
                 nullptr});
    turn("q", kTurnRight, "Q", &turnedRightQ, &lowestQ);
    // The end conditions run every endCheckInterval seconds of the battle: the run goes on past
    // the first checks while the player's unit lives.
    s.push_back({"past the end checks", [&] { clockAtStart = World().timeLeft; }, [&] {
                     SlgWorld& w = World();
                     endedAtCheck = w.IsBattleEnded() != 0;
                     playerLives = Player() != nullptr;
                     return endedAtCheck ||
                            w.timeLeft < clockAtStart - 2.0f * w.endCheckInterval - 0.5f;
                 },
                 5000});

    script_.describe = [&] {
        SlgWorld& w = World();
        SlgShip* p = Player();
        return "panel open " + std::to_string(p ? p->IsKeyAssignOpen() : 0) + ", panel active " +
               std::to_string(w.keyAssignActive) + ", event pause " +
               std::to_string(w.eventPause) + ", paused " + std::to_string(w.paused) +
               ", held " + std::to_string(w.battleHeld) + ", time left " +
               std::to_string(w.timeLeft);
    };
    g_script = &script_;
    const int32_t run = frame_->Run();
    g_script = nullptr;
    EXPECT_EQ(run, 0);
    // What the steps measured means nothing past a step that never reached its state.
    ASSERT_EQ(script_.failed, "") << "the step that never reached its state";
    EXPECT_TRUE(sameInput);
    EXPECT_EQ(playerId, 1);
    EXPECT_TRUE(hasDevices);
    EXPECT_EQ(cursorShown, 0u) << "the loader hides the drawn cursor";
    EXPECT_NE(cursorShownAgain, 0u);
    EXPECT_EQ(cursorHiddenAgain, 0u);
    EXPECT_GT(speedAfter, speedBefore);
    EXPECT_GT(alongNose, 1.0f);
    EXPECT_GT(turnedRight, 0.1f);
    EXPECT_GT(lowestL, -0.1f) << "the turn-right key turned the unit left first";
    EXPECT_TRUE(smoothingBefore);
    EXPECT_EQ(rebound, 0x10u);
    EXPECT_FALSE(lTurnsAfterRebind);
    EXPECT_GT(turnedRightQ, 0.1f);
    EXPECT_GT(lowestQ, -0.1f) << "the rebound key turned the unit left first";
    EXPECT_FALSE(endedAtCheck);
    EXPECT_TRUE(playerLives);

    // The picture shows the open panel over the battle: its dark blue background at its place.
    ASSERT_EQ(picture.width, 640);
    KeepPicture(picture, "battle-player-flight.png");
    const auto panelBlue = [](uint32_t c) { return Blue(c) > Red(c) + 10; };
    EXPECT_GT(picture.Count(170, 94, 470, 280, panelBlue), 2000);
}

}  // namespace
}  // namespace kivo::game::testing
