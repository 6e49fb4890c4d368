// Image files in memory for the D3DX texture loaders: each reader checks what the file claims
// against its bytes and gives pixels in a D3DFORMAT layout; converters move pixels between the
// layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9/D3DLocal.h"
#include "platform/d3d9/d3dx9.h"

namespace kivo::d3d {

// Largest side and area a file may claim; larger claims are refused before anything is
// allocated (a few header bytes must not cost gigabytes).
constexpr uint32_t kMaxImageSide = 8192;
constexpr uint64_t kMaxImagePixels = uint64_t(1) << 24;  // 64 MB of 32-bit pixels
// A little-endian 32-bit word of a file header.
inline uint32_t Get32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

inline bool PlausibleSize(uint64_t width, uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// Faces (1 or 6) x levels of pixels, rows top first, in one format.
struct DecodedImage {
    uint32_t width = 0, height = 0;
    uint32_t faces = 1, levels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DXIMAGE_FILEFORMAT fileFormat = D3DXIFF_BMP;
    std::vector<PixelLevel> images;  // face-major: faces x levels
    PixelLevel& At(uint32_t face, uint32_t level) { return images[face * levels + level]; }
    const PixelLevel& At(uint32_t face, uint32_t level) const {
        return images[face * levels + level];
    }
};

// A level of w x h in the format, zeroed, with rows padded to 4 bytes.
PixelLevel MakeLevel(D3DFORMAT format, uint32_t width, uint32_t height);

// Readers: true with the image, false (image untouched) for a file they refuse. Each reads only
// what the file's own sizes allow and never more than size bytes.
bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodeTga(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodePng(const uint8_t* data, size_t size, DecodedImage* image);
bool DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* image);
// Any of the above, chosen by the file's signature (TGA, which has none, last).
bool DecodeImageFile(const uint8_t* data, size_t size, DecodedImage* image);

// The bytes of a DDS file holding the image (2D or cube, all its levels), in its format.
bool EncodeDds(const DecodedImage& image, std::vector<uint8_t>* file);
// Writes bytes under a temporary name, then renames: a cut write never leaves a whole-looking
// file.
bool WriteFileAtomically(const char* path, const std::vector<uint8_t>& bytes);

// Pixels of a level in any supported format as B, G, R, A bytes, w x h, rows packed.
bool ToBgra(D3DFORMAT format, const PixelLevel& level, std::vector<uint8_t>* bgra);
// The other way; compressed formats are encoded block by block.
bool FromBgra(D3DFORMAT format, const std::vector<uint8_t>& bgra, PixelLevel* level);
// Formats the converters know.
bool IsConvertibleFormat(D3DFORMAT format);

// One 4 x 4 block of DXT1/3/5 to 16 B, G, R, A pixels.
void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint8_t bgra[64]);

}  // namespace kivo::d3d
