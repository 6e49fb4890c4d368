// Pixel layouts to and from B, G, R, A bytes, and the S3TC blocks (decoded here, encoded by
// stb_dxt).
#include <stb/stb_dxt.h>

#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3DXImageLocal.h"

namespace kivo::d3d {
namespace {

// n-bit channel to 8 bits by repeating its bits (what display hardware does), and back with
// rounding.
uint8_t Expand(uint32_t v, int bits) {
    // A single bit is already black or full: the loop below would give the same 0 or 255.
    if (bits == 1) return v ? 255 : 0;
    uint32_t out = 0;
    // Copies are appended until 8 bits or more are filled, then the surplus low bits are dropped:
    // 5-bit 16 gives 1000010000 (528), shifted by 2 to 132. The width must be at least 1, or the
    // loop would not end, and v must fit in it.
    for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
    return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
}
// Adding 127 rounds to the nearest step and undoes Expand: 132 at 5 bits is (4092 + 127) / 255 =
// 16. At 1 bit, 127 gives 0 and 128 gives 1.
uint32_t Reduce(uint8_t v, int bits) { return (v * ((1u << bits) - 1) + 127) / 255; }

// A pixel seen as one little-endian integer of the given bytes; ToBgra and FromBgra both work from
// this, so a new layout needs only a case in PackedOf.
struct Packed {
    int bytes;
    int shift[4];  // B, G, R, A; -1: absent (alpha reads 255)
    // 0 for an absent channel; the sign of shift is tested first, so Expand and Reduce don't get
    // that width.
    int bits[4];
};

// Fills *p only when it returns true; compressed formats have no such layout and give false.
bool PackedOf(D3DFORMAT format, Packed* p) {
    switch (format) {
        case D3DFMT_A8R8G8B8:
            *p = {4, {0, 8, 16, 24}, {8, 8, 8, 8}};
            return true;
        case D3DFMT_X8R8G8B8:
            *p = {4, {0, 8, 16, -1}, {8, 8, 8, 0}};
            return true;
        case D3DFMT_R8G8B8:
            *p = {3, {0, 8, 16, -1}, {8, 8, 8, 0}};
            return true;
        case D3DFMT_R5G6B5:
            *p = {2, {0, 5, 11, -1}, {5, 6, 5, 0}};
            return true;
        case D3DFMT_X1R5G5B5:
            *p = {2, {0, 5, 10, -1}, {5, 5, 5, 0}};
            return true;
        case D3DFMT_A1R5G5B5:
            *p = {2, {0, 5, 10, 15}, {5, 5, 5, 1}};
            return true;
        case D3DFMT_A4R4G4B4:
            *p = {2, {0, 4, 8, 12}, {4, 4, 4, 4}};
            return true;
        case D3DFMT_X4R4G4B4:
            *p = {2, {0, 4, 8, -1}, {4, 4, 4, 0}};
            return true;
        default:
            return false;
    }
}

// Writes three bytes only, leaving the alpha of a palette entry to the caller.
void Rgb565(uint16_t c, uint8_t out[3]) {  // B, G, R
    out[0] = Expand(c & 0x1F, 5);
    out[1] = Expand((c >> 5) & 0x3F, 6);
    out[2] = Expand(c >> 11, 5);
}

}  // namespace

PixelLevel MakeLevel(D3DFORMAT format, uint32_t width, uint32_t height) {
    PixelLevel level;
    level.width = width;
    level.height = height;
    // Rounds the row up to a multiple of 4, so 9 bytes become 12. Readers of a level must step by
    // pitch, not by the bytes a row uses.
    level.pitch = (D3DFormatRowBytes(format, width) + 3) & ~3u;
    level.bytes.assign(size_t(level.pitch) * D3DFormatRowCount(format, height), 0);
    return level;
}

bool IsConvertibleFormat(D3DFORMAT format) {
    Packed p{};
    return PackedOf(format, &p) || D3DFormatIsCompressed(format);
}

void DecodeDxtBlock(D3DFORMAT format, const uint8_t* block, uint8_t bgra[64]) {
    // DXT3 and DXT5 blocks hold 8 bytes of alpha before the colours; a DXT1 block is the colour
    // half alone.
    const uint8_t* colour = format == D3DFMT_DXT1 ? block : block + 8;
    const uint16_t c0 = static_cast<uint16_t>(colour[0] | colour[1] << 8);
    const uint16_t c1 = static_cast<uint16_t>(colour[2] | colour[3] << 8);
    uint8_t palette[4][4];
    Rgb565(c0, palette[0]);
    Rgb565(c1, palette[1]);
    // Opaque unless a later step says otherwise: index 3 of a three-colour DXT1 block, or the
    // separate alpha of DXT3 and DXT5.
    palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 255;
    // In DXT1 the order of the raw 16-bit endpoints selects the mode, so they are compared before
    // expansion; equal endpoints mean three colours.
    const bool fourColours = format != D3DFMT_DXT1 || c0 > c1;
    for (int c = 0; c < 3; ++c) {
        if (fourColours) {
            // Points a third of the way from each end, truncated: 255 and 0 give 170 and 85.
            palette[2][c] = static_cast<uint8_t>((2 * palette[0][c] + palette[1][c]) / 3);
            palette[3][c] = static_cast<uint8_t>((palette[0][c] + 2 * palette[1][c]) / 3);
        } else {
            palette[2][c] = static_cast<uint8_t>((palette[0][c] + palette[1][c]) / 2);
            palette[3][c] = 0;
        }
    }
    // The fourth entry of the three-colour mode is transparent black.
    if (!fourColours) palette[3][3] = 0;
    const uint32_t indices = uint32_t(colour[4]) | uint32_t(colour[5]) << 8 |
                             uint32_t(colour[6]) << 16 | uint32_t(colour[7]) << 24;
    // Two bits per pixel, lowest first, row by row from the top left, so pixel 5 uses bits 10 and
    // 11.
    for (int i = 0; i < 16; ++i) std::memcpy(bgra + 4 * i, palette[(indices >> (2 * i)) & 3], 4);
    if (format == D3DFMT_DXT3) {
        // Four bits per pixel, low half of each byte first: pixel 5 is the high half of block[2].
        // This replaces the alpha copied from the palette.
        for (int i = 0; i < 16; ++i)
            bgra[4 * i + 3] = Expand((block[i / 2] >> (4 * (i & 1))) & 0xF, 4);
    } else if (format == D3DFMT_DXT5) {
        const uint32_t a0 = block[0], a1 = block[1];
        uint8_t alpha[8] = {static_cast<uint8_t>(a0), static_cast<uint8_t>(a1)};
        // Entries 0 and 1 are the endpoints. With a0 > a1 six steps lie between them (255 and 0
        // give 218 first); otherwise four do (0 and 255 give 51 first), and entries 6 and 7 are
        // left for the step below.
        for (uint32_t i = 1; i < 7; ++i) {
            if (a0 > a1)
                alpha[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1) / 7);
            else if (i < 5)
                alpha[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1) / 5);
        }
        if (a0 <= a1) {
            alpha[6] = 0;
            alpha[7] = 255;
        }
        // The 16 three-bit indices are gathered into one word because some straddle bytes: pixel 5
        // takes bits 15 to 17.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i) bits |= uint64_t(block[2 + i]) << (8 * i);
        for (int i = 0; i < 16; ++i) bgra[4 * i + 3] = alpha[(bits >> (3 * i)) & 7];
    }
}

