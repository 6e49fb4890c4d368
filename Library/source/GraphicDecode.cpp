/*
 * Turns a picture file held in memory first into a size and then into 24-bit blue, green, red
 * rows. ProbeGraphic and DecodeGraphic both branch on the picture kind: PPM and TGA are parsed and
 * unpacked here, bitmaps go through TDIB, and JPEG data is wrapped in a memory stream for the JPEG
 * helpers. Nothing is kept between the two calls, so decoding parses the header again. For BMP,
 * PPM and TGA it also compares the size found with the one the caller expects before writing a
 * pixel.
 */
#include "Library/source/GraphicDecode.h"

#include <algorithm>
#include <cstring>

#include "Library/source/QyJpeg.h"
#include "platform/dxpack/DIB.h"

namespace {

// Texts of the reader's own; they never reach the user (the reader answers failure).
const char* const kNotPPM = "PPM ファイルではありません";
const char* const kNotTGA = "TGA ファイルではありません";
const char* const kNotJPEG = "JPG ファイルではありません";
const char* const kNotBitmap = "ビットマップファイルではありません";

// A read-only stream over bytes in memory, for the JPEG helpers.
class TByteViewStream : public TLargeStream {
  public:
    TByteViewStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    int64_t GetSize() override { return static_cast<int64_t>(size_); }
    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        // The subtraction is unsigned, so it relies on position_ never passing size_. At the end
        // of the data n is 0, and the caller sees a read of no bytes.
        const size_t n = std::min(static_cast<size_t>(count), size_ - position_);
        std::memcpy(buffer, data_ + position_, n);
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t Write(const void*, int32_t) override { return 0; }
    int64_t Seek(uint16_t origin, int64_t offset) override {
        position_ = static_cast<size_t>(ClampedSeekTarget(
            origin, offset, static_cast<int64_t>(position_), static_cast<int64_t>(size_)));
        return static_cast<int64_t>(position_);
    }

