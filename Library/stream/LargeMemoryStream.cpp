/*
 * Keeps the stream's bytes in one block from the C heap. SetSize is the place where the block
 * grows or shrinks, and both Write and SetMinCapacity go through it. The position stays within
 * 0..size_, so a write starts inside or right at the end of the data and leaves no gap.
 */
#include "Library/stream/LargeMemoryStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Library/stream/LargeStreamLocal.h"

using namespace large_stream;

namespace {
// The largest int32_t, so that sizes, positions and capacities within it fit their 32-bit fields.
constexpr int64_t kMaxSize = 0x7FFFFFFF;
}

TLargeMemoryStream::~TLargeMemoryStream() { Clear(); }

void TLargeMemoryStream::Clear() {
    std::free(memory_);
    memory_ = nullptr;
    position_ = 0;
    size_ = 0;
    capacity_ = 0;
}

void TLargeMemoryStream::SetMinCapacity(int64_t minCapacity) {
    const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(minCapacity, 0, kMaxSize));
    if (clamped == minCapacity_) return;
    minCapacity_ = clamped;
    // Applies the new minimum at once: the block is grown or shrunk while the size stays.
    SetSize(size_);
}

void TLargeMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0 || newSize > kMaxSize) RaiseSizeNotCorrect();
    // Rounds up to whole steps: 5000 becomes 8192, 4096 stays and 0 stays 0.
    const int64_t rounded = (newSize + kAllocationStep - 1) / kAllocationStep * kAllocationStep;
    // The outer limit matters near the top, where 0x7FFFFFFF rounds up to 0x80000000 and would no
    // longer fit an int32_t.
    const auto capacity =
        static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(minCapacity_, rounded), kMaxSize));
    if (capacity != capacity_) {
        // Handled apart because realloc with size 0 may return null, which would look like a lack
        // of memory.
        if (capacity == 0) {
            std::free(memory_);
            memory_ = nullptr;
        } else {
            // The result goes to its own variable: when realloc fails, the old block is still
            // valid and the fields still describe it.
            void* grown = std::realloc(memory_, static_cast<size_t>(capacity));
            if (grown == nullptr) throw EOutOfMemory("Out of memory");
            memory_ = static_cast<uint8_t*>(grown);
        }
        capacity_ = capacity;
    }
    size_ = static_cast<int32_t>(newSize);
    position_ = std::clamp(position_, 0, size_);
}

int32_t TLargeMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    const int32_t n = std::min(size_ - position_, count);
    if (n <= 0) return 0;
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TLargeMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    // Added in 64 bits so that the sum cannot overflow; an end past the limit makes SetSize raise
    // before anything is copied.
    const int64_t end = int64_t{position_} + count;
    // SetSize may move the block, so the target address is worked out after it.
    if (end > size_) SetSize(end);
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = static_cast<int32_t>(end);
    return count;
}

int64_t TLargeMemoryStream::Seek(uint16_t origin, int64_t offset) {
    position_ = static_cast<int32_t>(ClampedSeekTarget(origin, offset, position_, size_));
    return position_;
}
