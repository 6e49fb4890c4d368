// Reading the header words and piece records shared by texture pictures and images, bounded by
// the data and by the picture size: a record that would reach past either makes the data invalid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/memory/CMem.h"

namespace planisca {

// Larger pictures are refused: their alpha mask alone would take more than 32 MB.
constexpr uint32_t kMaxPictureSide = 16384;

struct PieceRecord {
    uint32_t x, y, w, h;
    const uint8_t* rows;  // the first row (not bounded when the row size is not known)
    uint32_t rowBytes;
};

class DataReader {
  public:
    explicit DataReader(const CMem& data)
        : bytes_(static_cast<const uint8_t*>(data.GetPtr())),
          size_(data.GetPtr() ? data.GetSize() : 0) {}
    size_t Size() const { return size_; }
    // The little-endian word at offset, or false past the end.
    bool Word(size_t offset, uint32_t* out) const {
        if (offset > size_ || size_ - offset < 4) return false;
        *out = static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<uint32_t>(bytes_[offset + 3]) << 24;
        return true;
    }
    // Reads count piece records through the offset table at tableOffset. rowBytesOf(w) gives a
    // row's size in the file, 0 when unknown (the rows are then not bounded: never read).
    template <typename RowBytes>
    bool Pieces(size_t tableOffset, uint32_t count, uint32_t width, uint32_t height,
                RowBytes rowBytesOf, std::vector<PieceRecord>* out) const {
        out->clear();
        if (tableOffset > size_ || (size_ - tableOffset) / 4 < count) return false;
        out->reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t at = 0;
            PieceRecord r{};
            if (!Word(tableOffset + 4 * size_t{i}, &at) || !Word(at, &r.x) || !Word(at + 4u, &r.y) ||
                !Word(at + 8u, &r.w) || !Word(at + 12u, &r.h))
                return false;
            if (uint64_t{r.x} + r.w > width || uint64_t{r.y} + r.h > height) return false;
            r.rowBytes = rowBytesOf(r.w);
            const uint64_t start = uint64_t{at} + 16;
            if (start + uint64_t{r.rowBytes} * r.h > size_) return false;
            r.rows = bytes_ + start;
            out->push_back(r);
        }
        return true;
    }

  private:
    const uint8_t* bytes_;
    size_t size_;
};

inline uint32_t RoundUp4(uint64_t n) { return static_cast<uint32_t>((n + 3) & ~uint64_t{3}); }

// Keeps a name as a NUL-terminated string in a block; empties the block for no name.
inline void KeepName(CMem* block, const char* name) {
    if (!name || !*name) {
        block->Free();
        return;
    }
    const size_t n = std::strlen(name) + 1;
    std::memcpy(block->Alloc(static_cast<unsigned>(n)), name, n);
}

inline const char* NameOf(const CMem& block) {
    return block.GetPtr() && block.GetSize() ? static_cast<const char*>(block.GetPtr()) : nullptr;
}

inline void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v);
    Put16(at + 2, v >> 16);
}
inline uint32_t Get16(const uint8_t* at) { return at[0] | static_cast<uint32_t>(at[1]) << 8; }
inline uint32_t Get32(const uint8_t* at) { return Get16(at) | Get16(at + 2) << 16; }

}  // namespace planisca
