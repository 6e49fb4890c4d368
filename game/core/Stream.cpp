/*
 * Appends values to a growing byte buffer and reads them back from a copied one, lowest byte
 * first. The Put helpers store bytes by shifting, and the Get helpers rebuild them through Read,
 * which holds the bounds check and advances the position. Fields must be read in the order and
 * widths they were written, since the stream carries no tags.
 */
#include "game/core/Stream.h"

#include <cstring>

namespace kivo::game {

StreamWriter& StreamWriter::Write(const void* begin, const void* end) {
    const auto* b = static_cast<const uint8_t*>(begin);
    const auto* e = static_cast<const uint8_t*>(end);
    // A null begin, an empty range or a reversed one appends nothing. The range must not lie in
    // this writer's own buffer, which the insert may move.
    if (b && e > b) data_.insert(data_.end(), b, e);
    return *this;
}

StreamWriter& StreamWriter::Reserve(size_t bytes) {
    data_.reserve(bytes);
    return *this;
}

// Little-endian words go straight into the grown buffer: bodies are mostly words, and a range
// insert per word costs more than the word.
StreamWriter& StreamWriter::PutU16(uint16_t v) {
    const size_t at = data_.size();
    data_.resize(at + 2);
    // Taken after the resize, which may reallocate the buffer.
    uint8_t* p = data_.data() + at;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    return *this;
}

StreamWriter& StreamWriter::PutU32(uint32_t v) {
    const size_t at = data_.size();
    data_.resize(at + 4);
    uint8_t* p = data_.data() + at;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
    return *this;
}

StreamWriter& StreamWriter::PutU64(uint64_t v) {
    PutU32(uint32_t(v));
    return PutU32(uint32_t(v >> 32));
}

StreamReader::StreamReader(const void* begin, const void* end) {
    const auto* b = static_cast<const uint8_t*>(begin);
    const auto* e = static_cast<const uint8_t*>(end);
    if (b && e > b) data_.assign(b, e);
}

StreamReader& StreamReader::Read(void* destination, size_t n) {
    // Tested before the copy, so a failed read leaves both destination and position untouched.
    if (n > Left()) throw std::out_of_range("too many read");
    if (n) std::memcpy(destination, data_.data() + position_, n);
    position_ += static_cast<uint32_t>(n);
    return *this;
}

uint16_t StreamReader::GetU16() {
    uint8_t b[2];
    Read(b, 2);
    return uint16_t(b[0] | b[1] << 8);
}

uint32_t StreamReader::GetU32() {
    uint8_t b[4];
    Read(b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint64_t StreamReader::GetU64() {
    // The low half is read in its own statement because the operands of | have no fixed evaluation
    // order, and the halves must be consumed low first.
    const uint64_t low = GetU32();
    return low | uint64_t(GetU32()) << 32;
}

void StreamReader::Require(uint64_t count, size_t itemBytes) const {
    // Dividing avoids the overflow that count * itemBytes could produce with a damaged count. With
    // 10 bytes left and 4-byte items, 2 pass and 3 throw. An itemBytes of 0 checks nothing.
    if (itemBytes && count > Left() / itemBytes) throw std::out_of_range("too many read");
}

}  // namespace kivo::game
