// The bitmaps built into the program: 126, the screenshot logo's colours (99 x 17, 24 bits) and
// 127, its opacity (99 x 17, 8-bit indices whose palette's red component is the opacity). Each is
// a BMP file image; size 0 when the build had no pictures to build them from.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kivo::game {

struct BitmapResource {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

BitmapResource FindBitmapResource(int id);

}  // namespace kivo::game
