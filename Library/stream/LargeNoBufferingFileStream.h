// A file stream that bypasses the system file cache: the file is opened for direct I/O and read
// and written only in whole blocks of about 64 KB (65,536 rounded down to whole sectors of the
// device), at block-aligned offsets from block-aligned buffers, through a four-block write-back
// cache. Where the file system refuses direct I/O (tmpfs) the same block I/O runs on an ordinary
// handle.
//
// While open the file on disk is a whole number of blocks long; when freed, the file is cut back
// to its true size (unless it was created delete-on-close, when it is removed). Failures of the
// final write-back in the destructor are ignored, as a destructor cannot report them.
#pragma once

#include <cstdint>
#include <memory>

#include "Library/stream/LargeFileStream.h"

namespace large_stream {
class BlockSet;
struct CacheBlock;
}  // namespace large_stream

class TLargeNoBufferingFileStream_NonOverlaped : public TLargeFileStream {
  public:
    // Mode as for TLargeFileStream. A write-only open is made read/write, so that blocks can be
    // read before they are partly overwritten. When the sector size of the device cannot be
    // found, raises the create or open error of the mode.
    TLargeNoBufferingFileStream_NonOverlaped(const WideString& fileName,
                                             uint32_t flagsAndAttributes, uint16_t mode);
    ~TLargeNoBufferingFileStream_NonOverlaped() override;

    static std::unique_ptr<TLargeFileStream> CreateTemporary(const WideString& fileName);
    static const TLargeFileStreamClass& ClassRef();

    int64_t GetSize() override { return size_; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Clamped into 0..size.
    int64_t Seek(uint16_t origin, int64_t offset) override;
    // Writes back every dirty block and cuts or extends the file to whole blocks.
    void SetSize(int64_t newSize) override;

    int32_t BlockSize() const { return blockSize_; }

  private:
    large_stream::CacheBlock* GetBlock(int64_t b, bool forWriting);
    void WriteBackBlock(large_stream::CacheBlock& block);
    // Moves the file pointer unless it is known to be there already.
    void MoveFilePointer(int64_t offset);
    void ExtendFile(int64_t end);

    int32_t blockSize_ = 0;
    std::unique_ptr<large_stream::BlockSet> blocks_;
    bool canWrite_ = false;
    bool canRead_ = false;
    bool deleteOnClose_ = false;
    bool modified_ = false;
    int64_t position_ = 0;
    int64_t size_ = 0;
    int64_t blockCount_ = 0;
    // Blocks at or above it have never been on disk with content: they are not read.
    int64_t validBlockMark_ = 0;
    int64_t filePointer_ = 0;  // -1: unknown
};
