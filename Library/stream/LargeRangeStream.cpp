/*
 * Transfers within the window keep a position of their own: PrepareTransfer cuts the count and
 * moves the source to the matching place, then Read or Write runs the source and advances by what
 * it moved.
 */
#include "Library/stream/LargeRangeStream.h"

#include <algorithm>

TLargeRangeStream::TLargeRangeStream(TLargeStream& source, int64_t offset, int64_t size)
    : source_(source), offset_(offset), size_(std::max<int64_t>(size, 0)) {}

int32_t TLargeRangeStream::PrepareTransfer(int32_t count) {
    // With size 100 and position 90, a count of 32 becomes 10; a negative count becomes 0, which
    // keeps the bounds of clamp in order.
    const auto n =
        static_cast<int32_t>(std::clamp<int64_t>(size_ - position_, 0, std::max(count, 0)));
    if (n == 0) return 0;
    const int64_t target = offset_ + position_;
    return source_.Seek(kFromBeginning, target) == target ? n : 0;
}

int32_t TLargeRangeStream::Read(void* buffer, int32_t count) {
    const int32_t n = PrepareTransfer(count);
    if (n == 0) return 0;
    const int32_t got = std::max(0, source_.Read(buffer, n));
    position_ += got;
    return got;
}

int32_t TLargeRangeStream::Write(const void* buffer, int32_t count) {
    const int32_t n = PrepareTransfer(count);
    if (n == 0) return 0;
    const int32_t put = std::max(0, source_.Write(buffer, n));
    position_ += put;
    return put;
}

int64_t TLargeRangeStream::Seek(uint16_t origin, int64_t offset) {
    position_ = ClampedSeekTarget(origin, offset, position_, size_);
    return position_;
}
