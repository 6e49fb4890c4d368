// Reads a stream bit by bit, most significant bit first, for the demultiplexer, the stream
// scanners and the cut tool.
//
// The source is read in 32,784-byte chunks into a buffer of 8196 words. When a chunk fills the
// buffer, its last word is held back as the first word of the next chunk, so that a peek across a
// word boundary always finds the following word. Past the end of the source the reader delivers
// zero bits, and once a refill finds no more data EndOfStream() is set and PeekBits returns 0.
// Does not own the source; the source's read errors pass through. The hot calls are inline.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/stream/LargeStream.h"

class TLargeBitStreamReader {
  public:
    static constexpr int32_t kBufferWords = 8196;

    // Starts at the source's current position.
    explicit TLargeBitStreamReader(TLargeStream& source);
    TLargeBitStreamReader(const TLargeBitStreamReader&) = delete;
    TLargeBitStreamReader& operator=(const TLargeBitStreamReader&) = delete;

    // The next count bits (0..32) without consuming them; 0 once the end is reached.
    uint32_t PeekBits(int32_t count) const {
        if (endOfStream_) return 0;
        const int32_t left = freeBit_ + 1;  // 1..32 bits left in the current word
        const uint32_t word = words_[index_];
        if (count <= left)
            return static_cast<uint32_t>(uint64_t{word} >> (left - count)) & Mask(count);
        const int32_t more = count - left;  // 1..31 bits from the next word
        return ((word & Mask(left)) << more) | (words_[index_ + 1] >> (32 - more));
    }
    // Consumes count bits (0..32).
    void SkipBits(int32_t count) {
        freeBit_ -= count;
        bitsConsumed_ += count;
        if (freeBit_ < 0) {
            freeBit_ += 32;
            if (++index_ >= validWords_) Fill();
        }
    }
    uint32_t ReadBits(int32_t count) {
        const uint32_t value = PeekBits(count);
        SkipBits(count);
        return value;
    }
    // Skips to the next byte boundary (nothing when on one).
    void ByteAlign() {
        const int32_t partial = (freeBit_ + 1) % 8;
        if (partial != 0) SkipBits(partial);
    }

    bool EndOfStream() const { return endOfStream_; }
    int64_t BitsConsumed() const { return bitsConsumed_; }

  private:
    static uint32_t Mask(int32_t count) {
        return static_cast<uint32_t>((uint64_t{1} << count) - 1);
    }
    void Fill();

    TLargeStream& source_;
    std::unique_ptr<uint32_t[]> words_;  // host order
    int32_t index_ = 0;
    int32_t validWords_ = 0;
    int32_t carry_ = 0;  // 1: the last word of a full fill was held back as word 0 of the next
    int32_t freeBit_ = 31;
    bool endOfStream_ = false;
    int64_t bitsConsumed_ = 0;
};
