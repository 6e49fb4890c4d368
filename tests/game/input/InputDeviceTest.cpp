// The battle's keyboard and mouse holders over the DirectInput devices, with a scripted source in
// place of SDL: scan codes, mouse codes, held counters and what losing the focus does.
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "game/input/InputDevice.h"
#include "game/input/InputSource.h"
#include "game/input/InputState.h"
#include "game/input/ScanCodes.h"
#include "tests/game/input/ScriptedInputSource.h"

namespace kivo::game {
namespace {

using namespace input;

// Sets up a DirectInput object over a scripted source and a full event table. The script is shared
// with the source, so a test can change keys, motion and focus after the source has been handed
// over.
class InputDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(DirectInput8Create(new ScriptedSource(script_), &dinput_), DI_OK);
        // With 256 events each code has an entry of its own, and the table is large enough for
        // Keyboard::Poll, which refuses fewer than 255.
        state_.Init(256);
    }
    void TearDown() override { dinput_->Release(); }

    std::shared_ptr<Script> script_ = std::make_shared<Script>();
    IDirectInput8* dinput_ = nullptr;
    // A made-up handle is enough for these tests; it only must not be null, since the cooperative
    // level refuses a null window.
    HWND window_ = reinterpret_cast<HWND>(0x10);
    InputState state_;
};

