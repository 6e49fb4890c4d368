// The byte stream behind the decode graph's reader: a window that starts as the copy of the
// caller's initial data and is refilled from the input ring as reading reaches its end.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dshow/ByteRing.h"

namespace dshow {

class RingStream {
  public:
    // Takes a copy of the initial data. The window holds at least 64 KiB so that a stream opened
    // with little or no initial data still refills in useful pieces.
    RingStream(const uint8_t* data, size_t length, ByteRing& input);

    // Reads up to n bytes at the read position without waiting. Returns the count delivered
    // (0 when the data has not arrived yet).
    size_t Read(uint8_t* out, size_t n);

    int64_t Position() const;
    // Stream position of the window's end: everything before it has arrived.
    int64_t Available() const;
    const uint8_t* InitialData() const { return initial_.data(); }

  private:
    mutable std::mutex lock_;
    ByteRing& input_;
    std::vector<uint8_t> initial_;
    std::vector<uint8_t> window_;
    int64_t windowStart_ = 0;
    int64_t windowValid_ = 0;
    int64_t readPos_ = 0;
};

}  // namespace dshow
