// DDS files: "DDS ", a 124-byte header with its 32-byte pixel format, then every level of every
// face, rows packed (4 x 4 blocks for DXT).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/d3d9/D3DXImageLocal.h"

namespace kivo::d3d {
namespace {

// Bits of the flags word at h + 4. Reading looks only at kMipCount; the others are just written.
constexpr uint32_t kCaps = 0x1, kHeight = 0x2, kWidth = 0x4, kPitch = 0x8, kPixelFormat = 0x1000,
                   kMipCount = 0x20000, kLinearSize = 0x80000;
constexpr uint32_t kAlphaPixels = 0x1, kFourCc = 0x4, kRgb = 0x40;
constexpr uint32_t kCapsComplex = 0x8, kCapsTexture = 0x1000, kCapsMipMap = 0x400000;
// Bits of the word at h + 108; kAllFaces is six bits, one for each cube face.
constexpr uint32_t kCubeMap = 0x200, kAllFaces = 0xFC00, kVolume = 0x200000;

// One row serves both ways: DecodeDds goes from masks to format, EncodeDds from format to masks.
struct Masks {
    D3DFORMAT format;
    uint32_t bits, red, green, blue, alpha;
};
// The same formats as PackedOf knows. Pairs such as A8R8G8B8 and X8R8G8B8 differ only in the alpha
// mask.
constexpr Masks kMasks[] = {
    {D3DFMT_A8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
    {D3DFMT_X8R8G8B8, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R8G8B8, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {D3DFMT_R5G6B5, 16, 0xF800, 0x7E0, 0x1F, 0},
    {D3DFMT_A1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {D3DFMT_X1R5G5B5, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {D3DFMT_A4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {D3DFMT_X4R4G4B4, 16, 0xF00, 0xF0, 0xF, 0},
};

// Lowest byte first, the inverse of Get32.
void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

bool DecodeDds(const uint8_t* data, size_t size, DecodedImage* image) {
    // 128 is the 4-byte signature plus the 124-byte header, so the reads at fixed offsets below
    // stay inside the data.
    if (!data || size < 128 || std::memcmp(data, "DDS ", 4) != 0) return false;
    const uint8_t* h = data + 4;
    const uint8_t* pf = h + 72;
    if (Get32(h) != 124 || Get32(pf) != 32) return false;
    const uint32_t flags = Get32(h + 4), height = Get32(h + 8), width = Get32(h + 12);
    const uint32_t pfFlags = Get32(pf + 4), caps2 = Get32(h + 108);
    if (!PlausibleSize(width, height) || (caps2 & kVolume)) return false;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (pfFlags & kFourCc) {
        const uint32_t fourCc = Get32(pf + 8);
        // Any other code leaves the format unknown, which is refused below.
        if (fourCc == D3DFMT_DXT1 || fourCc == D3DFMT_DXT3 || fourCc == D3DFMT_DXT5)
            format = static_cast<D3DFORMAT>(fourCc);
    } else if (pfFlags & kRgb) {
        // The alpha mask counts only if the flag announces it; without the flag, a 32-bit file
        // matches X8R8G8B8 whatever that field holds.
        const uint32_t alpha = (pfFlags & kAlphaPixels) ? Get32(pf + 28) : 0;
        for (const Masks& m : kMasks)
            if (Get32(pf + 12) == m.bits && Get32(pf + 16) == m.red && Get32(pf + 20) == m.green &&
                Get32(pf + 24) == m.blue && alpha == m.alpha)
                format = m.format;
    }
    if (format == D3DFMT_UNKNOWN) return false;
    uint32_t faces = 1;
    if (caps2 & kCubeMap) {
        // Only whole cubes: every face present, square.
        if ((caps2 & kAllFaces) != kAllFaces || width != height) return false;
        faces = 6;
    }
    uint32_t levels = 1;
    // A count without its flag, or a count of 0, means just the top level.
    if ((flags & kMipCount) && Get32(h + 24) != 0) {
        levels = Get32(h + 24);
        if (levels > FullChainLevels(width, height)) return false;
    }
    // Every byte the header claims must be there before anything is allocated.
    uint64_t needed = 0;
    // Adds up one face, halving each side down to 1: at 4 bytes a pixel, 4 x 2 needs 32 + 8 + 4 =
    // 44 bytes. The 64-bit sum keeps the total from wrapping.
    for (uint32_t l = 0, w = width, hh = height; l < levels; ++l) {
        needed += uint64_t(D3DFormatRowBytes(format, w)) * D3DFormatRowCount(format, hh);
        w = std::max(w / 2, 1u);
        hh = std::max(hh / 2, 1u);
    }
    // All faces have the same sizes, so one sum serves for each. Extra bytes at the end are
    // accepted, and the subtraction can't wrap since size is at least 128.
    if (needed * faces > size - 128) return false;

    DecodedImage result;
    result.width = width;
    result.height = height;
    result.faces = faces;
    result.levels = levels;
    result.format = format;
    result.fileFormat = D3DXIFF_DDS;
    const uint8_t* at = data + 128;
    // Faces outside, levels inside: the order of the file and also the order DecodedImage::At
    // expects.
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0, w = width, hh = height; l < levels; ++l) {
            PixelLevel level = MakeLevel(format, w, hh);
            const UINT rowBytes = D3DFormatRowBytes(format, w);
            // Copied row by row because file rows are packed while those of MakeLevel are padded;
            // at runs on across levels and faces.
            for (UINT row = 0; row < D3DFormatRowCount(format, hh); ++row, at += rowBytes)
                std::memcpy(level.bytes.data() + size_t(row) * level.pitch, at, rowBytes);
            result.images.push_back(std::move(level));
            w = std::max(w / 2, 1u);
            hh = std::max(hh / 2, 1u);
        }
    *image = std::move(result);
    return true;
}

bool EncodeDds(const DecodedImage& image, std::vector<uint8_t>* file) {
    const bool compressed = D3DFormatIsCompressed(image.format);
    const Masks* masks = nullptr;
    for (const Masks& m : kMasks)
        if (m.format == image.format) masks = &m;
    // From here on masks is null only for compressed formats, which don't use it.
    if (!compressed && !masks) return false;
    // Zero levels need their own test, as an empty image list would match a product of 0.
    if (image.images.size() != size_t(image.faces) * image.levels || image.levels == 0)
        return false;

    // Header fields not set below stay 0. The pointers out, h and pf point into this vector, so
    // the header must be finished before the inserts at the end, which may move its storage.
    file->assign(128, 0);
    uint8_t* out = file->data();
    std::memcpy(out, "DDS ", 4);
    uint8_t* h = out + 4;
    const UINT top = D3DFormatRowBytes(image.format, image.width);
    Put32(h + 0, 124);
    Put32(h + 4, kCaps | kHeight | kWidth | kPixelFormat | (compressed ? kLinearSize : kPitch) |
                     (image.levels > 1 ? kMipCount : 0));
    Put32(h + 8, image.height);
    Put32(h + 12, image.width);
    // Compressed files state the size of the whole top level, others the bytes of one packed row.
    Put32(h + 16, compressed ? top * D3DFormatRowCount(image.format, image.height) : top);
    Put32(h + 24, image.levels);
    uint8_t* pf = h + 72;
    Put32(pf + 0, 32);
    if (compressed) {
        Put32(pf + 4, kFourCc);
        // The D3DFMT_DXT values are themselves the four-character codes, so the format is written
        // as it is.
        Put32(pf + 8, image.format);
    } else {
        Put32(pf + 4, kRgb | (masks->alpha ? kAlphaPixels : 0));
        Put32(pf + 12, masks->bits);
        Put32(pf + 16, masks->red);
        Put32(pf + 20, masks->green);
        Put32(pf + 24, masks->blue);
        Put32(pf + 28, masks->alpha);
    }
    const bool cube = image.faces == 6;
    // Both a mip chain and a cube count as complex, but only a chain sets the mipmap bit.
    Put32(h + 104, kCapsTexture | (image.levels > 1 || cube ? kCapsComplex : 0) |
                       (image.levels > 1 ? kCapsMipMap : 0));
    Put32(h + 108, cube ? kCubeMap | kAllFaces : 0);
    for (uint32_t f = 0; f < image.faces; ++f)
        for (uint32_t l = 0; l < image.levels; ++l) {
            const PixelLevel& level = image.At(f, l);
            // Taken from the format rather than the pitch, so the padding in memory doesn't reach
            // the file.
            const UINT rowBytes = D3DFormatRowBytes(image.format, level.width);
            for (UINT row = 0; row < D3DFormatRowCount(image.format, level.height); ++row) {
                const uint8_t* from = level.bytes.data() + size_t(row) * level.pitch;
                file->insert(file->end(), from, from + rowBytes);
            }
        }
    return true;
}

bool WriteFileAtomically(const char* path, const std::vector<uint8_t>& bytes) {
    if (!path) return false;
    // Next to the target, so the rename stays within one directory. Two writers of the same path
    // would share this name.
    const std::string temporary = std::string(path) + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes what is still buffered, so a full disk may show up only here; it has to come
    // before the rename.
    if (std::fclose(file) != 0) ok = false;
    if (ok && std::rename(temporary.c_str(), path) != 0) ok = false;
    // After a failure the partial file is removed; path itself is touched only by the rename.
    if (!ok) std::remove(temporary.c_str());
    return ok;
}

}  // namespace kivo::d3d
