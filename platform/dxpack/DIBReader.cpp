// BMP reading for TDIB. Every field is read with explicit width and byte order; every offset
// and size is checked against the bytes actually present before it is used.
#include <cstring>

#include "platform/dxpack/DIB.h"
#include "platform/dxpack/DIBLocal.h"

using DIBImpl::RaiseInvalid;

namespace {

constexpr uint32_t kRGB = 0, kRLE8 = 1, kRLE4 = 2, kBitFields = 3, kAlphaBitFields = 6;

// A view of the file's bytes, which it neither copies nor owns. The numeric reads check their
// range; At doesn't, so callers run Need over the range first.
class Reader {
  public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t Size() const { return size_; }
    void Need(size_t offset, size_t count) const {
        // Subtracting after the first test avoids offset + count, which could wrap round. An
        // offset equal to the size passes with a count of 0.
        if (offset > size_ || count > size_ - offset) RaiseInvalid();
    }
    uint32_t U8(size_t at) const {
        Need(at, 1);
        return data_[at];
    }
    uint32_t U16(size_t at) const {
        Need(at, 2);
        return data_[at] | data_[at + 1] << 8;
    }
    uint32_t U32(size_t at) const {
        Need(at, 4);
        return data_[at] | data_[at + 1] << 8 | data_[at + 2] << 16 |
               static_cast<uint32_t>(data_[at + 3]) << 24;
    }
    const uint8_t* At(size_t at) const { return data_ + at; }

  private:
    const uint8_t* data_;
    size_t size_;
};

struct BGR {
    uint8_t b, g, r;
};

// One channel of a bit-field pixel scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit Channel(uint32_t m = 0) : mask(m) {
        // A zero mask has no lowest set bit to search for, so it must leave here. For 0x03E0 the
        // search stops at shift 5 and counts 5 bits.
        if (!m) return;
        while (!((m >> shift) & 1)) ++shift;
        while (shift + bits < 32 && ((m >> (shift + bits)) & 1)) ++bits;
    }
    uint8_t Get(uint32_t pixel) const {
        if (!mask) return 0;
        const uint32_t v = (pixel & mask) >> shift;
        if (bits >= 8) return static_cast<uint8_t>(v >> (bits - 8));
        // Widen by repeating the top bits into the low ones.
        uint32_t out = 0;
        // A 5-bit 16 (10000) is repeated to 1000010000, and dropping the 2 surplus bits gives 132;
        // 31 becomes 255, so full intensity stays full.
        for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
        return static_cast<uint8_t>(out >> (((8 + bits - 1) / bits) * bits - 8));
    }
};

// Run-length data into 8-bit palette indexes, one byte per pixel, rows bottom-up.
void DecodeRLE(const Reader& in, size_t pos, bool four, int32_t width, int32_t height,
               std::vector<uint8_t>& indexes) {
    int32_t x = 0, y = 0;
    // Pixels outside the picture are dropped but still move x, so overlong runs and jumps don't
    // write past the block.
    auto put = [&](uint8_t v) {
        if (x < width && y < height) indexes[static_cast<size_t>(y) * width + x] = v;
        ++x;
    };
    while (y < height) {
        const uint32_t count = in.U8(pos), value = in.U8(pos + 1);
        pos += 2;
        if (count > 0) {
            // A 4-bit run alternates the two halves of the value: count 5 with 0x12 gives 1, 2, 1,
            // 2, 1.
            for (uint32_t i = 0; i < count; ++i)
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 15)
                         : static_cast<uint8_t>(value));
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            // Pixels not reached keep index 0, which the caller filled in.
            return;
        } else if (value == 2) {  // move right and up
            x += static_cast<int32_t>(in.U8(pos));
            y += static_cast<int32_t>(in.U8(pos + 1));
            pos += 2;
        } else {  // a literal run, padded to a 16-bit boundary
            // Five 4-bit pixels take 3 bytes, and the padding then moves pos by 4. The whole run
            // is checked at once because At does no checking.
            const uint32_t bytes = four ? (value + 1) / 2 : value;
            in.Need(pos, bytes);
            for (uint32_t i = 0; i < value; ++i) {
                const uint8_t b = *in.At(pos + (four ? i / 2 : i));
                put(four ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 15) : b);
            }
            pos += (bytes + 1) & ~1u;
        }
    }
}

}  // namespace

