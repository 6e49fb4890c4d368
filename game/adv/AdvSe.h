// Adv_Se: the scenario's sound effects in numbered slots. A slot plays one effect at a time, once
// or looping, at one of six volume levels. Effects marked keep are saved with the scene and
// resumed after the menu's sound-effect mute is switched off; effects marked stop-on-finish end
// at the next advance. The element never holds the script.
//
// One shared state holds a record per slot in use. A handle is bound to one slot by Play or
// SetFlag and owns the slot's record while it is the last handle bound to it; a handle that lost
// its slot reports itself finished. Destroying the owning handle stops its effect. Effect n is
// the file under index n of section "ADV_SE" of the scene's sound table, in the folder named by
// "SE" of section "BASE" of the base table. Window thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "game/adv/AdvElement.h"
#include "game/adv/AdvShared.h"

namespace kivo::game {

class Adv_Se : public AdvElement {
  public:
    static constexpr uint32_t kTypeId = 0x323CE0D6;
    // SetFlag values.
    static constexpr uint32_t kKeepOn = 1, kKeepOff = 2, kStopOnFinishOn = 4, kStopOnFinishOff = 8;

    explicit Adv_Se(AdvScene* scene);
    ~Adv_Se() override;

    void Sync() override {}
    bool IsBusy() override { return false; }
    bool IsFinished() override { return !IsBoundOwner(); }
    bool CanInterrupt() override { return true; }
    void Update(uint32_t) override {}
    bool AcceptsClick() override { return true; }
    // Stops the effect of a bound owner that is marked stop-on-finish.
    void Finish() override;
    // A bound owner with keep set writes: type id, slot (u32), index (u16), level, loop,
    // stopOnFinish (u8 each).
    void Save(StreamWriter& w) override;
    // Reads the record, plays the effect again and marks it keep.
    void Load(StreamReader& r) override;

    // Replaces the slot's effect with effect index at level 0-5 (higher levels clamp to 5), once
    // or looping; the handle owns the slot afterwards. True also while muted (the record is made
    // without sound); false when the index names no file (the record stays, without sound).
    bool Play(uint32_t slot, uint32_t index, uint8_t level, uint8_t loop);
    // Binds the handle to slot (making the record when new) and changes one mark: kKeepOn/Off,
    // kStopOnFinishOn/Off; other values change nothing.
    void SetFlag(uint32_t slot, uint32_t flag);
    // Stops the slot's effect and removes its record; the handle is unbound afterwards.
    void Stop(uint32_t slot);

    // Plays every kept effect again through its owner (the mute was switched off).
    static void ResumeAll();
    // Closes every effect's wave; the records stay (the mute was switched on).
    static void SilenceAll();

    // The attenuation for a level: 10001, 1880, 940, 0, -940, -1880 added to the SeVolume
    // setting, clamped to 0..10001 (hundredths of a decibel below full; 10000 and more silent).
    static int32_t VolumeFor(uint32_t level, uint32_t setting);

    struct SeSlot {
        Adv_Se* owner = nullptr;
        void* wave = nullptr;
        uint16_t index = 0;
        uint8_t level = 0;
        uint8_t loop = 0;
        uint8_t keep = 0;
        uint8_t stopOnFinish = 0;
    };
    struct State {
        const void* owner = nullptr;  // unused: slots have their own owners
        bool ready = false;
        std::string folder;
        std::map<uint32_t, SeSlot> slots;
    };
    // The record of slot, or null (for tests and the scene's menu handling).
    static const SeSlot* FindSlot(uint32_t slot);

  private:
    SeSlot* Record() const;
    bool IsBoundOwner() const;
    SeSlot& Bind(uint32_t slot);
    void CloseWave(SeSlot& record);

    AdvShared<State> state_;
    uint32_t slot_ = 0;
    bool bound_ = false;
};

}  // namespace kivo::game
