// BMP (uncompressed, bit fields, palettes of 1, 4 and 8 bits) and TGA (true colour and grey,
// plain or run-length coded) files, to A8R8G8B8 or X8R8G8B8 pixels.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3DXImageLocal.h"

namespace kivo::d3d {
namespace {

// Builds the value byte by byte, so it needs no alignment and does not depend on the host's byte
// order.
uint32_t Get16(const uint8_t* at) { return uint32_t(at[0]) | uint32_t(at[1]) << 8; }

// A channel of a bit-field mask, widened to 8 bits; a missing mask reads as full.
struct Field {
    // shift is the position of the mask's lowest set bit and bits the length of the run of ones
    // from there: 0x7E0 gives shift 5 and bits 6.
    uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Field(uint32_t m) : mask(m) {
        // Without this return the search below for a set bit would never find one in a zero mask.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (bits < 32 - shift && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint8_t Of(uint32_t v, uint8_t absent) const {
        if (!mask) return absent;
        const uint32_t value = (v & mask) >> shift;
        const uint64_t top = (uint64_t(1) << bits) - 1;
        // Scales with rounding to the nearest: 16 in a 5-bit channel gives (16 * 255 + 15) / 31 =
        // 132, and the full 31 gives 255.
        return static_cast<uint8_t>((value * 255 + top / 2) / top);
    }
};

DecodedImage MakeImage(uint32_t width, uint32_t height, bool alpha, D3DXIMAGE_FILEFORMAT kind) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.format = alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    image.fileFormat = kind;
    image.images.push_back(MakeLevel(image.format, width, height));
    return image;
}

// Blue first is how A8R8G8B8 lies in little-endian memory. Nothing is checked here: callers must
// keep x and y inside the level.
void Put(PixelLevel& level, uint32_t x, uint32_t y, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    uint8_t* p = level.bytes.data() + size_t(y) * level.pitch + size_t(x) * 4;
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

// Run-length coded palette indices (bits 8 or 4) into rows bottom first. Writers pad rows past
// the width, so indices outside the image are dropped. False when the data ends before the
// end-of-bitmap code.
bool ExpandBmpRuns(const uint8_t* in, size_t size, uint32_t bits, uint32_t width, uint32_t height,
                   std::vector<uint8_t>* indices) {
    // Pixels that no code reaches, after a short row or a jump, keep index 0.
    indices->assign(size_t(width) * height, 0);
    uint32_t x = 0, y = 0;
    size_t at = 0;
    const auto put = [&](uint32_t index) {
        if (x < width && y < height)
            (*indices)[size_t(y) * width + x] = static_cast<uint8_t>(index);
        // x moves on even when the index is dropped, so padding past the width does not spill into
        // the next row. Only the end-of-line and jump codes change y.
        ++x;
    };
    while (at + 2 <= size) {
        const uint32_t count = in[at], value = in[at + 1];
        at += 2;
        if (count > 0) {
            // In 4-bit data the two halves of the byte alternate, high half first: count 5 with
            // value 0x12 gives 1, 2, 1, 2, 1.
            for (uint32_t i = 0; i < count; ++i)
                put(bits == 8 ? value : (i & 1) ? value & 0xF : value >> 4);
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return true;
        } else if (value == 2) {
            if (at + 2 > size) return false;
            // The jump is relative to the current position, and may leave the image; put then
            // drops what follows.
            x += in[at];
            y += in[at + 1];
            at += 2;
        } else {
            // Five literal 4-bit indices take 3 bytes, and with the padding below the cursor moves
            // on by 4.
            const size_t bytes = bits == 8 ? value : (value + 1) / 2;
            if (bytes > size - at) return false;
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t b = in[at + (bits == 8 ? i : i / 2)];
                put(bits == 8 ? b : (i & 1) ? b & 0xF : b >> 4);
            }
            // Only the unpadded bytes were checked, so at may end one past size. The loop
            // condition adds to at instead of subtracting from size, so it copes with that.
            at += (bytes + 1) & ~size_t(1);  // runs of literal codes end on a 16-bit boundary
        }
    }
    return false;
}

}  // namespace

