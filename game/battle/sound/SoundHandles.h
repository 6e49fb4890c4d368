// The battle sound manager's handle table and its frequency rule. Callers of the manager never
// hold sound-library handles: they get a 32-bit word, the slot index in the low 16 bits and a
// serial in the high 16 bits, that names a request only while the slot still carries that serial.
// Serials come from one process-wide counter shared by every table, which wraps from 65535 to 1 so
// that a serial (and thus a handle) is never 0. Single thread, like the battle.
#pragma once

#include <cstdint>
#include <vector>

namespace kivo::game {

struct SoundRequest;

constexpr uint32_t kSoundBadHandle = 0x80070006;  // what operations on an invalid handle return

class SoundHandleTable {
  public:
    // Sets the shared serial counter; the next allocation takes value + 1 (tests start runs
    // from a known serial with it).
    static void ResetSerialCounter(uint32_t value = 0);

    // A handle for the request: the last freed slot, or a new one, with the next serial.
    [[nodiscard]] uint32_t Allocate(SoundRequest* request);
    // The request of a valid handle, else null.
    [[nodiscard]] SoundRequest* Resolve(uint32_t handle) const;
    [[nodiscard]] bool IsValid(uint32_t handle) const;
    // Frees the slot of a valid handle (the handle and its copies turn invalid); else nothing.
    void Release(uint32_t handle);
    // Forgets every slot; the requests are the caller's.
    void Clear();
    // The requests of every valid handle, in slot order.
    [[nodiscard]] std::vector<SoundRequest*> LiveRequests() const;
    [[nodiscard]] uint32_t SlotCount() const { return static_cast<uint32_t>(slots_.size()); }

  private:
    std::vector<SoundRequest*> slots_;
    std::vector<uint32_t> serials_;  // 0 marks a free slot
    std::vector<uint32_t> free_;
};

// The frequency of a wave of `baseHz` played at `pitch`: base + trunc(base x pitch / 44100),
// at most 200000 Hz for a raised pitch and at least 100 Hz for a lowered one.
[[nodiscard]] uint32_t PitchedFrequency(uint32_t baseHz, int32_t pitch);

}  // namespace kivo::game
