// The battle screen's input: window handlers only record the latest event of each kind in a
// pending slot; the battle task drains the slots once a frame, in a fixed order, and hands them
// to the world through its key table and mouse operations. A second event of a kind before the
// next drain replaces the first.
#pragma once

#include <cstdint>

#include "platform/win32/WinUser.h"

namespace kivo::game {

class SlgWorld;

// What the drain needs of the battle task around the world.
class BattleInputHost {
  public:
    virtual ~BattleInputHost() = default;
    // The cursor is shown and the menu (task 13) pushed over the battle.
    virtual void OpenMenu() = 0;
    // Battle sound `number` of the system group at the origin.
    virtual void PlayBattleSound(uint32_t number) = 0;
    // Key states at drain time.
    virtual bool AltDown() = 0;
    virtual bool ShiftDown() = 0;
};

class BattleInput {
  public:
    enum Slot {
        kKeyUp,
        kKeyDown,
        kLeftDown,
        kLeftUp,
        kWheel,
        kMove,
        kRightDown,
        kRightUp,
        kLeftDouble,
        kMiddleDown,
        kMiddleUp,
        kSlots
    };
    struct Event {
        uint32_t pending = 0;
        uint32_t code = 0;  // virtual key, or the key-state word of a mouse event
        LPARAM lParam = 0;
        int16_t delta = 0;
        POINT point{};
    };

    void OnKey(Slot slot, int vk, LPARAM lParam);
    void OnMouse(Slot slot, UINT keys, POINT point, int16_t delta = 0);
    void Clear();

    bool Pending(Slot slot) const { return slots_[slot].pending != 0; }
    // Any of key down, left up, right up and middle up is pending: what confirms the start of
    // the battle on the loading screen.
    bool StartPending() const;
    bool MiddleHeld() const { return middleHeld_ != 0; }

    // Drains every slot in order (key up first) and clears it. `running` is the battle phase of
    // the task; the world accepts input only then, with its stage active, the battle not ended
    // and its input unlocked. A released Return reaches the world in every case. A button's
    // release that came with its press stays pending for the next drain.
    void Drain(SlgWorld& world, BattleInputHost& host, bool running);

  private:
    void KeyDown(SlgWorld& world, BattleInputHost& host, int vk);
    void FunctionKey3(SlgWorld& world, BattleInputHost& host);
    void FunctionKey4(SlgWorld& world, BattleInputHost& host);

    Event slots_[kSlots];
    uint32_t middleHeld_ = 0;
};

}  // namespace kivo::game
