// Shift-JIS text as the library's texts and file names are stored.
#pragma once

#include <cstdint>

namespace PlaniscaImpl {

// True for a byte that starts a two-byte character.
inline bool IsLeadByte(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

}  // namespace PlaniscaImpl
