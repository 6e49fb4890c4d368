// The player flies his own unit through the game: the simulator screen starts its first run, the
// battle task hands the world the game's input object, the simulator number and the heroine table,
// and keys sent to this test's own X server reach the unit through its keyboard device. The key
// panel opens on its key, a click on a row and a key rebind that row, and the unit then answers
// to the new key. Every wait is for a state of the game (a flag, a key slot, a counter), bounded
// by a number of the game's frames; no step waits on the wall clock. Keeps the open panel as
// battle-player-flight.png.
#include <cmath>
#include <string>

#include "engine/graphics2d/cursor/CD3DCursor.h"
#include "game/battle/hud/KeyAssignPanel.h"
#include "game/battle/units/SlgShip.h"
#include "game/battle/world/SlgWorld.h"
#include "game/kivo/EngineCoreHooks.h"
#include "game/screens/SimScreen.h"
#include "game/screens/SlgTask.h"
#include "game/screens/SlgTasks.h"
#include "tests/game/screens/ScreenFixture.h"
#include "tests/game/screens/ScreenPicture.h"

namespace kivo::game::testing {
namespace {

constexpr uint32_t kRoute0 = 0x31FFFF02;  // the simulator's first mode is unlocked by this flag
constexpr uint32_t kTurnRight = 2, kFaster = 4;  // key slots
constexpr int kFrameLimit = 200;

class PlayerFlightTest : public ScreenTest {
  protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_NE(RunTool("xdotool version"), "") << "xdotool is needed";
        RegisterEngineCoreHooks();
        RegisterBattleTasks();
        TaskTable table = GetTaskTable();
        table.makers[SimulatorScreen::kTaskId] = MakeSimulatorTask;
        SetTaskTable(table);
        UseBase("ENTRY = adv\n");
        ASSERT_EQ(Start(), 0u);
        Step(0);
        window_ = RunTool("xdotool search --name game-frame | head -1");
        while (!window_.empty() && window_.back() == '\n') window_.pop_back();
        ASSERT_FALSE(window_.empty());
        RunTool("xdotool windowfocus --sync " + window_);
    }
    void TearDown() override {
        for (const char* key : {"w", "l", "q"}) RunTool(std::string("xdotool keyup ") + key);
        ScreenTest::TearDown();
    }

    template <class Pred>
    bool StepUntil(Pred done, int limit = kFrameLimit) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Step();
        }
        return done();
    }
    void Xdotool(const std::string& args) { RunTool("xdotool " + args); }
    void ClickAt(int x, int y) {
        Xdotool("mousemove --sync --window " + window_ + " " + std::to_string(x) + " " +
                std::to_string(y));
        Xdotool("click 1");
    }
    SlgTask* Battle() {
        return Top().request.taskId == SimulatorScreen::kBattleTask ? TopAs<SlgTask>() : nullptr;
    }
    SlgWorld& World() { return Battle()->World(); }
    SlgShip* Player() {
        SlgWorld& w = World();
        return w.playerUnitId == -1
                   ? nullptr
                   : dynamic_cast<SlgShip*>(w.FindUnitById(uint32_t(w.playerUnitId), true));
    }
    KeyAssignPanel* Panel() {
        SlgShip* ship = Player();
        return ship ? dynamic_cast<KeyAssignPanel*>(World().GetObject(ship->keyAssignPanel))
                    : nullptr;
    }
    bool SlotDown(uint32_t slot) { return (World().playerKeysDown >> slot & 1u) != 0; }

    // Holds the key on the X server until the unit's poll sees it, flies `frames` frames of the
    // game with it, releases it and waits until the poll sees it released.
    bool Hold(const char* key, uint32_t slot, int frames) {
        Xdotool(std::string("keydown ") + key);
        const bool seen = StepUntil([&] { return SlotDown(slot); });
        if (seen) Steps(frames);
        Xdotool(std::string("keyup ") + key);
        return seen && StepUntil([&] { return !SlotDown(slot); });
    }

    // The simulator's first mode of route 0: stage 0x1234, simulator number 1.
    void StartSimulatorRun() {
        for (uint32_t m = 0; m < 6; ++m) frame_->SetFlag(kRoute0 + m, true);
        frame_->RequestTask(TaskRequest{SimulatorScreen::kTaskId, kReplaceStack, kTaskInit, 1});
        Step(0);
        auto* sim = TopAs<SimulatorTask>();
        ASSERT_NE(sim, nullptr);
        auto panelSet = [&] {
            return sim->Screen()->OpenPanel() ? sim->Screen()->OpenPanel()->ButtonSet() : nullptr;
        };
        ASSERT_TRUE(StepUntil([&] { return panelSet() && UntilWaiting(panelSet(), 1); }));
        Post(kButtonPressed, 400, 0);
        Step();
        ASSERT_TRUE(StepUntil(
            [&] { return sim->Screen()->ModeSelect() && UntilWaiting(sim->Screen()->ModeSelect(), 1); }));
        Post(kButtonPressed, SimulatorScreen::kSimulator, 0);
        ASSERT_TRUE(StepUntil([&] { return Battle() != nullptr; }));
        EXPECT_EQ(Top().request.param, 0x80011234u);
    }

    std::string window_;
};