// The result 0 stands for "no code". It is given for scancodes without a counterpart and for
// values outside the table on either side, here -1 and SDL_NUM_SCANCODES.
TEST(ScanCodesTest, SdlScancodesBecomeDirectInputCodes) {
    const struct {
        int sdl;
        uint8_t dik;
    } cases[] = {
        {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
        {SDL_SCANCODE_1, DIK_1},
        {SDL_SCANCODE_0, DIK_0},
        {SDL_SCANCODE_Q, DIK_Q},
        {SDL_SCANCODE_P, DIK_P},
        {SDL_SCANCODE_A, DIK_A},
        {SDL_SCANCODE_H, DIK_H},
        {SDL_SCANCODE_L, DIK_L},
        {SDL_SCANCODE_Z, DIK_Z},
        {SDL_SCANCODE_M, DIK_M},
        {SDL_SCANCODE_RETURN, DIK_RETURN},
        {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
        {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
        {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
        {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
        {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
        {SDL_SCANCODE_LALT, DIK_LMENU},
        {SDL_SCANCODE_RALT, DIK_RMENU},
        {SDL_SCANCODE_SPACE, DIK_SPACE},
        {SDL_SCANCODE_F1, DIK_F1},
        {SDL_SCANCODE_F10, DIK_F10},
        {SDL_SCANCODE_F11, DIK_F11},
        {SDL_SCANCODE_F12, DIK_F12},
        {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
        {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
        {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
        {SDL_SCANCODE_UP, DIK_UP},
        {SDL_SCANCODE_DOWN, DIK_DOWN},
        {SDL_SCANCODE_LEFT, DIK_LEFT},
        {SDL_SCANCODE_RIGHT, DIK_RIGHT},
        {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
        {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
        {SDL_SCANCODE_HOME, DIK_HOME},
        {SDL_SCANCODE_END, DIK_END},
        {SDL_SCANCODE_INSERT, DIK_INSERT},
        {SDL_SCANCODE_DELETE, DIK_DELETE},
        {SDL_SCANCODE_PAUSE, DIK_PAUSE},
        {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
        {SDL_SCANCODE_LGUI, DIK_LWIN},
        {SDL_SCANCODE_APPLICATION, DIK_APPS},
        {SDL_SCANCODE_INTERNATIONAL1, DIK_ABNT_C1},
        {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
        {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
        {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
        {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
        {SDL_SCANCODE_UNKNOWN, 0},
        {SDL_SCANCODE_F24, 0},
        {-1, 0},
        {SDL_NUM_SCANCODES, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sdl);
        EXPECT_EQ(DikFromSdlScancode(c.sdl), c.dik);
    }
}

TEST(ScanCodesTest, NoTwoKeysShareACode) {
    std::map<uint8_t, std::vector<int>> users;
    // Scancodes without a code all give 0 and would look like keys sharing one, so they are left
    // out.
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (const uint8_t d = DikFromSdlScancode(s)) users[d].push_back(s);
    for (const auto& [dik, sdl] : users) {
        SCOPED_TRACE(dik);
        // The ISO keyboard's hash key sits where the US backslash does.
        if (dik == 0x2B)
            EXPECT_EQ(sdl, (std::vector<int>{SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH}));
        else
            EXPECT_EQ(sdl.size(), 1u);
    }
    // A nearly empty table would also pass the loop above, so the number of distinct codes is
    // checked as well.
    EXPECT_GT(users.size(), 100u);  // every key of a full Japanese or US keyboard
}

TEST(InputStateTest, InitMapsCodesToEventsOfTheSameNumber) {
    InputState state;
    // One state is initialised again and again, so Init must both shrink and grow its tables. 300
    // is cut to 256, and 0 leaves no events at all.
    for (uint32_t count : {256u, 10u, 0u, 300u}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(state.Init(count), 1);
        const uint32_t events = std::min(count, 256u);
        EXPECT_EQ(state.Events().size(), events);
        for (uint32_t i = 0; i < 256; ++i)
            EXPECT_EQ(state.CodeMap()[i], i < events ? i : 255u) << i;
        // Every code is written, also those without an event. With 10 events, codes 10 to 255 map
        // to 255 and their values are dropped; with 256 events, entry 255 exists but still stays
        // 0.
        for (uint32_t code = 0; code < 256; ++code) state.SetValue(code, 7);
        for (uint32_t i = 0; i < events; ++i)
            EXPECT_EQ(state.Events()[i].value, i == 255 ? 0 : 7) << i;  // 255 means "no event"
        EXPECT_GE(state.Pressed().capacity(), 128u);
    }
}

TEST(InputStateTest, ClearEventsAndReleaseOnEmptyAndFilledStates) {
    InputState state;
    // Before Init there are no events, and both calls must cope with the empty tables.
    state.ClearEvents();
    state.PollMouseAxes();
    EXPECT_TRUE(state.Events().empty());
    EXPECT_TRUE(state.Pressed().empty());
    state.Init(20);
    // The first round leaves a previous value and a held count, and the second SetValue adds a
    // current value. All three fields are thus filled before ClearEvents has to zero them.
    state.SetValue(3, 128);
    state.PollMouseAxes();
    state.SetValue(3, 128);
    state.ClearEvents();
    EXPECT_EQ(state.Events()[3].value, 0);
    EXPECT_EQ(state.Events()[3].previous, 0);
    EXPECT_EQ(state.Events()[3].held, 0u);
    state.ReleaseBuffers();
    EXPECT_TRUE(state.Events().empty());
    // A capacity of 0 shows that the memory is given back, not merely that the list is emptied.
    EXPECT_EQ(state.Pressed().capacity(), 0u);
}

TEST_F(InputDeviceTest, HeldKeysCountOneTwoTwoAndArePressedOnce) {
    Keyboard keyboard;
    ASSERT_EQ(keyboard.CreateKeyboard(dinput_, window_), 1);
    script_->keys[SDL_SCANCODE_A] = 1;
    script_->keys[SDL_SCANCODE_RCTRL] = 1;
    // The count is 1 in the frame of the press and 2 in each later one. It stops at 2, so it tells
    // a new press from a held key but not how long the key is held.
    const uint32_t expected[] = {1, 2, 2};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ASSERT_EQ(keyboard.Poll(state_), 1);
        EXPECT_EQ(state_.Events()[DIK_A].value, 128);
        EXPECT_EQ(state_.Events()[DIK_RCONTROL].value, 128);
        EXPECT_EQ(state_.Events()[DIK_Z].value, 0);
        // Despite its name this steps keyboard events too: it updates the held count, moves the
        // value to previous and zeroes it for the next Poll. It does not empty the pressed list,
        // which still has the first frame's keys after three frames.
        state_.PollMouseAxes();
        EXPECT_EQ(state_.Events()[DIK_A].held, expected[frame]);
        EXPECT_EQ(state_.Events()[DIK_A].previous, 128);
        EXPECT_EQ(state_.Events()[DIK_A].value, 0);
    }
    // Pressed in event order, in the first frame only.
    EXPECT_EQ(state_.Pressed(), (std::vector<uint32_t>{DIK_A, DIK_RCONTROL}));
    script_->keys[SDL_SCANCODE_A] = 0;
    // A key that is up leaves its value at 0, and the next step then drops its count to 0 at once,
    // while the control key, still down, stays at 2.
    ASSERT_EQ(keyboard.Poll(state_), 1);
    state_.PollMouseAxes();
    EXPECT_EQ(state_.Events()[DIK_A].held, 0u);
    EXPECT_EQ(state_.Events()[DIK_RCONTROL].held, 2u);
}

TEST_F(InputDeviceTest, KeyboardPollNeedsAFullEventTable) {
    Keyboard keyboard;
    ASSERT_EQ(keyboard.CreateKeyboard(dinput_, window_), 1);
    InputState small;
    // Event 255 means "no event", so 255 entries, 0 to 254, are enough. With 254 the poll gives up
    // before it reads the device, as the count of key reads shows.
    small.Init(254);
    EXPECT_EQ(keyboard.Poll(small), 0);
    EXPECT_EQ(script_->keyReads, 0);
    InputState enough;
    enough.Init(255);
    EXPECT_EQ(keyboard.Poll(enough), 1);
    EXPECT_EQ(script_->keyReads, 1);
}

TEST_F(InputDeviceTest, LosingTheFocusGivesFramesWithoutInputUntilItReturns) {
    Keyboard keyboard;
    Mouse mouse;
    ASSERT_EQ(keyboard.CreateKeyboard(dinput_, window_), 1);
    ASSERT_EQ(mouse.CreateMouse(dinput_, window_), 1);
    // The mouse gets a state of its own because its codes start at 0 like the keyboard's: both
    // devices would write to the same events.
    InputState mouseState;
    mouseState.Init(256);
    script_->keys[SDL_SCANCODE_SPACE] = 1;
    // Regaining the focus costs one more empty frame. The fourth poll still fails to read, because
    // the device is not acquired yet, and only asks for it again; the fifth is the first to
    // deliver input.
    const struct {
        bool focus;
        int result;  // both devices
    } frames[] = {
        {true, 1},  {false, 0},  // input lost; asking again is refused
        {false, 0},              // not acquired; still refused
        {true, 0},               // not acquired; asked again, now granted
        {true, 1},
    };
    int frame = 0;
    for (const auto& f : frames) {
        SCOPED_TRACE(frame++);
        script_->focus = f.focus;
        script_->dx = 4;
        const int k = keyboard.Poll(state_), m = mouse.Poll(mouseState);
        EXPECT_EQ(k, f.result);
        EXPECT_EQ(m, f.result);
        EXPECT_EQ(state_.Events()[DIK_SPACE].value, f.result ? 128 : 0);
        EXPECT_EQ(mouseState.Events()[0].value, f.result ? 4 : 0);
        // A successful poll steps the counters, a failed one wipes them. Space therefore goes 1,
        // 0, 0, 0, 1; without the wiped frames between, the last count would be 2.
        k ? state_.PollMouseAxes() : state_.ClearEvents();
        m ? mouseState.PollMouseAxes() : mouseState.ClearEvents();
    }
    // The key counts as newly pressed after the gap.
    EXPECT_EQ(state_.Events()[DIK_SPACE].held, 1u);
}

// The first poll finds the device not acquired, acquires it and still reports no input; the second
// one reads.
TEST_F(InputDeviceTest, KeyboardCreatedWithoutTheFocusStartsOnTheFirstPoll) {
    script_->focus = false;
    Keyboard keyboard;
    EXPECT_EQ(keyboard.CreateKeyboard(dinput_, window_), 1);  // a refused Acquire is no failure
    script_->focus = true;
    EXPECT_EQ(keyboard.Poll(state_), 0);
    EXPECT_EQ(keyboard.Poll(state_), 1);
}

TEST_F(InputDeviceTest, MouseMotionWheelAndButtonsBecomeCodes) {
    Mouse mouse;
    ASSERT_EQ(mouse.CreateMouse(dinput_, window_), 1);
    // Each axis is split by direction into two codes with positive values: 0 right, 1 left, 2
    // down, 3 up, 4 and 5 the wheel. So dx -5 becomes code 1 with 5, and two wheel steps back
    // become code 5 with 2 * 120 = 240. Buttons start at code 6. SDL's mask has the middle button
    // before the right one, the codes have it after.
    const struct {
        int dx, dy, wheel;
        uint32_t buttons;  // SDL mask
        std::map<uint32_t, int32_t> codes;
    } cases[] = {
        {-5, 0, 0, 0, {{1, 5}}},
        {7, -3, 0, 0, {{0, 7}, {3, 3}}},
        {0, 9, -2, 0, {{2, 9}, {5, 240}}},
        {0, 0, 1, 0, {{4, 120}}},
        {0, 0, 0, 0x1, {{6, 128}}},              // left
        {0, 0, 0, 0x4, {{7, 128}}},              // right
        {0, 0, 0, 0x2, {{8, 128}}},              // middle
        {0, 0, 0, 0x18, {{9, 128}, {10, 128}}},  // the side buttons
        {0, 0, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.dx << "," << c.dy << "," << c.wheel << "," << c.buttons);
        script_->dx = c.dx;
        script_->dy = c.dy;
        script_->wheel = c.wheel;
        script_->buttons = c.buttons;
        ASSERT_EQ(mouse.Poll(state_), 1);
        // Six motion codes and eight buttons make 14. All are checked, so a value on a code that
        // the case does not name fails too.
        for (uint32_t code = 0; code < 14; ++code) {
            const auto it = c.codes.find(code);
            EXPECT_EQ(state_.Events()[code].value, it == c.codes.end() ? 0 : it->second) << code;
        }
        // Zeroes the values, so the next case does not see what this one left.
        state_.PollMouseAxes();
    }
}

TEST_F(InputDeviceTest, MotionBeforeAcquiringIsNotTheGames) {
    script_->focus = false;
    script_->dx = 50;
    Mouse mouse;
    // Unlike the keyboard, the mouse reports a refused Acquire as a failure, yet it keeps its
    // device and can be polled later.
    EXPECT_EQ(mouse.CreateMouse(dinput_, window_), 0);  // the mouse's Acquire counts
    EXPECT_NE(mouse.Event(), nullptr);                  // and the event stays stored
    script_->focus = true;
    EXPECT_EQ(mouse.Poll(state_), 0);  // acquires, dropping the motion made meanwhile
    script_->dx = 2;
    ASSERT_EQ(mouse.Poll(state_), 1);
    // The 50 made without the focus is gone; had it been kept, the value would be 52.
    EXPECT_EQ(state_.Events()[0].value, 2);
}

TEST_F(InputDeviceTest, MouseSignalsItsEventWhenTheStateChanges) {
    Mouse mouse;
    ASSERT_EQ(mouse.CreateMouse(dinput_, window_), 1);
    ASSERT_NE(mouse.Event(), nullptr);
    // The event marks a change of state, not a poll. Going from no motion to 3 signals it, and
    // another 3 equals the state before and does not.
    script_->dx = 3;
    ASSERT_EQ(mouse.Poll(state_), 1);
    EXPECT_EQ(WaitForSingleObject(mouse.Event(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mouse.Event(), 0), WAIT_TIMEOUT);  // auto-reset
    script_->dx = 3;
    ASSERT_EQ(mouse.Poll(state_), 1);  // the same state again
    EXPECT_EQ(WaitForSingleObject(mouse.Event(), 0), WAIT_TIMEOUT);
}

TEST_F(InputDeviceTest, CreationStopsAtTheFirstFailingCall) {
    // Without a DirectInput object creation stops before there is a device, so the holder stays
    // empty.
    Keyboard noInput;
    EXPECT_EQ(noInput.CreateKeyboard(nullptr, window_), 0);
    EXPECT_EQ(noInput.Device(), nullptr);
    // A null window is refused by the cooperative level; the holder keeps its device.
    Keyboard noWindow;
    EXPECT_EQ(noWindow.CreateKeyboard(dinput_, nullptr), 0);
    EXPECT_NE(noWindow.Device(), nullptr);
    EXPECT_EQ(noWindow.Owner(), dinput_);
    EXPECT_EQ(noWindow.Poll(state_), 0);
    Mouse mouse;
    // The mouse makes its event after the cooperative level and before Acquire. Failing here
    // leaves no event, while failing at Acquire, as in MotionBeforeAcquiringIsNotTheGames, leaves
    // one.
    EXPECT_EQ(mouse.CreateMouse(dinput_, nullptr), 0);
    EXPECT_EQ(mouse.Event(), nullptr);
    // Teardown as the battle does it.
    noWindow.Unacquire();
    // Unacquire also lets go of the device, so the Release that follows has to work on a holder
    // without one.
    EXPECT_EQ(noWindow.Device(), nullptr);
    noWindow.Release();
}

// A device whose reads answer a set code, with 'A' and the left button pressed when they succeed.
class ScriptedDevice final : public IDirectInputDevice8 {
  public:
    // The counts are fixed because the object is a member of ScriptedInput, which lives on the
    // stack; a release must not delete it.
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT SetDataFormat(const DIDATAFORMAT*) override { return DI_OK; }
    HRESULT SetCooperativeLevel(HWND, DWORD) override { return DI_OK; }
    HRESULT Acquire() override { return ++acquires, DI_OK; }
    HRESULT Unacquire() override { return DI_OK; }
    // The data is filled in even when a failure is returned. A holder that used the buffer after a
    // failed read would show the key or button as pressed, and the test would catch it.
    HRESULT GetDeviceState(DWORD size, void* data) override {
        auto* bytes = static_cast<uint8_t*>(data);
        // The size tells the formats apart: 256 bytes is the keyboard state, one byte per code. 20
        // bytes is the mouse state, three 4-byte axes and then eight buttons, so byte 12 is the
        // left button.
        if (size == 256) bytes[DIK_A] = 0x80;
        if (size == 20) bytes[12] = 0x80;
        return answer;
    }
    HRESULT SetEventNotification(HANDLE) override { return DI_OK; }
    HRESULT SetProperty(uintptr_t, const DIPROPHEADER*) override { return DI_OK; }
    HRESULT answer = DI_OK;
    int acquires = 0;
};

class ScriptedInput final : public IDirectInput8 {
  public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    // The requested kind is ignored: keyboard and mouse both get the one device, so a single
    // answer and a single counter serve both.
    HRESULT CreateDevice(const DeviceGuid&, IDirectInputDevice8** out, void*) override {
        *out = &device;
        return DI_OK;
    }
    ScriptedDevice device;
};

TEST(InputHolderTest, AFailedReadIsAFrameWithoutInput) {
    // Only a lost or not yet acquired device is asked for again. Other failures just give a frame
    // without input, since acquiring would not mend them.
    const struct {
        HRESULT answer;
        int result;
        int acquires;  // asked again
    } cases[] = {
        {DI_OK, 1, 0},
        {DIERR_INPUTLOST, 0, 1},
        {DIERR_NOTACQUIRED, 0, 1},
        {DIERR_INVALIDPARAM, 0, 0},
        {static_cast<HRESULT>(0x80004005u), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ScriptedInput dinput;
        InputState keys, buttons;
        keys.Init(256);
        buttons.Init(256);
        Keyboard keyboard;
        ASSERT_EQ(keyboard.CreateKeyboard(&dinput, reinterpret_cast<HWND>(1)), 1);
        // Creating the keyboard may call Acquire itself, so only calls after this point count as
        // asking again.
        const int acquiredAtCreation = dinput.device.acquires;
        dinput.device.answer = c.answer;
        EXPECT_EQ(keyboard.Poll(keys), c.result);
        EXPECT_EQ(keys.Events()[DIK_A].value, c.result ? 128 : 0);
        EXPECT_EQ(dinput.device.acquires - acquiredAtCreation, c.acquires);
        Mouse mouse;
        dinput.device.answer = DI_OK;
        ASSERT_EQ(mouse.CreateMouse(&dinput, reinterpret_cast<HWND>(1)), 1);
        dinput.device.answer = c.answer;
        EXPECT_EQ(mouse.Poll(buttons), c.result);
        EXPECT_EQ(buttons.Events()[6].value, c.result ? 128 : 0);
        keyboard.Release();
        mouse.Release();
    }
}

TEST_F(InputDeviceTest, DevicesCheckSizesAndStates) {
    IDirectInputDevice8* device = nullptr;
    EXPECT_EQ(dinput_->CreateDevice(DeviceGuid{7}, &device, nullptr), DIERR_DEVICENOTREG);
    ASSERT_EQ(dinput_->CreateDevice(GUID_SysKeyboard, &device, nullptr), DI_OK);
    uint8_t keys[256];
    // The device enforces an order: a data format of its own kind, then Acquire, then reads of
    // exactly that format's size. The keyboard therefore refuses the mouse format and later a
    // 20-byte read.
    EXPECT_EQ(device->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    EXPECT_EQ(device->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
    ASSERT_EQ(device->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(device->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(20, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(device->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(device->Unacquire(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    // A background device reads without the focus.
    script_->focus = false;
    // The level is changed while the device is not acquired. With it, Acquire and the read succeed
    // although the script has taken the focus away, which a foreground device would be refused.
    ASSERT_EQ(device->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(device->Acquire(), DI_OK);
    EXPECT_EQ(device->GetDeviceState(sizeof keys, keys), DI_OK);
    device->Release();
}

}  // namespace
}  // namespace kivo::game