// The output is resized and zeroed before the format is looked at, so a false return leaves zeros
// there, not the earlier content.
bool ToBgra(D3DFORMAT format, const PixelLevel& level, std::vector<uint8_t>* bgra) {
    const uint32_t w = level.width, h = level.height;
    bgra->assign(size_t(w) * h * 4, 0);
    if (D3DFormatIsCompressed(format)) {
        // A row four pixels wide is one block, so its byte count is the step between blocks.
        const UINT blockBytes = D3DFormatRowBytes(format, 4);
        uint8_t block[64];
        for (uint32_t by = 0; by < (h + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
                DecodeDxtBlock(
                    format, level.bytes.data() + size_t(by) * level.pitch + bx * blockBytes, block);
                // Sizes that aren't multiples of 4 still store whole blocks; the surplus is
                // decoded but not copied. At width 5 the second block gives only its first column.
                for (uint32_t y = 0; y < 4 && by * 4 + y < h; ++y)
                    for (uint32_t x = 0; x < 4 && bx * 4 + x < w; ++x)
                        std::memcpy(bgra->data() + (size_t(by * 4 + y) * w + bx * 4 + x) * 4,
                                    block + (y * 4 + x) * 4, 4);
            }
        return true;
    }
    Packed p{};
    if (!PackedOf(format, &p)) return false;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* in = level.bytes.data() + size_t(y) * level.pitch + size_t(x) * p.bytes;
            uint32_t v = 0;
            // Built byte by byte, so the host's byte order doesn't matter and a 3-byte pixel reads
            // nothing beyond itself.
            for (int i = 0; i < p.bytes; ++i) v |= uint32_t(in[i]) << (8 * i);
            uint8_t* out = bgra->data() + (size_t(y) * w + x) * 4;
            for (int c = 0; c < 4; ++c)
                out[c] = p.shift[c] < 0
                             ? 255
                             : Expand((v >> p.shift[c]) & ((1u << p.bits[c]) - 1), p.bits[c]);
        }
    return true;
}

