// The vertex formats of the world's per-frame draw lists. Their layouts are the device's fixed
// vertex formats, drawn straight from memory with DrawPrimitiveUP.
#pragma once

#include <cstdint>

namespace kivo::game {

// Transformed and lit (FVF 0x44: XYZRHW | DIFFUSE), 20 bytes: screen strips, lines, blinks.
struct ScreenVertex {
    float x = 0, y = 0, z = 0, rhw = 0;
    uint32_t colour = 0;  // ARGB
};
// World-space lines (FVF 0x42: XYZ | DIFFUSE), 16 bytes.
struct LineVertex {
    float x = 0, y = 0, z = 0;
    uint32_t colour = 0;
};
// Textured world-space strips (FVF 0x142: XYZ | DIFFUSE | TEX1), 24 bytes.
struct TexturedVertex {
    float x = 0, y = 0, z = 0;
    uint32_t colour = 0;
    float u = 0, v = 0;
};

static_assert(sizeof(ScreenVertex) == 20 && sizeof(LineVertex) == 16 &&
              sizeof(TexturedVertex) == 24);

constexpr uint32_t kScreenFvf = 0x44;
constexpr uint32_t kLineFvf = 0x42;
constexpr uint32_t kTexturedFvf = 0x142;
// A textured strip buffer holds 0x30000 bytes.
constexpr uint32_t kStripVertices = 0x30000 / sizeof(TexturedVertex);

}  // namespace kivo::game
