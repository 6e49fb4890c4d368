// A window (offset, size) onto another stream. Positions are relative to the window and clamped
// into it; transfers are cut at its end. Does not own the source; writes go through to it.
#pragma once

#include <cstdint>

#include "Library/stream/LargeStream.h"

class TLargeRangeStream : public TLargeRandomStream {
  public:
    TLargeRangeStream(TLargeStream& source, int64_t offset, int64_t size);

    int64_t GetSize() override { return size_; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(uint16_t origin, int64_t offset) override;

  private:
    // count cut to what is left of the window; 0 when the source cannot be positioned.
    int32_t PrepareTransfer(int32_t count);

    TLargeStream& source_;
    int64_t offset_;
    int64_t size_;
    int64_t position_ = 0;
};
