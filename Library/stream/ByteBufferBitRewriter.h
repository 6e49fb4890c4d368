// Reads and overwrites bit fields in place inside a byte buffer, most significant bit first: the
// video encoder builds headers in one, and the cut tool patches time codes and header fields of
// existing packets. Only the bits of a field change; the other bits of the bytes it touches stay.
//
// With clear-ahead, byte 0 is zeroed when attached and every later byte is zeroed before its
// first bit is read, skipped or written, so a header can be built in a dirty buffer. A byte is
// never touched before a field reaches it, so the buffer need not extend past the last field.
//
// Does not own the buffer and checks no bounds: the caller's buffer must hold every bit it moves
// over.
#pragma once

#include <cstdint>

class TByteBufferBitRewriter {
  public:
    void Attach(void* buffer, bool clearAhead);

    // The next count bits (0..32) without moving.
    uint32_t PeekBits(int32_t count) const;
    void SkipBits(int32_t count);
    uint32_t ReadBits(int32_t count) {
        const uint32_t value = PeekBits(count);
        SkipBits(count);
        return value;
    }
    // Overwrites the next count bits (0..32) with the low count bits of value and moves on.
    void WriteBits(uint32_t value, int32_t count);
    // Moves to the next byte boundary (nothing when on one).
    void ByteAlign();
    // The bytes touched so far: the byte index, plus one when inside a byte.
    int32_t GetByteCount() const { return byteIndex_ + (bitIndex_ != 7 ? 1 : 0); }

  private:
    // Zeroes the current byte if clear-ahead reached it and it is still unused.
    void TouchCurrentByte() {
        if (clearPending_) {
            buffer_[byteIndex_] = 0;
            clearPending_ = false;
        }
    }
    void Advance(int32_t bits);

    uint8_t* buffer_ = nullptr;
    int32_t byteIndex_ = 0;
    int32_t bitIndex_ = 7;  // 7 = most significant
    bool clearAhead_ = false;
    bool clearPending_ = false;
};