// Parses and checks the headers, reads masks or palette, decodes into a separate TDIB and copies
// that over at the end. A failure while parsing or decoding raises with this picture untouched.
void TDIB::LoadFromMemory(const uint8_t* data, size_t size) {
    const Reader in(data, size);
    if (in.U8(0) != 'B' || in.U8(1) != 'M') RaiseInvalid();
    const uint32_t offBits = in.U32(10);
    const uint32_t headerSize = in.U32(14);
    const size_t infoAt = 14;

    int32_t width = 0, height = 0;
    uint32_t bitCount = 0, compression = kRGB, colorsUsed = 0;
    size_t paletteEntry = 4;
    uint32_t masks[4] = {0, 0, 0, 0};
    size_t afterHeader = infoAt + headerSize;
    // The 12-byte header has 16-bit sizes, no compression field and palette entries of 3 bytes
    // instead of 4.
    if (headerSize == 12) {
        width = static_cast<int32_t>(in.U16(infoAt + 4));
        height = static_cast<int32_t>(in.U16(infoAt + 6));
        if (in.U16(infoAt + 8) != 1) RaiseInvalid();
        bitCount = in.U16(infoAt + 10);
        paletteEntry = 3;
    } else if (headerSize >= 40 && headerSize <= 124) {
        width = static_cast<int32_t>(in.U32(infoAt + 4));
        height = static_cast<int32_t>(in.U32(infoAt + 8));
        if (in.U16(infoAt + 12) != 1) RaiseInvalid();
        bitCount = in.U16(infoAt + 14);
        compression = in.U32(infoAt + 16);
        colorsUsed = in.U32(infoAt + 32);
        if (compression == kBitFields || compression == kAlphaBitFields) {
            // Masks live in the larger headers, or follow the 40-byte one.
            const size_t masksAt = infoAt + 40;
            const int count = compression == kAlphaBitFields ? 4 : 3;
            // The masks are at offset 54 in either case. After a 40-byte header they lie outside
            // it, so what comes next starts 12 or 16 bytes later.
            for (int i = 0; i < count; ++i) masks[i] = in.U32(masksAt + 4 * i);
            if (headerSize == 40) afterHeader += 4 * count;
        }
    } else {
        RaiseInvalid();
    }
    in.Need(infoAt, headerSize);

    const bool topDown = height < 0;
    // INT32_MIN has no positive counterpart, so it is refused before the negation below.
    if (height == INT32_MIN || width <= 0 || height == 0) RaiseInvalid();
    if (topDown) height = -height;
    if (width > kMaxDimension || height > kMaxDimension) RaiseInvalid();

    const bool rle = compression == kRLE8 || compression == kRLE4;
    const bool fields = compression == kBitFields || compression == kAlphaBitFields;
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
            if (!(compression == kRGB || (compression == kRLE8 && bitCount == 8) ||
                  (compression == kRLE4 && bitCount == 4)))
                RaiseInvalid();
            break;
        case 16:
        case 32:
            if (compression != kRGB && !fields) RaiseInvalid();
            break;
        case 24:
            if (compression != kRGB) RaiseInvalid();
            break;
        default:
            RaiseInvalid();
    }
    // Run-length rows are defined from the bottom up, so a negative height can't go with them.
    if (rle && topDown) RaiseInvalid();
    if (fields && !(masks[0] | masks[1] | masks[2])) RaiseInvalid();

    BGR palette[256] = {};
    if (bitCount <= 8) {
        const uint32_t maxColors = 1u << bitCount;
        // A count of 0 means a full table, and larger counts are cut to it, which keeps i inside
        // palette. Entries not read stay black.
        const uint32_t count = colorsUsed == 0 || colorsUsed > maxColors ? maxColors : colorsUsed;
        // Some writers leave the palette short of offBits; read what is present.
        for (uint32_t i = 0; i < count; ++i) {
            const size_t at = afterHeader + i * paletteEntry;
            // An entry that would run into the pixels ends the palette. Its fourth byte isn't
            // used, so only 3 must fit.
            if (offBits != 0 && at + 3 > offBits) break;
            palette[i] = {static_cast<uint8_t>(in.U8(at)), static_cast<uint8_t>(in.U8(at + 1)),
                          static_cast<uint8_t>(in.U8(at + 2))};
        }
        if (offBits == 0) afterHeader += count * paletteEntry;
    }
    // A zero offset is taken to mean that the pixels follow directly after the headers, masks and
    // palette.
    const size_t pixelsAt = offBits != 0 ? offBits : afterHeader;
    in.Need(pixelsAt, 0);

    const int32_t outBits = bitCount == 32 ? 32 : 24;
    const size_t srcRow =
        static_cast<size_t>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4);
    // One check covers the rows in advance, since the loop below reads them through At and plain
    // pointers.
    if (!rle) in.Need(pixelsAt, srcRow * static_cast<size_t>(height));
    // Run-length data expands at most 255 pixels per 2 bytes: refuse sizes the file cannot fill
    // before allocating for them.
    if (rle && static_cast<uint64_t>(width) * height / 128 > in.Size()) RaiseInvalid();

    TDIB picture;
    picture.SetSize(width, height, outBits, topDown);

    std::vector<uint8_t> indexes;
    if (rle) {
        indexes.assign(static_cast<size_t>(width) * height, 0);
        DecodeRLE(in, pixelsAt, compression == kRLE4, width, height, indexes);
    }
    // 16-bit pixels without masks have 5 bits per channel and an unused top bit.
    const Channel red(bitCount == 16 && !fields ? 0x7C00 : masks[0]);
    const Channel green(bitCount == 16 && !fields ? 0x03E0 : masks[1]);
    const Channel blue(bitCount == 16 && !fields ? 0x001F : masks[2]);
    const Channel alpha(masks[3]);

    // File rows are in the picture's own order, so row r of the file is row r of the block.
    for (int32_t r = 0; r < height; ++r) {
        // Row lengths differ between file and picture: 10 pixels at 1 bit take 4 bytes in the file
        // and 32 in the picture.
        uint8_t* dst = picture.PBits() + static_cast<size_t>(r) * picture.WidthBytes();
        const uint8_t* src = rle ? nullptr : in.At(pixelsAt + static_cast<size_t>(r) * srcRow);
        for (int32_t x = 0; x < width; ++x) {
            BGR c{};
            if (rle) {
                c = palette[indexes[static_cast<size_t>(r) * width + x]];
            } else if (bitCount <= 8) {
                // The leftmost pixel sits in the highest bits: for x = 3 at 4 bits, bitPos is 12,
                // so byte 1 is shifted by 8 - 4 - 4 = 0 and its low half is the index.
                const uint32_t bitPos = static_cast<uint32_t>(x) * bitCount;
                const uint32_t byte = src[bitPos / 8];
                const uint32_t index =
                    (byte >> (8 - bitCount - bitPos % 8)) & ((1u << bitCount) - 1);
                c = palette[index];
            } else if (bitCount == 16) {
                const uint32_t p = src[2 * x] | src[2 * x + 1] << 8;
                c = {blue.Get(p), green.Get(p), red.Get(p)};
            } else if (bitCount == 24) {
                c = {src[3 * x], src[3 * x + 1], src[3 * x + 2]};
            } else if (!fields) {
                // Without masks the file's bytes are already in the picture's order, and the
                // fourth is carried over as it stands.
                std::memcpy(dst + 4 * x, src + 4 * x, 4);
                continue;
            } else {
                const uint32_t p = src[4 * x] | src[4 * x + 1] << 8 | src[4 * x + 2] << 16 |
                                   static_cast<uint32_t>(src[4 * x + 3]) << 24;
                dst[4 * x] = blue.Get(p);
                dst[4 * x + 1] = green.Get(p);
                dst[4 * x + 2] = red.Get(p);
                // Without an alpha mask this stores 0.
                dst[4 * x + 3] = alpha.Get(p);
                continue;
            }
            uint8_t* d = dst + (outBits / 8) * x;
            d[0] = c.b;
            d[1] = c.g;
            d[2] = c.r;
        }
    }
    // Assign copies the colour table too, so the new TDIB's all-zero table replaces the entries
    // held before.
    Assign(picture);
}
