#include <gtest/gtest.h>

#include <string>

#include "game/battle/hud/KeyAssignPanel.h"
#include "game/battle/stage/SpecialParams.h"
#include "game/battle/units/SlgShip.h"
#include "game/screens/SlgScreenScale.h"
#include "tests/game/battle/hud/HudPieceFixture.h"
#include "tests/game/battle/units/UnitFixtures.h"
#include "tests/game/input/ScriptedInputSource.h"

namespace kivo::game::test {
namespace {

constexpr uint32_t kReserved = 59;

TEST(KeyAssignCodes, AcceptedCodesAndSlots) {
    for (uint32_t code : {1u, 2u, 254u, 1006u, 1010u}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(KeyAssignAccepts(code));
    }
    for (uint32_t code : {0u, 255u, 256u, 1000u, 1005u, 1011u, 1012u, 1013u, 1014u}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(KeyAssignAccepts(code));
    }
    EXPECT_EQ(KeyAssignSlot(0), 0u);
    EXPECT_EQ(KeyAssignSlot(11), 11u);
    EXPECT_EQ(KeyAssignSlot(12), 16u);
    EXPECT_EQ(KeyAssignSlot(28), 0u);  // wraps modulo 32
}

class KeyAssignPanelTest : public HudTest {
  protected:
    void SetUp() override {
        StartWorld();
        ASSERT_FALSE(HasFatalFailure());
        SetScreenScale(640, 480);
        world_->smoothedFrameTime = 0.1f;
        KeyAssignLayout l;
        for (int i = 0; i < 40; ++i) l.keyNames.push_back("K" + std::to_string(i));
        l.deviceNames = {"B0", "B1", "B2"};
        for (int i = 0; i < 14; ++i) l.actionNames.push_back("action " + std::to_string(i));
        l.reserved = {static_cast<int32_t>(kReserved)};
        l.warning = "reserved";
        l.defaultsLabel = "Defaults";
        l.closeLabel = "Close";
        l.barX = 100;
        l.barY = 50;
        l.barW = 200;
        l.barH = 16;
        l.barStep = 20;
        const float defaults[4] = {100, 400, 120, 16}, close[4] = {300, 400, 120, 16};
        std::copy(defaults, defaults + 4, l.defaultsButton);
        std::copy(close, close + 4, l.closeButton);
        for (uint32_t s = 0; s < 32; ++s) {
            world_->defaultFlightKeys[s] = s + 2;
            world_->flightKeys[s] = s + 2;
        }
        layout_ = l;
        panel_ = KeyAssignPanel::Create(world_.get(), l);
        ASSERT_NE(panel_, nullptr);
        panel_->open = 1;
        Frame();
    }
    void Frame() { panel_->Update(0.1f); }
    // Points at the row and clicks it; the row then waits for a key.
    void Pick(uint32_t row) {
        world_->mousePos = POINT{150, 50 + 20 * static_cast<int>(row) + 8};
        panel_->PushKey(kKeyClickCode);
        Frame();
        ASSERT_EQ(panel_->rowStates[row], 2u);
        ASSERT_EQ(panel_->waiting, 1u);
    }
    void Press(uint32_t code) {
        panel_->PushKey(code);
        Frame();
    }
    KeyAssignPanel* panel_ = nullptr;
    KeyAssignLayout layout_;
};

TEST_F(KeyAssignPanelTest, OpenPanelStopsTheBattle) {
    EXPECT_EQ(world_->eventPause, 1u);
    EXPECT_EQ(world_->keyAssignActive, 1u);
    panel_->open = 0;
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(world_->keyAssignActive, 0u);
    EXPECT_FLOAT_EQ(panel_->level, 0.0f);
}

TEST_F(KeyAssignPanelTest, KeysSwapIncludingHiddenSlots) {
    Pick(0);
    Press(3);  // row 1's key
    EXPECT_EQ(world_->flightKeys[0], 3u);
    EXPECT_EQ(world_->flightKeys[1], 2u);
    EXPECT_EQ(panel_->rowStates[0], 0u);
    Pick(2);
    Press(15);  // slot 13, which no row shows
    EXPECT_EQ(world_->flightKeys[2], 15u);
    EXPECT_EQ(world_->flightKeys[13], 4u);
    Pick(3);
    Press(5);  // its own key
    EXPECT_EQ(world_->flightKeys[3], 5u);
    Frame();
    EXPECT_EQ(panel_->keyShown[0], "K3");
}

TEST_F(KeyAssignPanelTest, ReservedKeyIsRefusedWithTheWarningForOneSecond) {
    world_->smoothedFrameTime = 0.125f;  // eight frames make the second exactly
    Pick(4);
    Press(kReserved);
    EXPECT_EQ(world_->flightKeys[4], 6u);
    EXPECT_EQ(panel_->rowStates[4], 0u);
    EXPECT_FLOAT_EQ(panel_->warningTimer, 0.875f);  // 1 s less this frame
    EXPECT_EQ(man_->IsShow(panel_->warning), 1);
    for (int i = 0; i < 7; ++i) Frame();
    EXPECT_EQ(man_->IsShow(panel_->warning), 1);
    Frame();
    EXPECT_EQ(man_->IsShow(panel_->warning), 0);
    EXPECT_FLOAT_EQ(panel_->warningTimer, 0.0f);
}

TEST_F(KeyAssignPanelTest, CodeOneClearsAndDefaultsRestore) {
    Pick(5);
    Press(1);
    EXPECT_EQ(world_->flightKeys[5], 0u);
    Frame();
    EXPECT_EQ(panel_->keyShown[5], "");
    world_->mousePos = POINT{110, 408};  // on the "Defaults" label's strip
    Press(kKeyClickCode);
    EXPECT_EQ(world_->flightKeys, world_->defaultFlightKeys);
}

TEST_F(KeyAssignPanelTest, OnlyTheFramesLastKeyCounts) {
    Pick(6);
    panel_->PushKey(20);
    panel_->PushKey(21);
    panel_->PushKey(22);
    Frame();
    EXPECT_EQ(world_->flightKeys[6], 22u);
    EXPECT_TRUE(panel_->keyQueue.empty());
    EXPECT_EQ(world_->flightKeys[18], 20u);  // 20 and 21 were dropped, not assigned
    EXPECT_EQ(world_->flightKeys[19], 21u);
}

TEST_F(KeyAssignPanelTest, CodesTheHostCannotKeepAreIgnored) {
    const auto before = world_->flightKeys;
    Pick(7);
    for (uint32_t code : {255u, 256u, 1000u, 1011u, 1012u, 1013u, 2000u}) {
        SCOPED_TRACE(code);
        Press(code);
        EXPECT_EQ(panel_->rowStates[7], 2u);
        EXPECT_EQ(panel_->waiting, 1u);
        EXPECT_EQ(world_->flightKeys, before);
    }
    Press(1008);
    EXPECT_EQ(world_->flightKeys[7], 1008u);
    Frame();
    EXPECT_EQ(panel_->keyShown[7], "B2");
}

TEST_F(KeyAssignPanelTest, CodesBeyondTheNameListsShowTheEmptyText) {
    EXPECT_EQ(panel_->KeyName(39), "K39");
    EXPECT_EQ(panel_->KeyName(40), "");
    EXPECT_EQ(panel_->KeyName(200), "");
    EXPECT_EQ(panel_->KeyName(1008), "B2");
    EXPECT_EQ(panel_->KeyName(1010), "");
    EXPECT_EQ(panel_->KeyName(0), "");
}

// On a 1024 x 768 battle screen the panel keeps the 640 x 480 layout, which the 2D manager
// stretches with the back buffer: its rectangles are written in that layout (not scaled again),
// and a click at a row's place times the scale picks that row.
TEST_F(KeyAssignPanelTest, LargerBattleScreenKeepsTheLayoutForDrawingAndPointing) {
    SetScreenScale(1024, 768);
    KeyAssignPanel* big = KeyAssignPanel::Create(world_.get(), layout_);
    ASSERT_NE(big, nullptr);
    panel_->open = 0;
    Frame();
    big->open = 1;
    big->Update(0.1f);
    // The first row's bar: the layout's 100, 50, 200 wide and 16 high.
    void* bar = big->bars[0];
    ASSERT_TRUE(bar != nullptr);
    unsigned n = 0;
    D3DPRIMITIVETYPE type{};
    ASSERT_EQ(man_->GetPrimeInfo(bar, &n, &type), 0u);
    ASSERT_EQ(n, 4u);
    tagVSprite* v = man_->LockPrimeVertex(bar, 1, 0);
    ASSERT_NE(v, nullptr);
    const float xs[4] = {100, 300, 100, 300};
    const float ys[4] = {50, 50, 66, 66};
    for (unsigned i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].x, xs[i]);
        EXPECT_FLOAT_EQ(v[i].y, ys[i]);
    }
    man_->LockPrimeVertex(bar, 0, 0);
    const uint32_t row = 3;
    world_->mousePos = POINT{static_cast<LONG>(150 * 1.6f), static_cast<LONG>((50 + 20 * row + 8) * 1.6f)};
    big->PushKey(kKeyClickCode);
    big->Update(0.1f);
    EXPECT_EQ(big->rowStates[row], 2u);
    SetScreenScale(640, 480);
}

