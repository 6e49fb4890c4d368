// Little-endian field access for the RIFF/AVI readers of this folder.
#pragma once

#include <cstdint>

namespace avi_bytes {

inline uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace avi_bytes
