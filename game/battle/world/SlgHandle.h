// How every battle object names another: a slot of the world's 4096-entry object table and the
// slot's serial when the handle was made. A handle resolves only while the slot's serial still
// matches, so a handle to a deleted object turns stale instead of dangling.
#pragma once

#include <cstdint>

namespace kivo::game {

constexpr uint32_t kSlotMask = 0xFFFu;       // index word: bits 0-11 name the slot
constexpr uint32_t kSerialMask = 0xFFFFFu;   // serial word: bits 0-19 are compared
constexpr uint32_t kObjectSlots = 4096;

struct SlgHandle {
    uint32_t index = 0;   // upper 20 bits carry no meaning
    uint32_t serial = 0;  // upper 12 bits carry no meaning; 0 is the empty handle

    // Serials of live slots start at 1, so a handle with serial bits 0 names nothing.
    [[nodiscard]] bool IsEmpty() const { return (serial & kSerialMask) == 0; }
    [[nodiscard]] uint32_t Slot() const { return index & kSlotMask; }
};

// Two handles name the same object when their slot bits and serial bits are equal.
[[nodiscard]] inline bool SameObject(const SlgHandle& a, const SlgHandle& b) {
    return ((a.index ^ b.index) & kSlotMask) == 0 && ((a.serial ^ b.serial) & kSerialMask) == 0;
}

}  // namespace kivo::game
