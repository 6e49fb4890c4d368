// A four-block write-back cache over another stream (the video encoder keeps its two-pass
// statistics behind one). Blocks are read from the source whole (up to its end) and written back
// with only their valid bytes, lower blocks first, so the source grows sequentially.
//
// Does not own the source. A source that cannot be positioned where a block lies raises
// EReadError or EWriteError rather than ending the transfer short. Dirty blocks are written back
// by Flush, SetSize and the destructor; the destructor cannot report a failure, so callers that
// must know call Flush first.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/stream/LargeStream.h"

namespace large_stream {
class BlockSet;
struct CacheBlock;
}  // namespace large_stream

class TLargeCacheRandomAccessStream : public TLargeRandomStream {
  public:
    // blockSize > 0; the video encoder passes 65,536.
    TLargeCacheRandomAccessStream(TLargeStream& source, int32_t blockSize);
    ~TLargeCacheRandomAccessStream() override;

    int64_t GetSize() override { return size_; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Clamped into 0..size.
    int64_t Seek(uint16_t origin, int64_t offset) override;
    // Writes back the dirty blocks, sets the source's size and takes the source's state again.
    void SetSize(int64_t newSize) override;

    // Writes back every dirty block now, raising what the source raises.
    void Flush();

  private:
    large_stream::CacheBlock* GetBlock(int64_t b, bool forWriting);
    void WriteBackBlock(large_stream::CacheBlock& block);
    // Positions the source; false when it does not land on the offset.
    bool MoveSource(int64_t offset);
    void Refresh();

    TLargeStream& source_;
    int32_t blockSize_;
    std::unique_ptr<large_stream::BlockSet> blocks_;
    int64_t position_ = 0;
    int64_t size_ = 0;
    int64_t blockCount_ = 0;
    int64_t sourcePosition_ = 0;
};
