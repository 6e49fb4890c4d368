// A read-only view of the user data of a raw CD-XA image (the .bin of a VideoCD): each 2352-byte
// sector contributes its 2324 bytes of Mode 2 Form 2 user data, which follow 12 bytes of sync, a
// 4-byte header and an 8-byte subheader. A partial sector at the end of the image is ignored.
// Sector headers are not checked: whatever the image holds is passed through. Does not own the
// source; writes are refused (Write returns 0).
#pragma once

#include <cstdint>

#include "Library/stream/LargeStream.h"

class TLargeCDXAExtractDataStream : public TLargeRandomStream {
  public:
    static constexpr int32_t kRawSectorSize = 2352;
    static constexpr int32_t kUserDataSize = 2324;
    static constexpr int32_t kUserDataOffset = 24;

    explicit TLargeCDXAExtractDataStream(TLargeStream& source);

    int64_t GetSize() override { return size_; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t origin, int64_t offset) override;

  private:
    TLargeStream& source_;
    int64_t position_ = 0;
    int64_t size_;
};
