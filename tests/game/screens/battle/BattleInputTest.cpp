/*
 * Checks how BattleInput turns key and mouse events into calls on the battle world and its host. A
 * test queues events with OnKey and OnMouse, where each kind has one slot, and Drain then empties
 * the slots in a fixed order. The world's calls land in the shared recorder behind Recording(),
 * whose answers also steer the world's replies, while the host's calls collect in KeyFakeHost.
 * Answers, Shift and Alt must be set before the drain that is to see them. A release queued
 * together with its press stays pending until the following drain.
 */
#include "game/screens/BattleInput.h"

#include <gtest/gtest.h>

#include "tests/game/screens/battle/RecordingWorld.h"

namespace kivo::game::testing {
namespace {

using Calls = std::vector<std::string>;

// The host's calls are kept apart from the world's, so a test can compare each list in full, but
// the order between a world call and a host call is not checked. The list grows until a test
// clears it.
class KeyFakeHost : public BattleInputHost {
  public:
    void OpenMenu() override { calls.push_back("OpenMenu"); }
    void PlayBattleSound(uint32_t n) override { calls.push_back("Sound" + std::to_string(n)); }
    bool AltDown() override { return alt; }
    bool ShiftDown() override { return shift; }
    // BattleInput receives the host only as an argument of Drain, so these flags count as they
    // stand at the drain and not when the event was queued.
    bool alt = false, shift = false;
    Calls calls;
};

class BattleInputTest : public ::testing::Test {
  protected:
    // The recorder is not a member of the fixture, so calls and answers left by one test would
    // reach the next without this reset. The world, host and input below are built anew for each
    // test.
    void SetUp() override { Recording().Reset(); }
    // Presses vk and drains with the battle running; the world's calls.
    Calls Press(int vk) {
        // The zero lParam carries neither a scancode nor the repeat bit, so this is a fresh press.
        // Tests that need either of them call OnKey themselves.
        input.OnKey(BattleInput::kKeyDown, vk, 0);
        input.Drain(world, host, true);
        return Recording().Take();
    }
    SlgWorld world;
    KeyFakeHost host;
    BattleInput input;
};

TEST_F(BattleInputTest, KeyTableCallsTheWorld) {
    // The rows run with the recorder's default answers, under which there is no player unit; F3
    // and F4 act differently once there is one. With Shift the order number grows by 10, as A goes
    // from 3 to 13 and H from 1 to 11, but F stays at 4. End and Home first offer the step to
    // TryStepFov and move the camera distance only when that answers zero.
    const struct {
        int vk;
        bool shift;
        Calls expected;
    } cases[] = {
        {VK_RETURN, false, {"OnEnter()"}},
        {VK_SPACE, false, {"CenterView()"}},
        {VK_PRIOR, false, {"CycleTargetNearer()"}},
        {VK_NEXT, false, {"CycleTargetFarther()"}},
        {VK_END, false, {"TryStepFov(0)", "StepCameraDistance(1,0)"}},
        {VK_HOME, false, {"TryStepFov(1)", "StepCameraDistance(0,0)"}},
        {VK_LEFT, false, {"ArrowLeft()"}},
        {VK_UP, false, {"ArrowUp()"}},
        {VK_RIGHT, false, {"ArrowRight()"}},
        {VK_DOWN, false, {"ArrowDown()"}},
        {VK_INSERT, false, {}},  // tuning is off
        {'0', false, {"SelectMemberByNumber(0)"}},
        {'7', false, {"SelectMemberByNumber(7)"}},
        {'A', false, {"IssueOrder(3)"}},
        {'A', true, {"IssueOrder(13)"}},
        {'C', false, {"ToggleOverviewCamera(0)"}},
        {'F', false, {"IssueOrder(4)"}},
        {'F', true, {"IssueOrder(4)"}},
        {'G', false, {"IssueOrder(5)"}},
        {'G', true, {"IssueOrder(15)"}},
        {'H', false, {"IssueOrder(1)"}},
        {'H', true, {"IssueOrder(11)"}},
        {'I', false, {"IssueOrder(9)"}},
        {'M', false, {"IssueOrder(2)"}},
        {'M', true, {"IssueOrder(12)"}},
        {'O', false, {"IssueOrder(10)"}},
        {'R', false, {"IssueOrder(7)"}},
        {'S', false, {"IssueOrder(6)"}},
        {'S', true, {"IssueOrder(16)"}},
        {'Y', false, {"ToggleRadarMode()"}},
        {VK_NUMPAD0 + 2, false, {"CameraPanDown()"}},
        {VK_NUMPAD0 + 4, false, {"CameraPanLeft()"}},
        {VK_NUMPAD0 + 6, false, {"CameraPanRight()"}},
        {VK_NUMPAD0 + 8, false, {"CameraPanUp()"}},
        {VK_ADD, false, {"Zoom(-96)"}},
        {VK_SUBTRACT, false, {"Zoom(96)"}},
        {VK_F1 + 1, false, {"SetDisplaySwitch(1)", "ShowMessage(0,1)"}},
        {VK_F1 + 2, false, {"ToggleAutoCamera()", "ShowMessage(2,1)"}},
        {VK_F4, false, {"ToggleCameraLimit()", "ShowMessage(4,1)"}},
        {VK_F1 + 4, false, {"CycleRadarRange()", "ShowMessage(8,1)"}},
        {VK_F1 + 5, false, {"ToggleRadar()", "ShowMessage(9,1)"}},
        {VK_F1 + 6, false, {"ToggleCameraPanel(1)", "ShowMessage(11,1)"}},
        {VK_F1 + 7, false, {"ToggleHudDetail()", "ShowMessage(13,1)"}},
        {VK_F1 + 8, false, {}},  // no player unit
        {VK_OEM_COMMA, false, {"ScrollShortcutPanel(-1,0,1)"}},
        {VK_OEM_PERIOD, false, {"ScrollShortcutPanel(1,0,1)"}},
        {'P', false, {"SetPaused(1)"}},
        {VK_PAUSE, false, {"SetPaused(1)"}},
        {'Q', false, {}},
        {VK_F1, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "vk " << c.vk << (c.shift ? " with Shift" : ""));
        Recording().Reset();
        host.shift = c.shift;
        EXPECT_EQ(Press(c.vk), c.expected);
        // Keys without an action, such as Q, must be used up too; a press left in the slot would
        // still be waiting in later frames.
        EXPECT_FALSE(input.Pending(BattleInput::kKeyDown));
    }
}

TEST_F(BattleInputTest, WorldFlagsBlockTheirKeys) {
    // Each row changes one answer and names the key it affects. P asks for a pause only when
    // pausing is allowed and the battle is not paused already, so both of those rows expect
    // SetPaused(0). A toggle's answer picks its message: the radar reports 9 when on and 10 when
    // off. Unit 0 is a valid player unit, so F9 acts there although it does nothing in the key
    // table.
    const struct {
        const char* name;
        void (*set)(WorldAnswers&);
        int vk;
        Calls expected;
    } cases[] = {
        {"navigation block", [](WorldAnswers& a) { a.navigationBlocked = 1; }, VK_LEFT, {}},
        {"navigation block", [](WorldAnswers& a) { a.navigationBlocked = 1; }, VK_PRIOR, {}},
        {"pause block", [](WorldAnswers& a) { a.pauseBlocked = 1; }, 'P', {}},
        {"pause not allowed", [](WorldAnswers& a) { a.pauseAllowed = 0; }, 'P', {"SetPaused(0)"}},
        {"paused", [](WorldAnswers& a) { a.paused = 1; }, 'P', {"SetPaused(0)"}},
        {"tuning on", [](WorldAnswers& a) { a.tuningEnabled = 1; }, VK_INSERT,
         {"ToggleTargetView(0)"}},
        {"camera steps itself", [](WorldAnswers& a) { a.stepFov = 1; }, VK_END, {"TryStepFov(0)"}},
        {"camera limit block", [](WorldAnswers& a) { a.cameraLimitBlocked = 1; }, VK_F4, {}},
        {"toggle off", [](WorldAnswers& a) { a.toggleAnswer = 0; }, VK_F1 + 5,
         {"ToggleRadar()", "ShowMessage(10,1)"}},
        {"radar range 1", [](WorldAnswers& a) { a.radarRange = 1; }, VK_F1 + 4,
         {"CycleRadarRange()", "ShowMessage(7,1)"}},
        {"radar range 2", [](WorldAnswers& a) { a.radarRange = 2; }, VK_F1 + 4,
         {"CycleRadarRange()", "ShowMessage(6,1)"}},
        {"display on", [](WorldAnswers& a) { a.display = 1; }, VK_F1 + 1,
         {"SetDisplaySwitch(0)", "ShowMessage(1,1)"}},
        {"player unit", [](WorldAnswers& a) { a.playerUnit = 0; }, VK_F1 + 8,
         {"SetOverlaySwitch(1)"}},
        {"key lock", [](WorldAnswers& a) { a.keyLocked = 1; }, VK_SPACE, {}},
        {"not a player input unit", [](WorldAnswers& a) { a.keyInputAllowed = 0; }, VK_SPACE, {}},
        {"input locked", [](WorldAnswers& a) { a.inputLocked = 1; }, VK_SPACE, {}},
        {"stage inactive", [](WorldAnswers& a) { a.stageActive = 0; }, VK_SPACE, {}},
        {"battle ended", [](WorldAnswers& a) { a.ended = 1; }, VK_SPACE, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The reset must come before the row's setter, because it restores the answers as well.
        // Otherwise the pause block of one row would also silence P in the two rows after it.
        Recording().Reset();
        c.set(Recording().answers);
        EXPECT_EQ(Press(c.vk), c.expected);
    }
}

// The world is asked first in both cases, and its answer decides whether the host's menu opens as
// well.
TEST_F(BattleInputTest, EscapeOpensTheMenuOnlyWhenTheWorldLeavesIt) {
    Recording().answers.escapeTaken = 1;  // the world's own panel closes
    EXPECT_EQ(Press(VK_ESCAPE), Calls{"OnEscape()"});
    EXPECT_TRUE(host.calls.empty());
    Recording().answers.escapeTaken = 0;
    EXPECT_EQ(Press(VK_ESCAPE), Calls{"OnEscape()"});
    EXPECT_EQ(host.calls, Calls{"OpenMenu"});
}

TEST_F(BattleInputTest, TheOpenKeyPanelTakesNewPressesAsScanCodes) {
    EXPECT_EQ(Press(VK_F12), Calls{"ToggleKeyAssignPanel()"});
    // The test sets the panel flag itself and does not rely on the recorded toggle. While it is
    // set, the scancode in the lParam is used instead of the virtual key, and it is translated on
    // the way: the packed 4 reaches the world as 30.
    world.keyAssignActive = 1;
    const LPARAM scanA = LPARAM{4} << 16;  // the A key's scancode as the window layer packs it
    input.OnKey(BattleInput::kKeyDown, 'A', scanA | 1);
    input.Drain(world, host, true);
    EXPECT_EQ(Recording().Take(), Calls{"PressKeyCode(30)"});  // not an order
    // A held key repeats its press, and the panel must see only the first one, so the repeat bit
    // drops the event.
    input.OnKey(BattleInput::kKeyDown, 'A', scanA | 1 | KF_REPEAT_BIT);
    input.Drain(world, host, true);
    EXPECT_TRUE(Recording().Take().empty());
    world.keyAssignActive = 0;
    input.OnKey(BattleInput::kKeyDown, 'A', scanA | 1);
    input.Drain(world, host, true);
    EXPECT_EQ(Recording().Take(), Calls{"IssueOrder(3)"});
}

TEST_F(BattleInputTest, OneEventOfAKindPerFrame) {
    // The later event replaces the earlier one in its slot: R overwrites H, and the click at 30,40
    // overwrites the one at 1,2. The key and the click use different slots, so both survive.
    input.OnKey(BattleInput::kKeyDown, 'H', 0);
    input.OnKey(BattleInput::kKeyDown, 'R', 0);
    input.OnMouse(BattleInput::kLeftDown, 0, {1, 2});
    input.OnMouse(BattleInput::kLeftDown, 0, {30, 40});
    input.Drain(world, host, true);
    EXPECT_EQ(Recording().Take(), (Calls{"IssueOrder(7)", "OnLButtonDown(30,40,0)"}));
    input.Drain(world, host, true);
    EXPECT_TRUE(Recording().Take().empty());
}

TEST_F(BattleInputTest, DrainOrderAndMouseRouting) {
    // The events are queued in nearly the reverse of the expected order, so a drain that followed
    // arrival order would fail. Alt shows up as the final 1 of each mouse call.
    host.alt = true;
    input.OnMouse(BattleInput::kMiddleUp, 0, {0, 0});
    input.OnMouse(BattleInput::kLeftDouble, 0, {9, 9});
    input.OnMouse(BattleInput::kRightUp, 0, {8, 8});
    input.OnMouse(BattleInput::kRightDown, 0, {7, 7});
    input.OnMouse(BattleInput::kMove, MK_RBUTTON, {6, 6});
    input.OnMouse(BattleInput::kWheel, 0, {5, 5}, -120);
    input.OnMouse(BattleInput::kLeftUp, 0, {4, 4});
    input.OnMouse(BattleInput::kLeftDown, 0, {3, 3});
    input.OnKey(BattleInput::kKeyDown, VK_SPACE, 0);
    input.OnKey(BattleInput::kKeyUp, VK_RETURN, 0);
    input.Drain(world, host, true);
    EXPECT_EQ(Recording().Take(),
              (Calls{"ClearEnterCount()", "CenterView()", "OnLButtonDown(3,3,1)",
                     "OnMouseWheel(-120,1)", "OnRightDrag(6,6,1)", "OnRButtonDown(7,7,1)",
                     "OnLButtonDblClk(9,9,1)"}));
    // The releases that came with their presses follow in the next frame.
    input.Drain(world, host, true);
    EXPECT_EQ(Recording().Take(), (Calls{"OnLButtonUp(4,4,1)", "OnRButtonUp(8,8,1)"}));

    // The move is routed by the whole key state, not by single bits. Only the left or the right
    // button alone drags; both together, or left with Shift, count as a plain move.
    const struct {
        UINT keys;
        const char* expected;
    } moves[] = {{MK_LBUTTON, "DragView(1,1,1)"},
                 {MK_RBUTTON, "OnRightDrag(1,1,1)"},
                 {0, "OnMouseMove(1,1,1)"},
                 {MK_LBUTTON | MK_RBUTTON, "OnMouseMove(1,1,1)"},
                 {MK_LBUTTON | MK_SHIFT, "OnMouseMove(1,1,1)"}};
    for (const auto& m : moves) {
        SCOPED_TRACE(m.keys);
        input.OnMouse(BattleInput::kMove, m.keys, {1, 1});
        input.Drain(world, host, true);
        EXPECT_EQ(Recording().Take(), Calls{m.expected});
    }
}

TEST_F(BattleInputTest, AClickWithinOneFrameIsReleasedInTheNext) {
    // The middle button's release expects no world call, since it only ends the held state that
    // MiddleHeld reports.
    const struct {
        BattleInput::Slot down, up;
        Calls pressed, released;
    } cases[] = {
        {BattleInput::kLeftDown, BattleInput::kLeftUp, {"OnLButtonDown(5,6,0)"},
         {"OnLButtonUp(5,6,0)"}},
        {BattleInput::kRightDown, BattleInput::kRightUp, {"OnRButtonDown(5,6,0)"},
         {"OnRButtonUp(5,6,0)"}},
        {BattleInput::kMiddleDown, BattleInput::kMiddleUp,
         {"TryStepFov(0)", "StepCameraDistance(1,1)"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.down);
        Recording().Reset();
        input.OnMouse(c.down, 0, {5, 6});
        input.OnMouse(c.up, 0, {5, 6});
        input.Drain(world, host, true);
        EXPECT_EQ(Recording().Take(), c.pressed);
        // The release has to survive the first drain, or the world would see a press that never
        // ends.
        EXPECT_TRUE(input.Pending(c.up));
        input.Drain(world, host, true);
        EXPECT_EQ(Recording().Take(), c.released);
        EXPECT_FALSE(input.Pending(c.up));
        EXPECT_FALSE(input.MiddleHeld());
        // A release alone is handled in its own frame.
        input.OnMouse(c.up, 0, {5, 6});
        input.Drain(world, host, true);
        EXPECT_EQ(Recording().Take(), c.released);
    }
}

// The held state is what prevents a second step: another press event is ignored until a release
// has been drained.
TEST_F(BattleInputTest, MiddleButtonStepsTheCameraOncePerPress) {
    input.OnMouse(BattleInput::kMiddleDown, 0, {0, 0});
    input.Drain(world, host, true);
    EXPECT_EQ(Recording().Take(), (Calls{"TryStepFov(0)", "StepCameraDistance(1,1)"}));
    EXPECT_TRUE(input.MiddleHeld());
    input.OnMouse(BattleInput::kMiddleDown, 0, {0, 0});  // still held: nothing
    input.Drain(world, host, true);
    EXPECT_TRUE(Recording().Take().empty());
    input.OnMouse(BattleInput::kMiddleUp, 0, {0, 0});
    input.Drain(world, host, true);
    EXPECT_FALSE(input.MiddleHeld());
    Recording().answers.cameraStepBlocked = 1;
    input.OnMouse(BattleInput::kMiddleDown, 0, {0, 0});
    input.Drain(world, host, true);
    EXPECT_TRUE(Recording().Take().empty());
    // The press is remembered as held even when the camera step is blocked, so lifting the block
    // while the button is down does not cause a late step.
    EXPECT_TRUE(input.MiddleHeld());
}

TEST_F(BattleInputTest, InputOutsideTheBattleIsDroppedButReturnStillClearsTheAbort) {
    input.OnKey(BattleInput::kKeyDown, VK_SPACE, 0);
    input.OnMouse(BattleInput::kLeftDown, 0, {1, 1});
    input.OnKey(BattleInput::kKeyUp, VK_RETURN, 0);
    EXPECT_TRUE(input.StartPending());
    input.Drain(world, host, false);
    EXPECT_EQ(Recording().Take(), Calls{"ClearEnterCount()"});
    // The drain must empty every slot even though the battle is not running; leftover input would
    // otherwise act on the first frame of the battle.
    for (int s = 0; s < BattleInput::kSlots; ++s)
        EXPECT_FALSE(input.Pending(BattleInput::Slot(s))) << s;
    // Only the release of Return clears the count; another key's release calls nothing.
    input.OnKey(BattleInput::kKeyUp, VK_SPACE, 0);
    input.Drain(world, host, false);
    EXPECT_TRUE(Recording().Take().empty());
}

TEST_F(BattleInputTest, AutopilotKeyStepsTheMaskWithSounds) {
    // With a player unit, F3 steps the autopilot mask instead of toggling the automatic camera.
    // The answer is set once, as the loop does not reset the recorder.
    Recording().answers.playerUnit = 2;
    // Repeated presses run 0, 1, 3, 15 and back to 0. Masks off that path join it: 2 goes to 3,
    // and 9 goes straight to 15. The world's toggle is called only on reaching 15 or 0, and the
    // other steps show only in the mask.
    const struct {
        uint32_t before, after;
        Calls world;
        const char* sound;
    } cases[] = {
        {0, 1, {}, "Sound12"},
        {1, 3, {}, "Sound12"},
        {2, 3, {}, "Sound12"},
        {3, 15, {"ToggleAutoPilot(1)"}, "Sound12"},
        {9, 15, {"ToggleAutoPilot(1)"}, "Sound12"},
        {15, 0, {"ToggleAutoPilot(0)"}, "Sound13"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        world.autopilotMask = c.before;
        host.calls.clear();
        EXPECT_EQ(Press(VK_F1 + 2), c.world);
        EXPECT_EQ(world.autopilotMask, c.after);
        EXPECT_EQ(host.calls, Calls{c.sound});
    }
    // The answer silences the host's sound call, which every step in the table above made.
    Recording().answers.soundOff = 1;
    host.calls.clear();
    Press(VK_F1 + 2);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(BattleInputTest, FocusedUnitKeyCyclesItsState) {
    // With a player unit, F4 changes the unit's mode instead of the camera limit, and 0 already
    // counts as one.
    Recording().answers.playerUnit = 0;
    // The mode runs 0, 1, 2 and back to 0, and the return to 0 is silent. Masks 3 and 2 differ
    // only in bit 0, so the last row, with the same mode as the second, shows that this bit
    // decides about the sound.
    const struct {
        int32_t mode;
        uint32_t mask;
        const char* set;
        Calls sounds;
    } cases[] = {
        {0, 3, "SetSelectedUnitMode(1)", {"Sound13"}},
        {1, 3, "SetSelectedUnitMode(2)", {"Sound12"}},
        {2, 3, "SetSelectedUnitMode(0)", {}},
        {1, 2, "SetSelectedUnitMode(2)", {}},  // sounds only with the autopilot on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Recording().answers.selectedMode = c.mode;
        world.autopilotMask = c.mask;
        host.calls.clear();
        EXPECT_EQ(Press(VK_F4), Calls{c.set});
        EXPECT_EQ(host.calls, c.sounds);
    }
}

}  // namespace
}  // namespace kivo::game::testing
