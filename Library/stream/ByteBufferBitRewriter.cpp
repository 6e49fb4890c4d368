/*
 * Reads and overwrites bit fields in a caller's buffer, highest bit first. The position is a byte
 * index plus a bit index running from 7 down to 0; SkipBits and WriteBits work one byte at a time
 * and move it through Advance, while PeekBits walks a copy. Attach must come first, and since no
 * buffer length is kept, the caller must keep the counts inside the buffer.
 */
#include "Library/stream/ByteBufferBitRewriter.h"

#include <algorithm>

namespace {

uint32_t Mask(int32_t count) { return static_cast<uint32_t>((uint64_t{1} << count) - 1); }

}  // namespace

void TByteBufferBitRewriter::Attach(void* buffer, bool clearAhead) {
    buffer_ = static_cast<uint8_t*>(buffer);
    byteIndex_ = 0;
    bitIndex_ = 7;
    clearAhead_ = clearAhead;
    clearPending_ = false;
    if (clearAhead_) buffer_[0] = 0;
}

void TByteBufferBitRewriter::Advance(int32_t bits) {
    // bits must not exceed bitIndex_ + 1; the callers cap it, because a step enters at most one
    // new byte.
    bitIndex_ -= bits;
    if (bitIndex_ < 0) {
        bitIndex_ = 7;
        ++byteIndex_;
        // Only marked here, so a field that ends with the buffer's last byte does not cause a
        // write past it.
        clearPending_ = clearAhead_;
    }
}

uint32_t TByteBufferBitRewriter::PeekBits(int32_t count) const {
    uint64_t result = 0;
    int32_t index = byteIndex_;
    int32_t bit = bitIndex_;
    bool pending = clearPending_;
    while (count > 0) {
        const uint32_t byte = pending ? 0 : buffer_[index];
        const int32_t take = std::min(count, bit + 1);
        const int32_t shift = bit - take + 1;
        // From bit 5, a count of 10 takes 6 bits of this byte, then the top 4 of the next.
        result = (result << take) | ((byte >> shift) & Mask(take));
        count -= take;
        bit -= take;
        if (bit < 0) {
            bit = 7;
            ++index;
            // Bytes after the current one have not been reached; clear-ahead has not zeroed them
            // yet but will before their first use, so they read as zeros too.
            pending = clearAhead_;
        }
    }
    return static_cast<uint32_t>(result);
}

void TByteBufferBitRewriter::SkipBits(int32_t count) {
    while (count > 0) {
        TouchCurrentByte();
        const int32_t take = std::min(count, bitIndex_ + 1);
        Advance(take);
        count -= take;
    }
}

void TByteBufferBitRewriter::WriteBits(uint32_t value, int32_t count) {
    int32_t remaining = count;
    while (remaining > 0) {
        TouchCurrentByte();
        const int32_t take = std::min(remaining, bitIndex_ + 1);
        const int32_t shift = bitIndex_ - take + 1;
        const uint32_t field = Mask(take) << shift;
        // The highest remaining bits go first: 13 bits from bit 7 put value >> 5 in the first byte
        // and the low 5 bits, shifted up by 3, in the second.
        const uint32_t bits =
            static_cast<uint32_t>((uint64_t{value} >> (remaining - take)) << shift);
        buffer_[byteIndex_] = static_cast<uint8_t>((buffer_[byteIndex_] & ~field) | (bits & field));
        remaining -= take;
        Advance(take);
    }
}

void TByteBufferBitRewriter::ByteAlign() {
    // At bit 7 the position is already aligned and stays; at bit 4, five bits are skipped.
    if (bitIndex_ != 7) SkipBits(bitIndex_ + 1);
}
