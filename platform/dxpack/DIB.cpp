/*
 * Keeps a picture's geometry, pixel block and colour table consistent and moves them between
 * memory and BMP streams. SetSize allocates the block and sets its geometry, and the depth
 * conversion builds its result that way in a second TDIB before taking the pixels over. Saving
 * writes header, colour table and rows by hand; loading reads the rest of the stream into memory
 * and leaves the parsing to LoadFromMemory. Bad sizes and depths raise before a field changes.
 */
#include "platform/dxpack/DIB.h"

#include <cstring>
#include <utility>

#include "platform/dxpack/DIBLocal.h"

using DIBImpl::RaiseInvalid;

namespace {

int32_t RowBytes(int32_t width, int32_t bitCount) {
    // Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    return static_cast<int32_t>(((static_cast<int64_t>(width) * bitCount + 31) / 32) * 4);
}

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void TDIB::SetSize(int32_t width, int32_t height, int32_t bitCount, bool topDown) {
    if (bitCount != 8 && bitCount != 24 && bitCount != 32) RaiseInvalid();
    if (width == 0 && height == 0) {
        Clear();
        bitCount_ = bitCount;
        topDown_ = topDown;
        return;
    }
    if (width < 1 || height < 1 || width > kMaxDimension || height > kMaxDimension) RaiseInvalid();
    const int32_t widthBytes = RowBytes(width, bitCount);
    // Pictures are resized once per frame while reading: the block already held is cleared in
    // place rather than freed and allocated afresh (fresh pages fault in on every frame).
    bits_.assign(static_cast<size_t>(widthBytes) * static_cast<size_t>(height), 0);
    // The fields follow the allocation, so a failed one doesn't leave them describing a larger
    // block than is held.
    width_ = width;
    height_ = height;
    bitCount_ = bitCount;
    widthBytes_ = widthBytes;
    topDown_ = topDown;
}

void TDIB::SetBitCount(int32_t bitCount) {
    if (bitCount != 24 && bitCount != 32) RaiseInvalid();
    if (bitCount == bitCount_) return;
    if (Empty()) {
        bitCount_ = bitCount;
        return;
    }
    TDIB converted;
    // SetSize zeroes the block, so the fourth byte of 32-bit pixels is 0 without being written
    // below.
    converted.SetSize(width_, height_, bitCount, topDown_);
    const int32_t srcStep = bitCount_ / 8, dstStep = bitCount / 8;
    for (int32_t y = 0; y < height_; ++y) {
        const uint8_t* s = ScanLine(y);
        uint8_t* d = converted.ScanLine(y);
        if (bitCount_ == 8) {
            for (int32_t x = 0; x < width_; ++x) {
                // The table holds 0x00RRGGBB and pixels start with blue: 0xFF8000 is stored as 00,
                // 80, FF.
                const uint32_t rgb = colorTable_[s[x]];
                d[x * dstStep + 0] = static_cast<uint8_t>(rgb);
                d[x * dstStep + 1] = static_cast<uint8_t>(rgb >> 8);
                d[x * dstStep + 2] = static_cast<uint8_t>(rgb >> 16);
            }
        } else {
            for (int32_t x = 0; x < width_; ++x) std::memcpy(d + x * dstStep, s + x * srcStep, 3);
        }
    }
    bits_ = std::move(converted.bits_);
    bitCount_ = bitCount;
    widthBytes_ = converted.widthBytes_;
}

void TDIB::Clear() {
    bits_.clear();
    // Asks for the memory back, where SetSize keeps it for reuse. Depth, row order and colour
    // table stay.
    bits_.shrink_to_fit();
    width_ = height_ = widthBytes_ = 0;
}

void TDIB::Assign(const TDIB& source) {
    if (&source == this) return;
    // The pixels are copied first, since that is the step that can run out of memory; the other
    // fields are then still unchanged.
    bits_ = source.bits_;
    width_ = source.width_;
    height_ = source.height_;
    bitCount_ = source.bitCount_;
    widthBytes_ = source.widthBytes_;
    topDown_ = source.topDown_;
    colorTable_ = source.colorTable_;
}

void TDIB::Swap(TDIB& other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(bitCount_, other.bitCount_);
    std::swap(widthBytes_, other.widthBytes_);
    std::swap(topDown_, other.topDown_);
    bits_.swap(other.bits_);
    colorTable_.swap(other.colorTable_);
}

void TDIB::SaveToStream(TStream& stream) const {
    constexpr uint32_t kHeaders = 14 + 40;
    const uint32_t imageSize = static_cast<uint32_t>(bits_.size());
    const uint32_t tableBytes = bitCount_ == 8 ? kColorTableSize * 4 : 0;
    uint8_t header[kHeaders] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLE32(header + 2, kHeaders + tableBytes + imageSize);
    // An 8-bit picture has a table of 256 * 4 bytes, so its pixels start at 54 + 1024 = 1078; the
    // other depths start at 54.
    PutLE32(header + 10, kHeaders + tableBytes);
    PutLE32(header + 14, 40);
    PutLE32(header + 18, static_cast<uint32_t>(width_));
    PutLE32(header + 22, static_cast<uint32_t>(height_));  // positive: bottom-up rows follow
    PutLE16(header + 26, 1);
    PutLE16(header + 28, static_cast<uint32_t>(bitCount_));
    PutLE32(header + 30, 0);  // uncompressed
    PutLE32(header + 34, imageSize);
    PutLE32(header + 38, 3780);  // 96 dots per inch, in dots per metre
    PutLE32(header + 42, 3780);
    if (bitCount_ == 8) PutLE32(header + 46, kColorTableSize);
    stream.WriteBuffer(header, sizeof header);
    if (bitCount_ == 8) {
        uint8_t table[kColorTableSize * 4];
        for (int i = 0; i < kColorTableSize; ++i) PutLE32(table + 4 * i, colorTable_[i]);
        stream.WriteBuffer(table, sizeof table);
    }
    if (topDown_) {
        // The header's positive height promises the bottom row first, so a top-down block is
        // written backwards row by row. A bottom-up block is already in file order and goes out in
        // one piece.
        for (int32_t y = height_ - 1; y >= 0; --y) stream.WriteBuffer(ScanLine(y), widthBytes_);
    } else if (!bits_.empty()) {
        stream.WriteBuffer(bits_.data(), static_cast<int32_t>(bits_.size()));
    }
}

void TDIB::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    const int64_t size = stream.Size();
    // ReadBuffer is given a signed 32-bit count, so anything above 2^31 - 1 bytes is refused
    // before the buffer is allocated.
    if (start < 0 || size < start || size - start > (int64_t{1} << 31) - 1) RaiseInvalid();
    std::vector<uint8_t> data(static_cast<size_t>(size - start));
    if (!data.empty()) stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    LoadFromMemory(data.data(), data.size());
}

void TDIB::LoadFromFile(const std::string& fileName) {
    TFileStream stream(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(stream);
}

void TDIB::SaveToFile(const std::string& fileName) const {
    TFileStream stream(fileName, fmCreate);
    SaveToStream(stream);
}
