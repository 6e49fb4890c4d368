/*
 * Joins a block of initial bytes and the later input of a ring into one forward-only stream. Read
 * copies from the window and, when the read position reaches its end, overwrites it from the ring
 * and moves its start there. One mutex covers window and positions, so Position and Available may
 * be asked from another thread.
 */
#include "platform/dshow/RingStream.h"

#include <algorithm>
#include <cstring>

namespace dshow {

namespace {
constexpr size_t kMinWindow = 65536;
}

RingStream::RingStream(const uint8_t* data, size_t length, ByteRing& input)
    : input_(input), initial_(data, data + length) {
    window_.assign(std::max(length, kMinWindow), 0);
    if (length != 0) std::memcpy(window_.data(), data, length);
    // Counts the filled bytes, not the window's size: with 100 initial bytes the window holds
    // 65536, yet the first refill comes at position 100.
    windowValid_ = static_cast<int64_t>(length);
}

size_t RingStream::Read(uint8_t* out, size_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t delivered = 0;
    while (delivered < n) {
        const int64_t windowEnd = windowStart_ + windowValid_;
        if (readPos_ >= windowStart_ && readPos_ < windowEnd) {
            const size_t offset = static_cast<size_t>(readPos_ - windowStart_);
            const size_t chunk = std::min(n - delivered, static_cast<size_t>(windowEnd - readPos_));
            std::memcpy(out + delivered, window_.data() + offset, chunk);
            delivered += chunk;
            readPos_ += static_cast<int64_t>(chunk);
        } else if (readPos_ == windowEnd) {
            // Refill without waiting; the ring may hand over less than asked at its wrap point.
            size_t filled = 0;
            while (filled < window_.size()) {
                size_t got = 0;
                if (input_.Read(window_.data() + filled, window_.size() - filled, &got) != 0 ||
                    got == 0) {
                    break;
                }
                filled += got;
            }
            // Nothing has arrived: the positions stay as they are, and the next Read tries the
            // ring again from here.
            if (filled == 0) break;
            windowStart_ = readPos_;
            windowValid_ = static_cast<int64_t>(filled);
        } else {
            break;
        }
    }
    return delivered;
}

int64_t RingStream::Position() const {
    std::lock_guard<std::mutex> guard(lock_);
    return readPos_;
}

int64_t RingStream::Available() const {
    std::lock_guard<std::mutex> guard(lock_);
    return windowStart_ + windowValid_;
}

}  // namespace dshow
