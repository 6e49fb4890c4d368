// The bit writer through which every MPEG syntax element goes, most significant bit first, and
// the counting writer that only counts the bits a picture or slice would take.
//
// Bits collect in a 32-bit accumulator; each full accumulator becomes a big-endian word of an
// 8196-word buffer, and the stream is touched only when the buffer is full (every 32,784 bytes),
// by Flush, FlushBuffer and WriteBytes. Does not own its stream; the stream's write errors
// (EWriteError, EOSError) pass through. WriteBits is on the encoder's hottest path and is inline.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>

#include "Library/stream/LargeStream.h"

class TLargeBitStreamWriter {
  public:
    static constexpr int32_t kBufferWords = 8196;

    // stream may be null: the counting writer.
    explicit TLargeBitStreamWriter(TLargeStream* stream);
    virtual ~TLargeBitStreamWriter() = default;
    TLargeBitStreamWriter(const TLargeBitStreamWriter&) = delete;
    TLargeBitStreamWriter& operator=(const TLargeBitStreamWriter&) = delete;

    // Appends the low count bits of value (count 0..32), most significant first.
    void WriteBits(uint32_t value, int32_t count) {
        bitsSinceBase_ += count;
        const uint32_t bits = value & static_cast<uint32_t>((uint64_t{1} << count) - 1);
        const int32_t room = freeBit_ + 1;  // 1..32 bits left in the accumulator
        if (count < room) {
            accumulator_ |= static_cast<uint32_t>(uint64_t{bits} << (room - count));
            freeBit_ -= count;
            return;
        }
        // The field completes the accumulator; its last `rest` bits (0..31) start the next one.
        const int32_t rest = count - room;
        words_[wordCount_++] = ToBigEndian(accumulator_ | (bits >> rest));
        if (wordCount_ >= kBufferWords) {
            accumulator_ = 0;
            freeBit_ = 31;
            FlushBuffer();
        }
        accumulator_ = static_cast<uint32_t>(uint64_t{bits} << (32 - rest));
        freeBit_ = 31 - rest;
    }
    // count <= 0 writes nothing.
    void WriteZeroBits(int32_t count);
    // ByteAlign, FlushBuffer, then the bytes themselves; counts 8 bits per byte.
    void WriteBytes(const void* data, int32_t count);
    // Zero bits up to the next byte boundary.
    void ByteAlign();
    // Writes the buffered words and the whole bytes of the accumulator; 0..7 bits stay pending.
    void FlushBuffer();
    // ByteAlign, then FlushBuffer: every bit written is in the stream.
    void Flush();

    int64_t GetBitPosition() const { return base_ + bitsSinceBase_; }
    // Folds the bits written since the base into the base; the position does not change.
    void NormalizeBitCount() {
        base_ += bitsSinceBase_;
        bitsSinceBase_ = 0;
    }
    void SetBitPosition(int64_t value) {
        base_ = value;
        bitsSinceBase_ = 0;
    }

    TLargeStream* Stream() const { return stream_; }

  private:
    static uint32_t ToBigEndian(uint32_t word) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(word);
        return word;
    }

    // 64 bits wide so that long runs between NormalizeBitCount calls cannot overflow.
    int64_t bitsSinceBase_ = 0;
    int64_t base_ = 0;
    TLargeStream* stream_;
    std::unique_ptr<uint32_t[]> words_;  // big-endian words
    int32_t wordCount_ = 0;
    uint32_t accumulator_ = 0;  // pending bits, left-aligned
    // The accumulator bit the next bit goes to: 31 (empty) down to 0.
    int32_t freeBit_ = 31;
};

// The counting writer: the same interface with no stream; Flush and WriteBytes only count.
class TLargeNullBitStreamWriter : public TLargeBitStreamWriter {
  public:
    TLargeNullBitStreamWriter() : TLargeBitStreamWriter(nullptr) {}
};