  private:
    // Borrowed, not owned: the bytes must outlive the stream.
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// ---- PPM

struct PPMHeader {
    // pixelOffset is the index of the first sample byte, just past the single separator that ends
    // the maximum value.
    int32_t width, height, maxValue;
    size_t pixelOffset;
};

// Four tokens, each ended by exactly one space or line feed; no comments.
PPMHeader ParsePPMHeader(const uint8_t* data, size_t size) {
    size_t pos = 0;
    const auto token = [&]() {
        std::string text;
        // The 12-character cap stops a long run of non-separators early; the byte found there is
        // then no separator, so the data is refused.
        while (pos < size && data[pos] != ' ' && data[pos] != '\n' && text.size() < 12)
            text += static_cast<char>(data[pos++]);
        if (pos >= size || (data[pos] != ' ' && data[pos] != '\n'))
            throw EGraphicReaderError(kNotPPM);
        // Exactly one separator is skipped, because after the last token the next byte is already
        // pixel data, even if it looks like a space. Two separators in a row give an empty token,
        // which number() refuses.
        ++pos;
        return text;
    };
    const auto number = [&]() {
        const std::string text = token();
        // At most nine digits means at most 999,999,999, so the conversion can't overflow and the
        // value also fits the header's 32-bit fields.
        if (text.empty() || text.size() > 9 ||
            !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
            throw EGraphicReaderError(kNotPPM);
        return static_cast<int64_t>(std::stoll(text));
    };
    if (token() != "P6") throw EGraphicReaderError(kNotPPM);
    const int64_t width = number();
    const int64_t height = number();
    const int64_t maxValue = number();
    if (width <= 0 || height <= 0 || maxValue <= 0 || maxValue > 65535)
        throw EGraphicReaderError(kNotPPM);
    CheckPictureSize(width, height);
    return {static_cast<int32_t>(width), static_cast<int32_t>(height),
            static_cast<int32_t>(maxValue), pos};
}

void DecodePPM(const PPMHeader& header, const uint8_t* data, size_t size, uint8_t* bits,
               ptrdiff_t pitch) {
    const size_t sampleBytes = header.maxValue > 255 ? 2 : 1;
    const size_t rowBytes = size_t(header.width) * 3 * sampleBytes;
    // Dividing the bytes left avoids multiplying row size by height. With 4 x 2 pixels of one-byte
    // samples a row is 12 bytes: 23 bytes left give 1 row, fewer than 2, and raise. Extra bytes
    // after the last row are ignored.
    if ((size - header.pixelOffset) / rowBytes < size_t(header.height))
        throw EGraphicReaderError(kNotPPM);
    const uint32_t maxValue = static_cast<uint32_t>(header.maxValue);
    // Samples above the maximum are taken as the maximum.
    const auto scale = [maxValue](uint32_t v) -> uint8_t {
        v = std::min(v, maxValue);
        // Adding half the maximum rounds to nearest: with a maximum of 15, a sample of 7 gives
        // (1785 + 7) / 15 = 119. Even 65535 x 255 fits in 32 bits.
        return static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
    };
    for (int32_t y = 0; y < header.height; ++y) {
        const uint8_t* in = data + header.pixelOffset + size_t(y) * rowBytes;
        uint8_t* out = bits + y * pitch;
        for (int32_t x = 0; x < header.width; ++x) {
            uint32_t rgb[3];
            for (int c = 0; c < 3; ++c) {
                // Two-byte samples come high byte first: 01 00 is 256.
                rgb[c] = sampleBytes == 2 ? uint32_t(in[0]) << 8 | in[1] : in[0];
                in += sampleBytes;
            }
            // At a maximum of 255, scaling would return every sample unchanged, so it is skipped.
            if (maxValue == 255) {
                out[0] = uint8_t(rgb[2]), out[1] = uint8_t(rgb[1]), out[2] = uint8_t(rgb[0]);
            } else {
                out[0] = scale(rgb[2]), out[1] = scale(rgb[1]), out[2] = scale(rgb[0]);
            }
            out += 3;
        }
    }
}

// ---- TGA

struct TGAHeader {
    uint8_t raw[18];
    int kind;  // 0..7: see kTGAKinds
    // Entries in blue, green, red order. Those the file's map doesn't cover stay zero, so pixels
    // using them come out black; with 256 entries, any index byte is in range.
    uint8_t palette[256][3];
    int32_t width, height;
    bool bottomUp, rightToLeft;
    size_t pixelOffset;
};

struct TGAKind {
    uint8_t imageType, bits;
};
// The order matters: entry k + 4 is the run-length form of entry k. DecodeTGA takes the pixel
// layout from kind & 3 and the packing from kind >= 4, so {10, 16} at index 6 has layout 2 with
// packets.
constexpr TGAKind kTGAKinds[8] = {{2, 24},  {2, 32},  {2, 16},  {1, 8},
                                  {10, 24}, {10, 32}, {10, 16}, {9, 8}};

// Repeats the top bits in the low ones so the full range is reached: 31 becomes 248 | 7 = 255, and
// 16 becomes 128 | 4 = 132.
inline uint8_t Widen5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// Blue sits in the low five bits and red in bits 10 to 14; the top bit is ignored. 0x7C00 gives
// pure red.
void From555(uint32_t v, uint8_t* bgr) {
    bgr[0] = Widen5(v & 31);
    bgr[1] = Widen5((v >> 5) & 31);
    bgr[2] = Widen5((v >> 10) & 31);
}

TGAHeader ParseTGAHeader(const uint8_t* data, size_t size) {
    if (size < 18) throw EGraphicReaderError(kNotTGA);
    TGAHeader h{};
    std::memcpy(h.raw, data, 18);
    const uint8_t idLength = data[0], mapType = data[1], imageType = data[2];
    const uint32_t mapFirst = data[3] | data[4] << 8, mapLength = data[5] | data[6] << 8;
    const uint8_t mapEntryBits = data[7], bits = data[16], descriptor = data[17];
    h.width = data[12] | data[13] << 8;
    h.height = data[14] | data[15] << 8;
    // The limit on mapFirst + mapLength keeps the palette writes below inside the 256 entries.
    if (mapType >= 2 || mapFirst + mapLength > 256 ||
        (mapEntryBits != 0 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32) ||
        (mapLength > 0 && mapEntryBits == 0) ||  // entries of no size: nothing to read them from
        h.width == 0 || h.height == 0 || descriptor >= 64)
        throw EGraphicReaderError(kNotTGA);
    h.kind = -1;
    for (int k = 0; k < 8; ++k)
        if (kTGAKinds[k].imageType == imageType && kTGAKinds[k].bits == bits) h.kind = k;
    if (h.kind < 0) throw EGraphicReaderError(kNotTGA);
    CheckPictureSize(h.width, h.height);
    h.bottomUp = (descriptor & 0x20) == 0;
    h.rightToLeft = (descriptor & 0x10) != 0;
    const size_t entryBytes = mapEntryBits / 8;
    size_t pos = 18 + size_t(idLength);
    // Also guarantees that pixelOffset is at most size, which DecodeTGA needs for its unsigned
    // size - pos.
    if (size < pos + size_t(mapLength) * entryBytes) throw EGraphicReaderError(kNotTGA);
    // The map is read for true-colour pictures too, since pos has to move past it to reach the
    // pixels. Of a four-byte entry only the first three bytes are kept.
    for (uint32_t n = 0; n < mapLength; ++n, pos += entryBytes) {
        uint8_t* entry = h.palette[mapFirst + n];
        if (entryBytes == 2)
            From555(uint32_t(data[pos]) | uint32_t(data[pos + 1]) << 8, entry);
        else
            std::memcpy(entry, data + pos, 3);
    }
    h.pixelOffset = pos;
    return h;
}

void DecodeTGA(const TGAHeader& h, const uint8_t* data, size_t size, uint8_t* bits,
               ptrdiff_t pitch) {
    const int kind = h.kind & 3;
    const bool runLength = h.kind >= 4;
    const size_t pixelBytes = kTGAKinds[h.kind].bits / 8;
    const auto toBGR = [&](const uint8_t* in, uint8_t* out) {
        switch (kind) {
            case 0:
            case 1:
                std::memcpy(out, in, 3);
                break;  // a 32-bit pixel's alpha is dropped
            case 2:
                From555(uint32_t(in[0]) | uint32_t(in[1]) << 8, out);
                break;
            default:
                std::memcpy(out, h.palette[in[0]], 3);
                break;
        }
    };
    const uint64_t total = uint64_t(h.width) * uint64_t(h.height);
    size_t pos = h.pixelOffset;
    // A run-length packet that crosses the end of a row carries on into the next row.
    uint32_t left = 0;  // pixels of the current packet still to place
    bool repeat = false;
    const uint8_t* value = nullptr;
    for (uint64_t p = 0; p < total; ++p) {
        const uint8_t* in;
        if (runLength) {
            if (left == 0) {
                if (pos >= size) throw EGraphicReaderError(kNotTGA);
                const uint8_t header = data[pos++];
                repeat = (header & 0x80) != 0;
                left = (header & 0x7F) + 1u;
                // Clearing value makes a repeat packet read its one pixel on the first pass; later
                // passes reuse it without moving pos.
                value = nullptr;
            }
            if (!repeat || value == nullptr) {
                if (size - pos < pixelBytes) throw EGraphicReaderError(kNotTGA);
                value = data + pos;
                pos += pixelBytes;
            }
            in = value;
            --left;
        } else {
            if (size - pos < pixelBytes) throw EGraphicReaderError(kNotTGA);
            in = data + pos;
            pos += pixelBytes;
        }
        // p counts pixels in file order; the row and column are then mirrored as the descriptor
        // asks. In a bottom-up picture of height 4, file row 0 lands in output row 3.
        const int32_t row = static_cast<int32_t>(p / uint64_t(h.width));
        const int32_t col = static_cast<int32_t>(p % uint64_t(h.width));
        const int32_t outRow = h.bottomUp ? h.height - 1 - row : row;
        const int32_t outCol = h.rightToLeft ? h.width - 1 - col : col;
        toBGR(in, bits + outRow * pitch + ptrdiff_t(outCol) * 3);
    }
}

}  // namespace

void CheckPictureSize(int64_t width, int64_t height) {
    // The sides are tested first, so the product stays far below the 64-bit limit. The byte limit
    // can still refuse sides that pass: 20000 x 20000 needs 1,200,000,000 bytes, more than
    // 1,073,741,824.
    if (width <= 0 || height <= 0 || width > kGraphicMaxDimension ||
        height > kGraphicMaxDimension || width * height * 3 > kGraphicMaxPictureBytes)
        throw EGraphicReaderError("The picture size is not supported.");
}

void ProbeGraphic(TGraphicKind kind, const uint8_t* data, size_t size, int32_t& width,
                  int32_t& height) {
    // Only the bitmap case loads the picture; PPM and TGA stop after the header, so missing pixel
    // data shows up only in DecodeGraphic.
    width = height = 0;
    switch (kind) {
        case TGraphicKind::kBMP: {
            TDIB dib;
            dib.LoadFromMemory(data, size);
            if (dib.Empty()) throw EGraphicReaderError(kNotBitmap);
            width = dib.Width();
            height = dib.Height();
            break;
        }
        case TGraphicKind::kPPM: {
            const PPMHeader h = ParsePPMHeader(data, size);
            width = h.width;
            height = h.height;
            break;
        }
        case TGraphicKind::kTGA: {
            const TGAHeader h = ParseTGAHeader(data, size);
            width = h.width;
            height = h.height;
            break;
        }
        case TGraphicKind::kJPEG: {
            TByteViewStream stream(data, size);
            JPEGGetImageSize(stream, width, height);
            if (width == 0 || height == 0) throw EGraphicReaderError(kNotJPEG);
            break;
        }
    }
    // Needed for the BMP and JPEG sizes, which haven't been checked here yet. If it raises, width
    // and height already hold the refused size, so use them only after a normal return.
    CheckPictureSize(width, height);
}

void DecodeGraphic(TGraphicKind kind, const uint8_t* data, size_t size, int32_t width,
                   int32_t height, uint8_t* bits, ptrdiff_t pitch, TDIB* scratch) {
    switch (kind) {
        case TGraphicKind::kBMP: {
            TDIB local;
            TDIB& dib = scratch != nullptr ? *scratch : local;
            dib.LoadFromMemory(data, size);
            // The caller's buffer is laid out for width x height, so a file that has changed size
            // must be refused before any row is copied.
            if (dib.Width() != width || dib.Height() != height)
                throw EGraphicReaderError(kNotBitmap);
            // Must come before the copy, which takes three bytes per pixel from each scan line. A
            // scratch picture is left in this 24-bit form.
            dib.SetBitCount(24);
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(bits + y * pitch, dib.ScanLine(y), size_t(width) * 3);
            break;
        }
        case TGraphicKind::kPPM: {
            const PPMHeader h = ParsePPMHeader(data, size);
            if (h.width != width || h.height != height) throw EGraphicReaderError(kNotPPM);
            DecodePPM(h, data, size, bits, pitch);
            break;
        }
        case TGraphicKind::kTGA: {
            const TGAHeader h = ParseTGAHeader(data, size);
            if (h.width != width || h.height != height) throw EGraphicReaderError(kNotTGA);
            DecodeTGA(h, data, size, bits, pitch);
            break;
        }
        case TGraphicKind::kJPEG: {
            // No header is parsed in this case, so the caller's size is checked directly before it
            // goes to the decompressor.
            CheckPictureSize(width, height);
            TByteViewStream stream(data, size);
            JPEGDecompressRGB(stream, width, height, bits, pitch);
            break;
        }
    }
}
