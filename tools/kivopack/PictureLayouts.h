// The 2D library's picture files made from PNG pictures: texture pictures ('T32 ', '4444',
// '1555' and their long forms 'T8aB', 'T4aB', 'T1aB'), images ('TBM ', 'TBMB', 16 or 24 bits)
// and animations ('TAN ', 'TANB'). Every file is written word by word, little-endian; pictures
// are cut into pieces of at most PieceSize x PieceSize pixels, left to right, top to bottom.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kivopack/PngImage.h"

namespace kivopack {

struct PictureHeader {
    std::string tag;  // four characters
    uint32_t flags = 0;
    uint32_t priority = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t placement = 0;  // long forms only
    uint32_t pieceSize = 256;
    uint32_t bits = 24;  // images only: 16 or 24
};

// Throws std::runtime_error for an unknown tag or bit depth.
std::string MakeTexPicture(const RgbaImage& image, const PictureHeader& header);
std::string MakeTbmImage(const RgbaImage& image, const PictureHeader& header);

struct AnimationStep {
    uint32_t picture;
    int32_t durationMs;
};

struct AnimationHeader {
    std::string tag;  // 'TAN ' or 'TANB'
    uint32_t flags = 0;
    uint32_t initialSequence = 0;
    uint32_t priority = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    uint32_t placement = 0;
};

// pictures: complete texture-picture files; each sequence is a list of steps.
std::string MakeAnimation(const AnimationHeader& header, const std::vector<std::string>& pictures,
                          const std::vector<std::vector<AnimationStep>>& sequences);

}  // namespace kivopack
