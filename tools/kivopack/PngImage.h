// PNG pictures read into 8-bit RGBA pixels (libpng's simplified interface).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kivopack {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;  // R, G, B, A per pixel, rows top first

    const uint8_t* At(uint32_t x, uint32_t y) const { return &pixels[(size_t{y} * width + x) * 4]; }
};

// Throws std::runtime_error naming the file when it cannot be read as a PNG.
RgbaImage ReadPng(const std::string& path);

}  // namespace kivopack
