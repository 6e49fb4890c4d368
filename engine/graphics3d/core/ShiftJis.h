// Shift-JIS text as the library's paths and names are stored.
#pragma once

namespace Farhollow {

// True for a byte that starts a two-byte character.
inline bool IsShiftJisLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

}  // namespace Farhollow
