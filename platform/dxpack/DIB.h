// TDIB, the component pack's device-independent bitmap: 24-bit (blue, green, red) or 32-bit
// (blue, green, red, unused/alpha) pixels in one block, rows padded to 4 bytes, stored bottom-up
// (the last row first, as in BMP files) or top-down. The signed step NextLine goes from a row to
// the row below it on screen: negative for a bottom-up picture. No windowing system is involved;
// the widgets layer draws these pictures. An 8-bit picture holds palette indices and a colour
// table of 256 entries (0x00RRGGBB, black at creation); converting it to 24 or 32 bits looks the
// indices up.
//
// BMP files: LoadFromStream reads the 1-, 4-, 8-, 16-, 24- and 32-bit kinds (uncompressed, bit
// fields, 4- and 8-bit run-length) with the core and the 40- to 124-byte info headers; 32-bit
// files give a 32-bit picture, every other kind a 24-bit one; a top-down file gives a top-down
// picture. SaveToStream writes a bottom-up, uncompressed file with the 40-byte info header.
// Anything malformed or truncated raises EInvalidGraphic "Bitmap image is not valid" and leaves
// the picture as it was.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vcl/Classes.h"

#ifndef VR_EINVALIDGRAPHIC_DEFINED
#define VR_EINVALIDGRAPHIC_DEFINED
VR_DECLARE_EXCEPTION(EInvalidGraphic, Exception);
#endif

class TDIB {
  public:
    // Larger pictures are refused (EInvalidGraphic): no picture of the system comes near.
    static constexpr int32_t kMaxDimension = 32768;

    TDIB() = default;
    virtual ~TDIB() = default;
    // Pictures are copied with Assign, as in the class library.
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // A new picture of that size, every byte zero (black). bitCount is 8, 24 or 32; width and
    // height are 1..kMaxDimension, or both 0 for the empty picture. Raises EInvalidGraphic
    // otherwise.
    void SetSize(int32_t width, int32_t height, int32_t bitCount, bool topDown = false);
    // Converts the pixels to 24 or 32 bits (the fourth byte becomes 0) in place; an 8-bit
    // picture's indices become their colours. Converting to 8 bits raises EInvalidGraphic.
    void SetBitCount(int32_t bitCount);
    // The empty picture (no pixels).
    void Clear();
    // Width, height, depth, row order, pixels and colour table of source.
    void Assign(const TDIB& source);
    // Exchanges everything with other, without copying pixels.
    void Swap(TDIB& other) noexcept;

    bool Empty() const { return width_ == 0 || height_ == 0; }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int32_t BitCount() const { return bitCount_; }
    bool TopDown() const { return topDown_; }
    // Bytes of one row, padded to a multiple of 4.
    int32_t WidthBytes() const { return widthBytes_; }
    // From a row to the row below it, in bytes.
    ptrdiff_t NextLine() const {
        return topDown_ ? widthBytes_ : -static_cast<ptrdiff_t>(widthBytes_);
    }
    // All rows: WidthBytes x Height bytes.
    size_t Size() const { return bits_.size(); }
    // The lowest address of the pixels (the bottom row of a bottom-up picture).
    uint8_t* PBits() { return bits_.data(); }
    const uint8_t* PBits() const { return bits_.data(); }
    // The first byte of the top row.
    uint8_t* TopPBits() { return ScanLine(0); }
    const uint8_t* TopPBits() const { return ScanLine(0); }
    // Row y counted from the top, 0 <= y < Height (not checked).
    uint8_t* ScanLine(int32_t y) { return bits_.data() + RowOffset(y); }
    const uint8_t* ScanLine(int32_t y) const { return bits_.data() + RowOffset(y); }

    // The colour table of an 8-bit picture: 256 entries 0x00RRGGBB (kept for every depth).
    static constexpr int kColorTableSize = 256;
    uint32_t ColorTable(int index) const { return colorTable_[static_cast<size_t>(index & 255)]; }
    void SetColorTable(int index, uint32_t rgb) {
        colorTable_[static_cast<size_t>(index & 255)] = rgb & 0xFFFFFF;
    }

    void LoadFromStream(TStream& stream);  // from the stream's position to its end
    void SaveToStream(TStream& stream) const;
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
    // A whole BMP file in memory.
    void LoadFromMemory(const uint8_t* data, size_t size);

  private:
    size_t RowOffset(int32_t y) const {
        const int32_t row = topDown_ ? y : height_ - 1 - y;
        return static_cast<size_t>(row) * static_cast<size_t>(widthBytes_);
    }

    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t bitCount_ = 24;
    int32_t widthBytes_ = 0;
    bool topDown_ = false;
    std::vector<uint8_t> bits_;
    std::array<uint32_t, kColorTableSize> colorTable_{};
};
