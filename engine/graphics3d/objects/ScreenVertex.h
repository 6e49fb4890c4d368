// The pre-transformed coloured vertex that the flare's shine and the debris lines are drawn
// with, and the rule that turns float colour channels into its bytes.
#pragma once

#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

// XYZRHW | DIFFUSE (vertex format 0x44), 20 bytes: pixel x, y, depth, rhw, colour.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;  // A, R, G, B from the high byte down
};
static_assert(sizeof(ScreenVertex) == 20, "drawn from memory with a 20-byte stride");

// A float colour channel as a byte: 255 from 1 up, 0 from 0 down, else c * 255 + 0.5 truncated.
TESSARINE_API uint32_t ColorByte(float c);

}  // namespace Farhollow
