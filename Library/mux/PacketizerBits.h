// Small readers shared by the packetizer parsers: big-endian words, a bit reader and writer that
// never passes a given end (reads past it answer 0 and clear Ok), the 30-bit rate values of the
// video user data, and a forward scanner over a source stream for the prescans.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Library/stream/LargeStream.h"

inline uint32_t ReadBE32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

class TBoundedBits {
  public:
    // Bits of data[byteStart .. end).
    TBoundedBits(uint8_t* data, int32_t end, int32_t byteStart)
        : data_(data), endBits_(int64_t{end} * 8), bit_(int64_t{byteStart} * 8) {}
    TBoundedBits(const uint8_t* data, int32_t end, int32_t byteStart)
        : TBoundedBits(const_cast<uint8_t*>(data), end, byteStart) {
        readOnly_ = true;
    }

    uint32_t Read(int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i, ++bit_) {
            if (bit_ >= endBits_) {
                ok_ = false;
                v <<= 1;
                continue;
            }
            v = (v << 1) | ((data_[bit_ >> 3] >> (7 - (bit_ & 7))) & 1);
        }
        return v;
    }
    void Skip(int32_t n) {
        bit_ += n;
        if (bit_ > endBits_) ok_ = false;
    }
    // Writes the low n bits of v in place; bits past the end are dropped.
    void Write(int32_t n, uint32_t v) {
        for (int32_t i = n - 1; i >= 0; --i, ++bit_) {
            if (bit_ >= endBits_ || readOnly_) {
                ok_ = false;
                continue;
            }
            const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit_ & 7));
            if ((v >> i) & 1)
                data_[bit_ >> 3] |= mask;
            else
                data_[bit_ >> 3] &= static_cast<uint8_t>(~mask);
        }
    }
    bool Ok() const { return ok_; }

  private:
    uint8_t* data_;
    int64_t endBits_;
    int64_t bit_;
    bool ok_ = true;
    bool readOnly_ = false;
};

// A 30-bit value stored as two 15-bit halves, low half first, each followed by a marker bit.
inline uint32_t ReadSplit30(TBoundedBits& bits) {
    const uint32_t low = bits.Read(15);
    bits.Skip(1);
    const uint32_t high = bits.Read(15);
    bits.Skip(1);
    return low | (high << 15);
}

// Reads a stream forwards from its start through a 64 KB window.
class TSourceScanner {
  public:
    explicit TSourceScanner(TLargeStream& source) : source_(source) {
        source_.Seek(TLargeStream::kFromBeginning, 0);
        size_ = source_.GetSize();
        source_.Seek(TLargeStream::kFromBeginning, 0);
    }
    int64_t Size() const { return size_; }
    int64_t Position() const { return base_ + pos_; }

    // Copies up to count bytes from the current position; answers the bytes available.
    int32_t Peek(uint8_t* out, int32_t count) {
        Ensure(count);
        const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(buffer_.size()) - pos_);
        for (int32_t i = 0; i < n; ++i) out[i] = buffer_[static_cast<size_t>(pos_ + i)];
        return n;
    }
    bool PeekBE32(uint32_t& v) {
        uint8_t b[4];
        if (Peek(b, 4) < 4) return false;
        v = ReadBE32(b);
        return true;
    }
    void Skip(int64_t n) {
        while (n > 0) {
            const int64_t inBuffer = static_cast<int64_t>(buffer_.size()) - pos_;
            if (n <= inBuffer) {
                pos_ += static_cast<int32_t>(n);
                return;
            }
            n -= inBuffer;
            pos_ = static_cast<int32_t>(buffer_.size());
            if (!Ensure(1)) return;
        }
    }
    // Moves to the next 00 00 01 prefix; false at the end.
    bool NextStartCode() {
        for (;;) {
            if (!Ensure(3)) return false;
            const uint8_t* b = buffer_.data() + pos_;
            const size_t avail = buffer_.size() - static_cast<size_t>(pos_);
            // Find the 01 byte of a prefix; the two bytes before it must be zero.
            const void* one = std::memchr(b + 2, 1, avail - 2);
            if (!one) {
                pos_ = static_cast<int32_t>(buffer_.size()) - 2;
                continue;
            }
            const int32_t at = static_cast<int32_t>(static_cast<const uint8_t*>(one) - b) - 2;
            if (b[at] == 0 && b[at + 1] == 0) {
                pos_ += at;
                return true;
            }
            pos_ += at + 1;
        }
    }
    // Moves byte by byte to the first position where match(b0, b1) holds, within limit bytes.
    template <typename Match>
    bool FindPair(int64_t limit, Match match) {
        for (int64_t i = 0; i < limit; ++i) {
            if (!Ensure(2)) return false;
            if (match(buffer_[static_cast<size_t>(pos_)], buffer_[static_cast<size_t>(pos_ + 1)]))
                return true;
            ++pos_;
        }
        return false;
    }

  private:
    // Makes at least count bytes available from pos_ when the stream has them.
    bool Ensure(int32_t count) {
        if (static_cast<int32_t>(buffer_.size()) - pos_ >= count) return true;
        buffer_.erase(buffer_.begin(), buffer_.begin() + pos_);
        base_ += pos_;
        pos_ = 0;
        const size_t have = buffer_.size();
        buffer_.resize(have + kWindow);
        int32_t got = 0;
        while (got < kWindow) {
            const int32_t n = source_.Read(buffer_.data() + have + got, kWindow - got);
            if (n <= 0) break;
            got += n;
        }
        buffer_.resize(have + static_cast<size_t>(got));
        return static_cast<int32_t>(buffer_.size()) >= count;
    }

    static constexpr int32_t kWindow = 65536;
    TLargeStream& source_;
    std::vector<uint8_t> buffer_;
    int32_t pos_ = 0;
    int64_t base_ = 0;
    int64_t size_ = 0;
};
