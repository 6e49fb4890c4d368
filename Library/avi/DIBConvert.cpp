// Decoded pictures into the host's 24-bit rows: packed DIBs of any common depth, and the DV
// codec's YUY2 through the colour tables.
#include <algorithm>
#include <bit>
#include <cstring>

#include "Library/avi/AVIReaders.h"
#include "Library/core/ColorTables.h"
#include "platform/vfw/Vfw.h"

namespace {

// Widens a k-bit component to 8 bits: shifted to the top, its top bits copied below.
uint8_t Widen(uint32_t v, int k) {
    // A mask of zero gives a field of no bits, and that component then reads as 0.
    if (k <= 0) return 0;
    if (k >= 8) return uint8_t(v >> (k - 8));
    uint32_t r = v << (8 - k);
    // Each pass fills the empty low bits from the part already built, so full scale reaches 255
    // and not 248. With k = 5, v = 0x15 starts as 0xA8 and becomes 0xA8 | 0x05 = 0xAD.
    for (int have = k; have < 8; have += k) r |= r >> have;
    return uint8_t(r);
}

uint8_t Clip(int v) { return uint8_t(std::clamp(v, 0, 255)); }

}  // namespace

uint32_t DIBPaletteColors(const BITMAPINFOHEADER& f) {
    if (f.biBitCount > 8) return 0;
    const uint32_t full = 1u << f.biBitCount;
    // A count of 0 in the header stands for a full table. The cap keeps an exaggerated count from
    // reaching past it: 4 bits with biClrUsed 300 gives 16.
    return f.biClrUsed ? std::min(f.biClrUsed, full) : full;
}

void ConvertDIBToRGB24(const BITMAPINFOHEADER* f, const uint8_t* bits, uint8_t* out,
                       int32_t pitch) {
    // An unsupported compression or depth returns without a result code and leaves out as it was.
    if (f->biCompression != BI_RGB && f->biCompression != BI_BITFIELDS) return;
    const int bpp = f->biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return;
    const uint32_t colors = DIBPaletteColors(*f);
    const int width = f->biWidth, height = std::abs(f->biHeight);
    const auto* palette = reinterpret_cast<const uint8_t*>(f) + f->biSize;
    // Source rows are padded to four bytes: 5 pixels at 24 bits take 15 bytes and a stride of (120
    // + 31) / 32 * 4 = 16.
    const int stride = (width * bpp + 31) / 32 * 4;
    int rBits = 8, gBits = 8, bBits = 8;
    if (bpp == 16) rBits = gBits = bBits = 5;
    bool plain32 = bpp == 32;
    if (f->biCompression == BI_BITFIELDS && bpp >= 16) {
        uint32_t m[3];
        std::memcpy(m, palette, sizeof m);
        auto count = [](uint32_t mask) {
            // The mask is moved down to bit 0 before its bits are counted: 0x07E0 becomes 0x3F, 6
            // bits.
            return mask ? std::popcount(mask >> std::countr_zero(mask)) : 0;
        };
        rBits = count(m[0]);
        gBits = count(m[1]);
        bBits = count(m[2]);
        plain32 = bpp == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF;
    }
    for (int r = 0; r < height; ++r) {
        // A positive biHeight means the bottom row is stored first, so the source is walked
        // backwards to give top-down output.
        const int srcRow = f->biHeight > 0 ? height - 1 - r : r;
        const uint8_t* src = bits + ptrdiff_t(srcRow) * stride;
        uint8_t* dst = out + ptrdiff_t(r) * pitch;
        // The common layouts of decoded pictures copy without the per-pixel dispatch below.
        if (bpp == 24) {
            std::memcpy(dst, src, size_t(width) * 3);
            continue;
        }
        if (plain32) {
            for (int x = 0; x < width; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
            continue;
        }
        for (int x = 0; x < width; ++x, dst += 3) {
            if (bpp <= 8) {
                const int perByte = 8 / bpp;
                // The leftmost pixel sits in the highest bits of its byte: at 4 bits, x = 0 shifts
                // by 4 and x = 1 by 0.
                const int shift = (perByte - 1 - x % perByte) * bpp;
                const uint32_t index = (src[x / perByte] >> shift) & ((1u << bpp) - 1);
                if (index < colors)
                    std::memcpy(dst, palette + 4 * index, 3);
                else
                    std::memset(dst, 0, 3);
            } else {
                uint32_t v = 0;
                std::memcpy(&v, src + x * (bpp / 8), size_t(bpp / 8));
                // Fields are taken as adjacent with blue lowest, so only their widths matter here.
                // With 5-6-5, 0xF800 gives blue 0, green 0 and red 31, widened to 255.
                dst[0] = Widen(v & ((1u << bBits) - 1), bBits);
                dst[1] = Widen((v >> bBits) & ((1u << gBits) - 1), gBits);
                dst[2] = Widen((v >> (bBits + gBits)) & ((1u << rBits) - 1), rBits);
            }
        }
    }
}

void ConvertDVFrame(const TYUVColorConvertTables& t, const uint8_t* yuy2, int width, int height,
                    bool interpolate, uint8_t* out, int32_t pitch) {
    const int stride = (16 * width + 31) / 32 * 4;
    auto pixel = [&](uint8_t* d, int y, int u, int v) {
        // Adding 32768, half a unit in 16.16, rounds to nearest. The sum can leave 0..255, hence
        // the clip.
        d[2] = Clip((t.Y[y] + t.RCr[v] + 32768) >> 16);
        d[1] = Clip((t.Y[y] + t.GCb[u] + t.GCr[v] + 32768) >> 16);
        d[0] = Clip((t.Y[y] + t.BCb[u] + 32768) >> 16);
    };
    for (int r = 0; r < height; ++r) {
        const uint8_t* s = yuy2 + ptrdiff_t(r) * stride;
        uint8_t* d = out + ptrdiff_t(r) * pitch;
        int x = 0;
        if (interpolate) {
            // Whole groups of four with a next group to blend towards.
            for (; x + 8 <= width; x += 4) {
                // The bytes run Y U Y V, so this group's chroma is at 1 and 3 and the next group's
                // at 9 and 11. U of 100 followed by 120 gives 100, 105, 110, 115 across the four
                // pixels.
                const uint8_t* g = s + 2 * x;
                const int u = g[1], v = g[3], u2 = g[9], v2 = g[11];
                pixel(d + 3 * x, g[0], u, v);
                pixel(d + 3 * (x + 1), g[2], (3 * u + u2) >> 2, (3 * v + v2) >> 2);
                pixel(d + 3 * (x + 2), g[4], (u + u2) >> 1, (v + v2) >> 1);
                pixel(d + 3 * (x + 3), g[6], (u + 3 * u2) >> 2, (v + 3 * v2) >> 2);
            }
        }
        // Takes the whole row without interpolation, otherwise the last pixels that have no next
        // group. Both pixels of a pair share one chroma sample.
        for (; x < width; x += 2) {
            const uint8_t* p = s + 2 * x;
            pixel(d + 3 * x, p[0], p[1], p[3]);
            // With an odd width the last pair has only one pixel to write.
            if (x + 1 < width) pixel(d + 3 * (x + 1), p[2], p[1], p[3]);
        }
    }
}
