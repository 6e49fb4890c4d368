/*
 * Maps 32-bit handles to request pointers through parallel slot and serial arrays and a stack of
 * freed slots, and works out pitched frequencies. Allocate stamps a slot with a fresh serial;
 * Resolve and Release compare that stamp through IsValid. Release wipes it, so old copies of a
 * handle do not match the slot's next user. The table never deletes a request.
 */
#include "game/battle/sound/SoundHandles.h"

#include <cstddef>

namespace kivo::game {
namespace {

uint32_t g_serialCounter = 0;

uint32_t NextSerial() {
    g_serialCounter = g_serialCounter >= 65535 ? 1 : g_serialCounter + 1;
    return g_serialCounter;
}

}  // namespace

void SoundHandleTable::ResetSerialCounter(uint32_t value) { g_serialCounter = value; }

uint32_t SoundHandleTable::Allocate(SoundRequest* request) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        slots_[index] = request;
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.push_back(request);
        serials_.push_back(0);
    }
    const uint32_t serial = NextSerial();
    serials_[index] = serial;
    // Slot 2 with serial 5 gives 0x00050002.
    return (index & 0xFFFF) | (serial << 16);
}

bool SoundHandleTable::IsValid(uint32_t handle) const {
    const uint32_t index = handle & 0xFFFF;
    return handle != 0 && index < serials_.size() && serials_[index] == handle >> 16;
}

SoundRequest* SoundHandleTable::Resolve(uint32_t handle) const {
    return IsValid(handle) ? slots_[handle & 0xFFFF] : nullptr;
}

void SoundHandleTable::Release(uint32_t handle) {
    if (!IsValid(handle)) return;
    const uint32_t index = handle & 0xFFFF;
    serials_[index] = 0;
    slots_[index] = nullptr;
    free_.push_back(index);
}

// The shared serial counter is left running: restarting it here would let handles from before the
// clear match new requests in the same slots.
void SoundHandleTable::Clear() {
    slots_.clear();
    serials_.clear();
    free_.clear();
}

std::vector<SoundRequest*> SoundHandleTable::LiveRequests() const {
    std::vector<SoundRequest*> live;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (serials_[i] != 0) live.push_back(slots_[i]);
    }
    return live;
}

uint32_t PitchedFrequency(uint32_t baseHz, int32_t pitch) {
    // The pitch counts in 1/44100 of the base frequency; exact integer division truncates toward
    // zero, so a pitch of 44100 doubles the frequency exactly.
    const int64_t f = static_cast<int64_t>(baseHz) + static_cast<int64_t>(baseHz) * pitch / 44100;
    // Only the limit on the side of the change applies. Pitch -88200 on 22050 Hz gives -22050,
    // which must be raised to 100 before the cast to unsigned.
    if (pitch >= 0) return f > 200000 ? 200000u : static_cast<uint32_t>(f);
    return f < 100 ? 100u : static_cast<uint32_t>(f);
}

}  // namespace kivo::game
