// A stored format block (WAVEFORMATEX and its extra bytes) seen as its header, for the ACM
// decoder and encoder of this folder.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/acm/MmReg.h"

namespace acm_format {

inline const WAVEFORMATEX& Wfx(const std::vector<uint8_t>& f) {
    return *reinterpret_cast<const WAVEFORMATEX*>(f.data());
}

}  // namespace acm_format
