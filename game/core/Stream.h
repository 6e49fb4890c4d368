// The two memory streams through which every binary state of the game is serialised. Numbers are
// written as little-endian images of their width (the Put/Get helpers), whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace kivo::game {

class StreamWriter {
  public:
    StreamWriter& Write(const void* begin, const void* end);
    StreamWriter& Reserve(size_t bytes);
    StreamWriter& PutU16(uint16_t v);
    StreamWriter& PutU32(uint32_t v);
    StreamWriter& PutU64(uint64_t v);

    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t>& Data() { return data_; }

  private:
    std::vector<uint8_t> data_;
};

// Reads from a private copy of the bytes. A read past the end throws std::out_of_range with the
// text "too many read" and changes nothing.
class StreamReader {
  public:
    StreamReader(const void* begin, const void* end);

    StreamReader& Read(void* destination, size_t n);
    uint16_t GetU16();
    uint32_t GetU32();
    uint64_t GetU64();

    uint32_t Position() const { return position_; }
    size_t Size() const { return data_.size(); }
    size_t Left() const { return data_.size() - position_; }
    // Throws "too many read" unless count items of itemBytes each are still there; readers call
    // it before sizing a container by a stored count.
    void Require(uint64_t count, size_t itemBytes) const;

  private:
    std::vector<uint8_t> data_;
    uint32_t position_ = 0;
};

}  // namespace kivo::game