TEST_F(KeyAssignPanelTest, CloseButtonClosesThePanel) {
    world_->mousePos = POINT{310, 408};
    Press(kKeyClickCode);
    EXPECT_EQ(panel_->open, 0u);
}

// The player's ship drives the panel through the world's input path: its key flips it, presses
// and clicks reach it through the ship, and the ship's end retires it.
class PlayerShipKeyAssignTest : public KeyAssignPanelTest {
  protected:
    void SetUp() override {
        KeyAssignPanelTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        UnitEntry e(1, 0x1001, 1000, 0x10, Vec3(0, 0, 0));
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
        ship_ = dynamic_cast<SlgShip*>(world_->FindUnitById(1, true));
        ASSERT_NE(ship_, nullptr);
        world_->playerUnitId = 1;
        world_->inputLocked = 0;  // a loaded stage starts locked until the battle begins
        ship_->keyAssignPanel = panel_->handle;
        panel_->open = 0;
        for (int i = 0; i < 3; ++i) Frame();
        ASSERT_EQ(world_->keyAssignActive, 0u);
    }
    // One frame: the ship first, then the panel, as the world's object pass runs them.
    void ShipFrame() {
        ship_->Update(0.1f);
        Frame();
    }
    SlgShip* ship_ = nullptr;
};