// The level must come with its size, pitch and bytes already set, as MakeLevel does; only the
// bytes are written here.
bool FromBgra(D3DFORMAT format, const std::vector<uint8_t>& bgra, PixelLevel* level) {
    const uint32_t w = level->width, h = level->height;
    if (bgra.size() < size_t(w) * h * 4) return false;
    if (D3DFormatIsCompressed(format)) {
        const UINT blockBytes = D3DFormatRowBytes(format, 4);
        uint8_t rgba[64];
        for (uint32_t by = 0; by < (h + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (w + 3) / 4; ++bx) {
                // Pixels past the edge repeat the last row and column.
                for (uint32_t y = 0; y < 4; ++y)
                    for (uint32_t x = 0; x < 4; ++x) {
                        // With a zero width or height the block loops don't run, so w - 1 and h -
                        // 1 can't wrap.
                        const uint32_t sx = std::min(bx * 4 + x, w - 1),
                                       sy = std::min(by * 4 + y, h - 1);
                        const uint8_t* in = bgra.data() + (size_t(sy) * w + sx) * 4;
                        uint8_t* out = rgba + (y * 4 + x) * 4;
                        // stb_dxt takes R, G, B, A, so red and blue change places.
                        out[0] = in[2];
                        out[1] = in[1];
                        out[2] = in[0];
                        out[3] = in[3];
                    }
                uint8_t* dest = level->bytes.data() + size_t(by) * level->pitch + bx * blockBytes;
                if (format == D3DFMT_DXT1) {
                    // Without the alpha argument stb_dxt writes 8 bytes of colour only, and the
                    // pixels' alpha is not kept.
                    stb_compress_dxt_block(dest, rgba, 0, STB_DXT_HIGHQUAL);
                } else if (format == D3DFMT_DXT5) {
                    stb_compress_dxt_block(dest, rgba, 1, STB_DXT_HIGHQUAL);
                } else {
                    // stb_dxt has no 4-bit alpha mode, so that half is packed here in the order
                    // DecodeDxtBlock reads: byte 1 holds pixel 2 low and pixel 3 high.
                    for (int i = 0; i < 8; ++i)
                        dest[i] = static_cast<uint8_t>(Reduce(rgba[8 * i + 3], 4) |
                                                       Reduce(rgba[8 * i + 7], 4) << 4);
                    stb_compress_dxt_block(dest + 8, rgba, 0, STB_DXT_HIGHQUAL);
                }
            }
        return true;
    }
    Packed p{};
    if (!PackedOf(format, &p)) return false;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* in = bgra.data() + (size_t(y) * w + x) * 4;
            uint32_t v = 0;
            // Absent channels are skipped and their bits stay 0. Full red in R5G6B5 reduces to 31,
            // shifted by 11 to 0xF800.
            for (int c = 0; c < 4; ++c)
                if (p.shift[c] >= 0) v |= Reduce(in[c], p.bits[c]) << p.shift[c];
            uint8_t* out = level->bytes.data() + size_t(y) * level->pitch + size_t(x) * p.bytes;
            for (int i = 0; i < p.bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
        }
    return true;
}

}  // namespace kivo::d3d