TEST_F(PlayerFlightTest, KeysOnTheXServerFlyThePlayersUnitAndThePanelRebindsThem) {
    ASSERT_NO_FATAL_FAILURE(StartSimulatorRun());
    SlgTask* slg = Battle();
    ASSERT_TRUE(StepUntil([&] { return slg->Loading().Timer() < 0.0f; }, 400));
    Xdotool("key space");  // the player confirms the start
    ASSERT_TRUE(StepUntil([&] { return slg->Running(); }));
    SlgWorld& world = World();
    ASSERT_TRUE(StepUntil([&] { return world.battleHeld == 0 && world.inputLocked == 0; }, 400));

    // The host's hand-over: the input object, the player's unit 1 (the simulator number), and the
    // drawn cursor hidden by the loader.
    EXPECT_EQ(world.directInput, frame_->GetDirectInput());
    EXPECT_EQ(world.playerUnitId, 1);
    EXPECT_EQ(CD3DCursor::State() & CD3DCursor::kShown, 0u);
    world.ShowCursor(1);
    EXPECT_NE(CD3DCursor::State() & CD3DCursor::kShown, 0u);
    world.ShowCursor(0);
    EXPECT_EQ(CD3DCursor::State() & CD3DCursor::kShown, 0u);
    SlgShip* ship = Player();
    ASSERT_NE(ship, nullptr);
    ASSERT_NE(ship->devices, nullptr);

    // W speeds the unit up along its nose; L turns its nose to its right.
    const Vec3 start = ship->position;
    const float speed = ship->speed;
    ASSERT_TRUE(Hold("w", kFaster, 20));
    EXPECT_GT(ship->speed, speed);
    const Vec3 nose = Normalize(Row(ship->orientation, 2));
    const Vec3 right = Normalize(Row(ship->orientation, 0));
    EXPECT_GT(Dot(ship->position - start, nose), 10.0f);
    ASSERT_TRUE(Hold("l", kTurnRight, 20));
    EXPECT_GT(Dot(Normalize(Row(ship->orientation, 2)), right), 0.2f);

    // F2 flips the camera's smoothing.
    ASSERT_EQ(world.cameraSmoothing, 1u);
    Xdotool("key F2");
    EXPECT_TRUE(StepUntil([&] { return world.cameraSmoothing == 0; }));

    // The panel's key opens it; a click on "Turn right" makes the row wait; Q binds it.
    Xdotool("key F12");
    ASSERT_TRUE(StepUntil([&] { return Panel() && ship->IsKeyAssignOpen() == 1 &&
                                       Panel()->level >= 1.0f; }));
    EXPECT_EQ(world.keyAssignActive, 1u);
    ClickAt(300, 94 + 24 * int(kTurnRight) + 10);
    ASSERT_TRUE(StepUntil([&] { return Panel()->rowStates[kTurnRight] == 2; }));
    Xdotool("key q");
    ASSERT_TRUE(StepUntil([&] { return world.flightKeys[kTurnRight] == 0x10; }));
    ScreenPicture picture;
    ASSERT_NO_FATAL_FAILURE(ReadScreen(*frame_, picture));
    KeepPicture(picture, "battle-player-flight.png");
    Xdotool("key F12");  // the panel's exit key
    ASSERT_TRUE(StepUntil([&] { return ship->IsKeyAssignOpen() == 0 && world.keyAssignActive == 0; }));

    // The unit answers to Q now, and no more to L.
    Xdotool("keydown l");
    Steps(5);
    EXPECT_FALSE(SlotDown(kTurnRight));
    Xdotool("keyup l");
    const Vec3 right2 = Normalize(Row(ship->orientation, 0));
    ASSERT_TRUE(Hold("q", kTurnRight, 20));
    EXPECT_GT(Dot(Normalize(Row(ship->orientation, 2)), right2), 0.2f);

    // A simulator run is not lost at the end checks while the player's unit lives.
    const float checks = world.endCheckInterval;
    Steps(int(std::ceil(checks / 0.05f)) + 5);
    EXPECT_EQ(world.IsBattleEnded(), 0u);
    EXPECT_NE(Player(), nullptr);

    // The picture shows the panel: its background over the battle at the panel's place.
    ASSERT_EQ(picture.width, 640);
    const auto panelBlue = [](uint32_t c) { return Blue(c) > Red(c) + 10; };
    EXPECT_GT(picture.Count(170, 94, 470, 280, panelBlue), 2000);
}

}  // namespace
}  // namespace kivo::game::testing