TEST_F(PlayerShipKeyAssignTest, ItsKeyOpensThePanelAndPressedKeysLandInTheTable) {
    world_->PressKeyCode(7);  // a key while the panel is closed is not kept for it
    ShipFrame();
    EXPECT_EQ(panel_->open, 0u);
    EXPECT_TRUE(world_->pressedKeyCodes.empty());

    world_->ToggleKeyAssignPanel();
    ShipFrame();
    EXPECT_EQ(ship_->IsKeyAssignOpen(), 1u);
    EXPECT_EQ(world_->keyAssignActive, 1u);

    // A press on row 0 reaches the panel as its click; the row then waits.
    world_->OnLButtonDown(POINT{150, 58}, 0);
    ShipFrame();
    ASSERT_EQ(panel_->rowStates[0], 2u);
    world_->PressKeyCode(3);  // row 1's key: the two rows swap
    ShipFrame();
    EXPECT_EQ(world_->flightKeys[0], 3u);
    EXPECT_EQ(world_->flightKeys[1], 2u);

    world_->ToggleKeyAssignPanel();
    ShipFrame();
    EXPECT_EQ(ship_->IsKeyAssignOpen(), 0u);
    EXPECT_EQ(world_->keyAssignActive, 0u);
    EXPECT_EQ(world_->eventPause, 0u);  // the battle runs again
}

TEST_F(PlayerShipKeyAssignTest, AnExitKeyClosesThePanelUnlessARowWaits) {
    world_->specialParams = new SpecialParams(world_.get(), "/nonexistent/spaparam.tbl");
    world_->specialParams->param6310 = 1;  // the escape key's code, also the code that clears
    world_->ToggleKeyAssignPanel();
    ShipFrame();
    world_->OnLButtonDown(POINT{150, 78}, 0);  // row 1 waits
    ShipFrame();
    ASSERT_EQ(panel_->waiting, 1u);
    world_->PressKeyCode(1);  // reaches the row: its key is cleared, the panel stays
    ShipFrame();
    EXPECT_EQ(world_->flightKeys[1], 0u);
    EXPECT_EQ(ship_->IsKeyAssignOpen(), 1u);
    ShipFrame();  // the panel's waiting word follows a frame later
    ASSERT_EQ(panel_->waiting, 0u);
    world_->PressKeyCode(1);  // nothing waits now: it closes the panel
    ShipFrame();
    EXPECT_EQ(ship_->IsKeyAssignOpen(), 0u);
}

TEST_F(PlayerShipKeyAssignTest, OnlyThePlayersShipHasThePanelKey) {
    world_->playerUnitId = -1;
    world_->ToggleKeyAssignPanel();
    world_->PressKeyCode(5);
    EXPECT_EQ(world_->keyAssignToggle, 0u);
    EXPECT_TRUE(world_->pressedKeyCodes.empty());
}

