// Helpers shared by the preview tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/dxpack/DIB.h"

namespace preview_test {

// A 24-bit picture's rows one after the other, without their padding.
inline std::vector<uint8_t> Rows(const TDIB& picture) {
    std::vector<uint8_t> out;
    const size_t row = static_cast<size_t>(picture.Width()) * 3;
    for (int32_t y = 0; y < picture.Height(); ++y)
        out.insert(out.end(), picture.ScanLine(y), picture.ScanLine(y) + row);
    return out;
}

}  // namespace preview_test