// All header checks come before the pixels are allocated, and *image is assigned only on success,
// so a failure leaves the caller's image as it was. The minimum of 54 is the 14-byte file header
// plus a 40-byte info header.
bool DecodeBmp(const uint8_t* data, size_t size, DecodedImage* image) {
    if (!data || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t pixelsAt = Get32(data + 10);
    const uint8_t* info = data + 14;
    const uint32_t infoSize = Get32(info);
    if (infoSize < 40 || infoSize > size - 14) return false;
    const int32_t width = static_cast<int32_t>(Get32(info + 4));
    const int32_t rawHeight = static_cast<int32_t>(Get32(info + 8));
    const uint32_t planes = Get16(info + 12), bits = Get16(info + 14);
    const uint32_t compression = Get32(info + 16);
    // INT32_MIN is refused because negating it below would overflow. A negative height marks rows
    // stored top first.
    if (rawHeight == INT32_MIN || width <= 0 || rawHeight == 0 || planes != 1) return false;
    const bool topDown = rawHeight < 0;
    const uint32_t height = static_cast<uint32_t>(topDown ? -rawHeight : rawHeight);
    if (!PlausibleSize(uint32_t(width), height)) return false;
    // Bit fields follow a 40-byte header, or sit inside a longer one.
    uint32_t masks[4] = {0, 0, 0, 0};
    if (compression == 3) {
        if (bits != 16 && bits != 32) return false;
        if (size < 14 + 40 + 12) return false;
        // The masks lie at offset 40 in both layouts. The alpha mask at 52 is read only when the
        // header is at least 56 bytes long and so contains it.
        for (int i = 0; i < 3; ++i) masks[i] = Get32(info + 40 + 4 * i);
        if (infoSize >= 56) masks[3] = Get32(info + 52);
    } else if (compression == 0) {
        if (bits == 16) {
            // Plain 16-bit pixels have 5 bits per channel, and the top bit is ignored.
            masks[0] = 0x7C00, masks[1] = 0x3E0, masks[2] = 0x1F;
        } else if (bits == 32) {
            masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
            if (infoSize >= 56) masks[3] = Get32(info + 52);
        }
    } else if (!((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) || topDown) {
        // Run-length files stored top first are refused here too.
        return false;  // embedded formats, and run-length codes other than 8- and 4-bit
    }
    const bool runs = compression == 1 || compression == 2;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    // The palette follows the header (and the three masks of a 40-byte bit-field header).
    uint32_t paletteCount = 0;
    const uint8_t* palette = info + infoSize + (compression == 3 && infoSize == 40 ? 12 : 0);
    if (bits <= 8) {
        paletteCount = Get32(info + 32);
        // A count of 0 means a full palette, and a count too large for the bit depth is cut to the
        // full size.
        if (paletteCount == 0 || paletteCount > (1u << bits)) paletteCount = 1u << bits;
        if (uint64_t(palette - data) + uint64_t(paletteCount) * 4 > size) return false;
    }
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives a stride of 16
    // bytes.
    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    // pixelsAt is compared first so that size - pixelsAt cannot wrap. Run-length data has no fixed
    // size; ExpandBmpRuns checks it as it reads.
    if (pixelsAt > size || (!runs && stride * height > size - pixelsAt)) return false;
    std::vector<uint8_t> indices;
    if (runs &&
        !ExpandBmpRuns(data + pixelsAt, size - pixelsAt, bits, uint32_t(width), height, &indices))
        return false;

    const Field r(masks[0]), g(masks[1]), b(masks[2]), a(masks[3]);
    const bool alpha = bits >= 16 && masks[3] != 0;
    DecodedImage result = MakeImage(uint32_t(width), height, alpha, D3DXIFF_BMP);
    PixelLevel& level = result.images[0];
    for (uint32_t row = 0; row < height; ++row) {
        const uint8_t* in = runs ? data : data + pixelsAt + stride * row;
        // Rows are normally stored bottom first, so with height 4 file row 0 becomes y 3. The
        // expanded run-length indices have the same order.
        const uint32_t y = topDown ? row : height - 1 - row;
        for (uint32_t x = 0; x < uint32_t(width); ++x) {
            if (bits <= 8) {
                const uint32_t bit = x * bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit 12:
                // byte 1, shift 0, the low half.
                const uint32_t index =
                    runs ? indices[size_t(row) * uint32_t(width) + x]
                         : (in[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // A palette may be shorter than the bit depth allows; an index beyond it fails the
                // whole decode.
                if (index >= paletteCount) return false;
                // Palette entries are four bytes, blue first; the fourth is not used as alpha.
                const uint8_t* c = palette + 4 * index;
                Put(level, x, y, c[0], c[1], c[2], 255);
            } else if (bits == 24) {
                Put(level, x, y, in[3 * x], in[3 * x + 1], in[3 * x + 2], 255);
            } else {
                const uint32_t v = bits == 16 ? Get16(in + 2 * x) : Get32(in + 4 * x);
                Put(level, x, y, b.Of(v, 255), g.Of(v, 255), r.Of(v, 255), a.Of(v, 255));
            }
        }
    }
    *image = std::move(result);
    return true;
}

bool DecodeTga(const uint8_t* data, size_t size, DecodedImage* image) {
    if (!data || size < 18) return false;
    const uint32_t idLength = data[0], mapType = data[1], type = data[2];
    const uint32_t mapLength = Get16(data + 5), mapBits = data[7];
    const uint32_t width = Get16(data + 12), height = Get16(data + 14);
    const uint32_t bits = data[16], descriptor = data[17];
    if (mapType > 1 || !PlausibleSize(width, height)) return false;
    const bool grey = type == 3 || type == 11;
    const bool rle = type == 10 || type == 11;
    if (type != 2 && type != 3 && type != 10 && type != 11) return false;
    if (grey ? bits != 8 : (bits != 15 && bits != 16 && bits != 24 && bits != 32)) return false;
    if ((descriptor & 0x10) != 0) return false;  // right-to-left rows are not written by anyone
    // A colour map may be present even in a true-colour file. It is only skipped, with its entry
    // size rounded up to whole bytes.
    const uint64_t mapBytes = mapType ? uint64_t(mapLength) * ((mapBits + 7) / 8) : 0;
    uint64_t at = 18 + idLength + mapBytes;
    if (at > size) return false;
    const uint32_t bytes = (bits + 7) / 8;
    const uint32_t alphaBits = descriptor & 0xF;
    // Alpha is kept only when the descriptor declares it: a 32-bit file that declares 0 alpha bits
    // decodes as X8R8G8B8 with 255 in the fourth byte.
    const bool alpha = (bits == 32 && alphaBits == 8) || (bits == 16 && alphaBits == 1);
    const bool topDown = (descriptor & 0x20) != 0;
    if (!rle && uint64_t(width) * height * bytes > size - at) return false;
    // A run-length packet of one byte and a pixel stands for at most 128 pixels.
    if (rle && uint64_t(width) * height > (size - at) / (1 + bytes) * 128 + 128) return false;

    DecodedImage result = MakeImage(width, height, alpha, D3DXIFF_TGA);
    PixelLevel& level = result.images[0];
    // index counts pixels in file order, and p must point at a whole pixel. Rows are bottom first
    // unless the descriptor says otherwise.
    const auto store = [&](uint64_t index, const uint8_t* p) {
        const uint32_t x = uint32_t(index % width), row = uint32_t(index / width);
        const uint32_t y = topDown ? row : height - 1 - row;
        if (grey) {
            Put(level, x, y, p[0], p[0], p[0], 255);
        } else if (bytes == 2) {
            const uint32_t v = Get16(p);
            // Repeating the top bits below fills the range: 31 becomes 255 and 16 becomes 132.
            const auto five = [](uint32_t c) { return static_cast<uint8_t>(c << 3 | c >> 2); };
            Put(level, x, y, five(v & 0x1F), five((v >> 5) & 0x1F), five((v >> 10) & 0x1F),
                alpha ? ((v & 0x8000) ? 255 : 0) : 255);
        } else {
            Put(level, x, y, p[0], p[1], p[2], bytes == 4 && alpha ? p[3] : 255);
        }
    };
    const uint64_t total = uint64_t(width) * height;
    if (!rle) {
        for (uint64_t i = 0; i < total; ++i) store(i, data + at + i * bytes);
    } else {
        uint64_t i = 0;
        while (i < total) {
            if (at >= size) return false;
            const uint32_t header = data[at++];
            // The low seven bits hold the count less one, the top bit marks a repeated pixel: 0x83
            // is one pixel stored four times, 0x03 four literal pixels.
            const uint32_t count = (header & 0x7F) + 1;
            // A packet may run on into the next row, since i counts over the whole image, but not
            // past the last pixel.
            if (count > total - i) return false;
            if (header & 0x80) {
                if (bytes > size - at) return false;
                for (uint32_t k = 0; k < count; ++k) store(i++, data + at);
                at += bytes;
            } else {
                if (uint64_t(count) * bytes > size - at) return false;
                for (uint32_t k = 0; k < count; ++k, at += bytes) store(i++, data + at);
            }
        }
    }
    *image = std::move(result);
    return true;
}

}  // namespace kivo::d3d