TEST_F(PlayerShipKeyAssignTest, TheShipsEndRetiresItsPanel) {
    world_->ToggleKeyAssignPanel();
    ShipFrame();
    ASSERT_EQ(world_->keyAssignActive, 1u);
    const SlgHandle panel = panel_->handle;
    ship_->finished = 1;
    delete ship_;  // as the world retires a finished object
    panel_ = nullptr;
    auto* left = dynamic_cast<KeyAssignPanel*>(world_->GetObject(panel));
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->IsAlive(), 0u);
    EXPECT_EQ(world_->keyAssignActive, 0u);
    EXPECT_EQ(world_->eventPause, 0u);
}

TEST(KeyAssignShipHooks, TheShipMakesOpensFeedsAndLosesItsPanel) {
    auto world = MakeStageWorld();
    ASSERT_NE(world, nullptr);
    world->smoothedFrameTime = 0.1f;
    UnitEntry e(1, 0x1001, 1000, 0x10, Vec3(0, 0, 0));
    ASSERT_EQ(world->SpawnUnit(&e.unit, &e.pilot), 1u);
    auto* ship = dynamic_cast<SlgShip*>(world->FindUnitById(1, true));
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->IsKeyAssignOpen(), 0u);
    ship->SetKeyAssignOpen(0);  // closing makes nothing
    EXPECT_EQ(world->GetObject(ship->keyAssignPanel), nullptr);
    ship->SetKeyAssignOpen(1);
    auto* panel = dynamic_cast<KeyAssignPanel*>(world->GetObject(ship->keyAssignPanel));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(ship->IsKeyAssignOpen(), 1u);
    ship->PushKey(30);
    EXPECT_EQ(panel->keyQueue, std::vector<uint32_t>{30});
    ship->SetKeyAssignOpen(0);
    ship->PushKey(31);  // a closed panel takes no keys
    EXPECT_EQ(panel->keyQueue, std::vector<uint32_t>{30});
    EXPECT_EQ(ship->IsKeyAssignOpen(), 0u);
    ship->SetKeyAssignOpen(1);
    panel->finished = 1;
    delete panel;  // the panel is gone: the read gives 0
    EXPECT_EQ(ship->IsKeyAssignOpen(), 0u);
}

// The unit the player flies reads its own keyboard and mouse (a scripted source): held keys
// become the key slots of the next frame, a failed poll delivers nothing, and while the panel is
// open its presses reach it, the second device's as 1000 + n.
class PlayerDevicesTest : public KeyAssignPanelTest {
  protected:
    void SetUp() override {
        KeyAssignPanelTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(input::DirectInput8Create(new input::ScriptedSource(script_), &dinput_),
                  input::DI_OK);
        world_->directInput = dinput_;
        world_->window = reinterpret_cast<HWND>(0x10);  // the devices' window; the panel reads
                                                        // the world's pointer without one
        world_->playerUnitId = 1;  // before the unit is built: it makes its devices
        world_->inputLocked = 0;
        world_->specialParams = new SpecialParams(world_.get(), "/nonexistent/spaparam.tbl");
        world_->specialParams->param6310 = kExitKey;
        UnitEntry e(1, 0x1001, 1000, 0x10, Vec3(0, 0, 0));
        ASSERT_EQ(world_->SpawnUnit(&e.unit, &e.pilot), 1u);
        ship_ = dynamic_cast<SlgShip*>(world_->FindUnitById(1, true));
        ASSERT_NE(ship_, nullptr);
        ASSERT_NE(ship_->devices, nullptr);
        ship_->keyAssignPanel = panel_->handle;
        panel_->open = 0;
        for (int i = 0; i < 3; ++i) Frame();
    }
    // The world goes first, while the layout it points to still lives; then the input object
    // the world borrowed.
    void TearDown() override {
        KeyAssignPanelTest::TearDown();
        if (dinput_ != nullptr) dinput_->Release();
    }
    void ShipFrame() {
        ship_->Update(0.1f);
        Frame();
    }
    void Key(int scancode, bool down) { script_->keys[size_t(scancode)] = down ? 1 : 0; }
    uint32_t References() {
        dinput_->AddRef();
        return dinput_->Release();
    }
    static constexpr uint32_t kExitKey = 0x58;  // F12
    std::shared_ptr<input::Script> script_ = std::make_shared<input::Script>();
    input::IDirectInput8* dinput_ = nullptr;
    SlgShip* ship_ = nullptr;
};

