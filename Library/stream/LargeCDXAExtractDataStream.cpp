/*
 * Maps positions in the joined user data to positions in the raw image, one sector piece at a
 * time.
 */
#include "Library/stream/LargeCDXAExtractDataStream.h"

#include <algorithm>

TLargeCDXAExtractDataStream::TLargeCDXAExtractDataStream(TLargeStream& source)
    : source_(source),
      size_(std::max<int64_t>(source.GetSize(), 0) / kRawSectorSize * kUserDataSize) {}

int32_t TLargeCDXAExtractDataStream::Read(void* buffer, int32_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    const auto wanted =
        static_cast<int32_t>(std::clamp<int64_t>(size_ - position_, 0, std::max(count, 0)));
    int32_t done = 0;
    while (done < wanted) {
        const int64_t sector = position_ / kUserDataSize;
        const auto inSector = static_cast<int32_t>(position_ % kUserDataSize);
        const int32_t n = std::min(kUserDataSize - inSector, wanted - done);
        // Position 5000 is byte 352 of sector 2, so the target is 2 * 2352 + 24 + 352 = 5080.
        const int64_t target = sector * kRawSectorSize + kUserDataOffset + inSector;
        if (source_.Seek(kFromBeginning, target) != target) break;
        const int32_t got = source_.Read(out + done, n);
        if (got <= 0) break;
        // Advances by what arrived, so a short read resumes mid-sector.
        position_ += got;
        done += got;
    }
    return done;
}

int32_t TLargeCDXAExtractDataStream::Write(const void* /*buffer*/, int32_t /*count*/) { return 0; }

int64_t TLargeCDXAExtractDataStream::Seek(uint16_t origin, int64_t offset) {
    position_ = ClampedSeekTarget(origin, offset, position_, size_);
    return position_;
}
