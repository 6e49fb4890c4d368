// Adv_Rat: animated pictures (button-set animations of the 2D library) in numbered slots of the
// adventure screen. An animation has an opening part up to its wait position and a closing part
// from there to its end: Show plays the opening part and holds at the wait position; Clear plays
// the closing part and removes the animation. Either part can hold the script until it has
// played (blocking); a click (Finish) jumps to the end of the running part and the next update
// completes it.
//
// One shared state holds a record per slot in use. Every operation binds the handle to its slot
// (releasing an animation the handle owned in another slot) and makes it the slot's owner; a
// handle that lost its slot does nothing and reports itself finished. Animation n is the file
// under index n of section "RAT" of the scene's ADV table, in the folder named by "PATH" of
// section "ADV"; without that key the first handle throws std::runtime_error (the scene cannot
// run). Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/base/table/IdxRead.h"
#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

class IRat;

namespace kivo::game {

class Adv_Rat : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0xA1E14410;
    // Slot flags: the phase (bits 16-23), the blocking (bits 0-2) and the jump mark.
    static constexpr uint32_t kToWait = 0x10000, kHolding = 0x20000, kToEnd = 0x40000;
    static constexpr uint32_t kNoBlock = 0x1, kBlockOpening = 0x2, kBlockClosing = 0x4;
    static constexpr uint32_t kJumped = 0x1000000;

    // Throws std::runtime_error when the ADV table lacks "PATH" in section "ADV".
    explicit Adv_Rat(AdvScene* scene);
    // The owner releases its animation and the slot's record.
    ~Adv_Rat() override;

    // Opens an animation that instant mode only recorded (without blocking).
    void Sync() override;
    bool IsBusy() override;
    bool IsFinished() override { return !IsBoundOwner(); }
    void Update(uint32_t elapsedMs) override;
    bool AcceptsClick() override { return true; }
    // Jumps to the end of the running part; the next update completes it.
    void Finish() override;
    void Show(bool show, bool instant) override;
    // Bound owner with an animation: type id, slot, index, flags, animation position (u32 each).
    void Save(StreamWriter& w) override;
    // Opens the saved animation again at its saved position with its saved flags.
    void Load(StreamReader& r) override;

    // Starts animation index in slot (playing the opening part; block holds the script until it
    // reaches the wait position). False when the slot already has an animation, for index 0 and
    // for an index without a file name. In instant mode only the number is recorded.
    bool Show(uint32_t slot, uint32_t index, bool block);
    // Plays the closing part of the slot's animation from the wait position on and removes it at
    // its end. False unless the slot's animation is opening or holding.
    bool Clear(uint32_t slot, bool block);
    // Changes whether the running part holds the script; what was set, 0 when no part runs.
    uint8_t SetBlocking(uint32_t slot, bool block);

    struct RatSlot {
        Adv_Rat* owner = nullptr;
        IRat* rat = nullptr;
        uint32_t index = 0;
        uint32_t flags = 0;
    };
    struct State {
        const void* owner = nullptr;  // unused: slots have their own owners
        bool ready = false;
        CIdxRead table;
        std::string folder;
        std::map<uint32_t, RatSlot> slots;
    };
    // The record of slot, or null (for tests).
    static const RatSlot* FindSlot(uint32_t slot);

  private:
    RatSlot* Record() const;
    bool IsBoundOwner() const;
    RatSlot& Bind(uint32_t slot);
    // Releases the record's animation and removes the record.
    void Empty(uint32_t slot);

    AdvShared<State> state_;
    uint32_t slot_ = 0;
    bool bound_ = false;
};

}  // namespace kivo::game