TEST_F(PlayerDevicesTest, HeldKeysAreTheNextFramesSlotsAndAFailedPollClearsThem) {
    world_->flightKeys.fill(0);
    world_->flightKeys[2] = 0x26;   // L on the keyboard
    world_->flightKeys[4] = 1007;   // the second device's code 7: its second (right) button
    world_->flightKeys[5] = 1250;   // events count modulo 250: code 0, a move to the right
    const struct {
        const char* name;
        int scancode;
        uint32_t buttons;
        int dx;
        uint32_t slots;
    } cases[] = {
        {"nothing", SDL_SCANCODE_UNKNOWN, 0, 0, 0},
        {"L", SDL_SCANCODE_L, 0, 0, 1u << 2},
        {"right button", SDL_SCANCODE_UNKNOWN, 4, 0, 1u << 4},
        {"L, the button and a move right", SDL_SCANCODE_L, 4, 7, 1u << 2 | 1u << 4 | 1u << 5},
        {"a key of no slot", SDL_SCANCODE_K, 0, 0, 0},
        {"a move left", SDL_SCANCODE_UNKNOWN, 0, -7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script_->keys.assign(script_->keys.size(), 0);
        if (c.scancode != SDL_SCANCODE_UNKNOWN) Key(c.scancode, true);
        script_->buttons = c.buttons;
        script_->dx = c.dx;
        ShipFrame();
        EXPECT_EQ(world_->playerKeysDown, c.slots);
    }

    // The window loses the focus while L is still down: no input in that frame, every event
    // cleared; once the focus is back the poll acquires again and L counts again.
    script_->keys.assign(script_->keys.size(), 0);
    script_->buttons = 0;
    Key(SDL_SCANCODE_L, true);
    ShipFrame();
    ASSERT_EQ(world_->playerKeysDown, 1u << 2);
    script_->focus = false;
    ShipFrame();
    EXPECT_EQ(world_->playerKeysDown, 0u);
    for (const InputEvent& e : ship_->devices->KeyboardState().Events()) {
        ASSERT_EQ(e.held, 0u);
        ASSERT_EQ(e.previous, 0);
    }
    script_->focus = true;
    int frames = 0;
    while (world_->playerKeysDown == 0 && frames < 3) {
        ShipFrame();
        ++frames;
    }
    EXPECT_EQ(world_->playerKeysDown, 1u << 2);
    EXPECT_LE(frames, 2);  // the first poll only asks for the device again
}

TEST_F(PlayerDevicesTest, PressesReachThePanelKeyboardCodesAsTheyAreTheMouseFrom1000) {
    world_->ToggleKeyAssignPanel();
    Key(SDL_SCANCODE_F12, true);  // the panel's own key, pressed in the frame that opens it
    ShipFrame();
    ASSERT_EQ(ship_->IsKeyAssignOpen(), 1u);  // it does not close the panel it opened
    Key(SDL_SCANCODE_F12, false);
    ShipFrame();

    // A left click on row 0 is the click code 1006; the right button (code 7) then binds 1007.
    world_->mousePos = POINT{150, 58};
    script_->buttons = 1;
    ShipFrame();
    script_->buttons = 0;
    ShipFrame();
    ASSERT_EQ(panel_->rowStates[0], 2u);
    script_->buttons = 4;
    ShipFrame();
    script_->buttons = 0;
    EXPECT_EQ(world_->flightKeys[0], 1007u);

    world_->mousePos = POINT{150, 78};
    script_->buttons = 1;
    ShipFrame();
    script_->buttons = 0;
    ShipFrame();
    ASSERT_EQ(panel_->rowStates[1], 2u);
    Key(SDL_SCANCODE_E, true);
    ShipFrame();
    Key(SDL_SCANCODE_E, false);
    EXPECT_EQ(world_->flightKeys[1], 0x12u);

    // The exit key closes the panel once no row waits.
    ShipFrame();
    Key(SDL_SCANCODE_F12, true);
    ShipFrame();
    EXPECT_EQ(ship_->IsKeyAssignOpen(), 0u);
}

TEST_F(PlayerDevicesTest, OnlyThePlayersUnitHasDevicesAndTheyGoWithIt) {
    EXPECT_EQ(References(), 3u);  // the test's, the keyboard's and the mouse's
    UnitEntry other(2, 0x1001, 1000, 0x10, Vec3(500, 0, 0));
    ASSERT_EQ(world_->SpawnUnit(&other.unit, &other.pilot), 1u);
    auto* wingman = dynamic_cast<SlgShip*>(world_->FindUnitById(2, true));
    ASSERT_NE(wingman, nullptr);
    EXPECT_EQ(wingman->devices, nullptr);
    EXPECT_EQ(References(), 3u);
    ship_->finished = 1;
    delete ship_;
    ship_ = nullptr;
    panel_ = nullptr;
    EXPECT_EQ(References(), 1u);
}

}  // namespace
}  // namespace kivo::game::test
