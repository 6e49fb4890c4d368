/*
 * Moves bytes between a writer and a reader through a fixed circular buffer guarded by one mutex.
 * The held bytes start at readPos_ and run for fill_ bytes, wrapping at the end, so the write
 * position is worked out when needed. A writer sleeps on spaceFreed_ and a reader on dataWritten_,
 * and each side signals the other after its copy.
 */
#include "platform/dshow/ByteRing.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dshow {

ByteRing::ByteRing(size_t size, uint32_t writeTimeoutMs, uint32_t readTimeoutMs)
    : buffer_(size), writeTimeoutMs_(writeTimeoutMs), readTimeoutMs_(readTimeoutMs) {}

int ByteRing::Write(const uint8_t* data, size_t n, size_t* written,
                    const std::atomic<bool>* cancel) {
    size_t done = 0;
    std::unique_lock<std::mutex> guard(lock_);
    while (done < n) {
        if (fill_ == buffer_.size()) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(writeTimeoutMs_);
            const bool freed = spaceFreed_.wait_until(guard, deadline, [&] {
                return fill_ < buffer_.size() || (cancel != nullptr && cancel->load());
            });
            if (!freed || fill_ == buffer_.size()) {
                if (written != nullptr) *written = done;
                return 1;
            }
        }
        const size_t size = buffer_.size();
        const size_t writePos = (readPos_ + fill_) % size;
        // Stops at the buffer's end; the loop then copies the rest from the start. With size 10,
        // readPos_ 6 and fill_ 2, writePos is 8 and 8 bytes are free, but only 2 go in first.
        const size_t contiguous = std::min(size - fill_, size - writePos);
        const size_t chunk = std::min(contiguous, n - done);
        std::memcpy(buffer_.data() + writePos, data + done, chunk);
        fill_ += chunk;
        done += chunk;
        ++writes_;
        dataWritten_.notify_all();
    }
    if (written != nullptr) *written = done;
    return 0;
}

int ByteRing::Read(uint8_t* out, size_t n, size_t* got) {
    std::unique_lock<std::mutex> guard(lock_);
    if (fill_ == 0) {
        dataWritten_.wait_for(guard, std::chrono::milliseconds(readTimeoutMs_),
                              [&] { return fill_ != 0; });
        if (fill_ == 0) {
            if (got != nullptr) *got = 0;
            return 1;
        }
    }
    const size_t chunk = std::min({n, fill_, buffer_.size() - readPos_});
    std::memcpy(out, buffer_.data() + readPos_, chunk);
    readPos_ = (readPos_ + chunk) % buffer_.size();
    fill_ -= chunk;
    spaceFreed_.notify_all();
    if (got != nullptr) *got = chunk;
    return 0;
}

bool ByteRing::WaitForData(uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    if (fill_ != 0) return true;
    const uint64_t seen = writes_;
    dataWritten_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return writes_ != seen; });
    return fill_ != 0;
}

void ByteRing::Wake() {
    // Holding the lock keeps the signal from falling between a waiter's check and its sleep.
    std::lock_guard<std::mutex> guard(lock_);
    spaceFreed_.notify_all();
    dataWritten_.notify_all();
}

size_t ByteRing::Fill() const {
    std::lock_guard<std::mutex> guard(lock_);
    return fill_;
}

}  // namespace dshow
