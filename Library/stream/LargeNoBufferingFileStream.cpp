/*
 * Reads and writes a file past the system's cache, through a set of blocks of its own. Unbuffered
 * transfers must be aligned, so the file is read, written and sized in whole blocks, while size_
 * holds the exact length of the stream. Read and Write reach the data through GetBlock, which
 * loads, evicts and extends as needed. Changed blocks are written when evicted, by SetSize or by
 * the destructor, which finally cuts the padded file back to size_.
 */
#include "Library/stream/LargeNoBufferingFileStream.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/BlockCacheLocal.h"
#include "Library/stream/LargeStreamLocal.h"

using namespace large_stream;

namespace {

constexpr int32_t kPreferredBlockSize = 65536;

// Blocks needed for a bytes: 65537 bytes in blocks of 65536 need 2, and 0 bytes need 0.
int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

TLargeNoBufferingFileStream_NonOverlaped::TLargeNoBufferingFileStream_NonOverlaped(
    const WideString& fileName, uint32_t flagsAndAttributes, uint16_t mode)
    : TLargeFileStream(NoOpen{}, fileName) {
    const bool create = IsLargeFileCreateMode(mode);
    const int access = mode & 3;
    // The create modes are tested by themselves because their low bits do not describe an access.
    canRead_ = create || access == 0 || access == 2;
    canWrite_ = create || access == 1 || access == 2;
    deleteOnClose_ = (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) != 0;
    // A write-only file is opened for reading too, because changing part of a block needs the rest
    // of it from the file. canRead_ stays false, so Read still returns 0.
    const uint16_t openMode =
        (!create && access == 1) ? static_cast<uint16_t>((mode & ~3) | 2) : mode;

    // From here on a failure closes the handle in the base destructor, which also removes a
    // delete-on-close file.
    OpenFile(flagsAndAttributes | FILE_FLAG_NO_BUFFERING, openMode);
    const auto failOpen = [&]() {
        if (create) throw EFCreateError(Format(kCreateError, {WideToUtf8(fileName)}));
        throw EFOpenError(Format(kOpenError, {WideToUtf8(fileName)}));
    };
    if (!create && !GetFileSizeEx(handle_, &size_)) failOpen();

    const DWORD sectorSize = GetDiskSectorSize(fileName.c_str());
    // The upper limit keeps the sector size within an int32_t for the cast below.
    if (sectorSize == 0 || sectorSize > 0x10000000u) failOpen();
    const auto sector = static_cast<int32_t>(sectorSize);
    // The largest multiple of the sector size up to 65536, but at least one sector: 4096 gives 16
    // sectors, while a sector of 131072 is a block by itself.
    blockSize_ = std::max(1, kPreferredBlockSize / sector) * sector;
    // For a file of 70000 bytes and blocks of 65536 both become 2; the last block is partly
    // filled.
    blockCount_ = validBlockMark_ = CeilDiv(size_, blockSize_);
    blocks_ = std::make_unique<BlockSet>(blockSize_);
}

TLargeNoBufferingFileStream_NonOverlaped::~TLargeNoBufferingFileStream_NonOverlaped() {
    try {
        // Has to happen while the handle is open. An error is swallowed here, because an exception
        // must not leave a destructor.
        if (canWrite_) blocks_->WriteBackAll([this](CacheBlock& b) { WriteBackBlock(b); });
    } catch (...) {
    }
    blocks_.reset();
    // Closed before the file is opened again below, since that opening asks for exclusive use. A
    // delete-on-close file is gone after this and needs no cutting.
    CloseFile();
    if (modified_ && !deleteOnClose_) {
        // The last block was written whole: cut the file back to the bytes the stream holds.
        try {
            // An ordinary stream, because an exact size need not be a multiple of the sector size.
            // With 70000 bytes in blocks of 65536, the file shrinks from 131072 to 70000.
            TLargeFileStream file(FileName(), 0, 2);
            file.SetSize(size_);
        } catch (...) {
        }
    }
}

std::unique_ptr<TLargeFileStream> TLargeNoBufferingFileStream_NonOverlaped::CreateTemporary(
    const WideString& fileName) {
    return ClassRef().CreateTemporary(fileName);
}

namespace {

class NoBufferingClassImpl final : public TLargeFileStreamClass {
  public:
    std::unique_ptr<TLargeFileStream> Create(const WideString& fileName,
                                             uint32_t flagsAndAttributes,
                                             uint16_t mode) const override {
        return std::make_unique<TLargeNoBufferingFileStream_NonOverlaped>(fileName,
                                                                          flagsAndAttributes, mode);
    }
};

}  // namespace

const TLargeFileStreamClass& TLargeNoBufferingFileStream_NonOverlaped::ClassRef() {
    static const NoBufferingClassImpl instance;
    return instance;
}

void TLargeNoBufferingFileStream_NonOverlaped::MoveFilePointer(int64_t offset) {
    // Saves a system call when transfers follow one another in the file.
    if (filePointer_ == offset) return;
    if (!SetFilePointerEx(handle_, offset, nullptr, FILE_BEGIN)) {
        // -1 stands for an unknown position. It equals no block offset, so the next call really
        // moves the pointer.
        filePointer_ = -1;
        RaiseLastSystemError();
    }
    filePointer_ = offset;
}

// Sets the end of the file exactly at end, so it shortens as well as extends. SetSize uses it for
// both, with multiples of the block size.
void TLargeNoBufferingFileStream_NonOverlaped::ExtendFile(int64_t end) {
    MoveFilePointer(end);
    if (!SetEndOfFile(handle_)) RaiseLastSystemError();
}

// Writes the whole block, including bytes past the end of the stream, as unbuffered transfers need
// full sectors. The dirty mark is cleared last, so a block whose write failed still counts as
// unsaved.
void TLargeNoBufferingFileStream_NonOverlaped::WriteBackBlock(CacheBlock& block) {
    MoveFilePointer(block.offset);
    DWORD done = 0;
    if (!WriteFile(handle_, block.data, static_cast<DWORD>(blockSize_), &done, nullptr)) {
        filePointer_ = -1;
        RaiseLastSystemError();
    }
    filePointer_ += done;
    // A short write (a full disk) would lose the rest of the block.
    if (done != static_cast<DWORD>(blockSize_)) RaiseWriteError();
    block.dirty = false;
}

// Returns block b, or null when reading past the last block. The block is in the cache afterwards,
// and getting it there may write other blocks to the file.
CacheBlock* TLargeNoBufferingFileStream_NonOverlaped::GetBlock(int64_t b, bool forWriting) {
    bool isNew = false;
    if (b >= blockCount_) {
        if (!forWriting) return nullptr;
        // Writing past the last block extends the file first: with blocks of 65536, taking block 2
        // makes it 196608 bytes long.
        ExtendFile((b + 1) * blockSize_);
        blockCount_ = validBlockMark_ = b + 1;
        modified_ = true;
        isNew = true;
    }
    if (CacheBlock* found = blocks_->Find(b)) return found;

    CacheBlock& block = blocks_->TakeLeastRecent();
    if (canWrite_) {
        blocks_->WriteBackBelow(b, [this](CacheBlock& other) { WriteBackBlock(other); });
        // The block being reused may still hold unsaved data of its old place, which would be lost
        // once it is refilled.
        if (block.dirty) WriteBackBlock(block);
    }
    // Marks the block as holding nothing, so that if moving the pointer raises, Find cannot return
    // it under its old number.
    block.index = -1;
    block.valid = 0;
    const int64_t offset = b * blockSize_;
    // Done after the write-backs, since those move the file pointer too.
    MoveFilePointer(offset);
    block.index = b;
    block.offset = offset;
    // The block has a new offset, so its place in the file order changes. A stream that cannot
    // write does no write-back here and skips this.
    if (canWrite_) blocks_->SortFileOrder();

    // Bytes that do not come from the file read as zeros if a later SetSize uncovers them.
    int32_t fromFile = 0;
    if (isNew) {
        block.valid = 0;
    } else if (b < validBlockMark_) {
        DWORD got = 0;
        if (!ReadFile(handle_, block.data, static_cast<DWORD>(blockSize_), &got, nullptr)) {
            filePointer_ = -1;
            block.index = -1;
            RaiseLastSystemError();
        }
        filePointer_ += got;
        // The file may be padded past the stream's end. With size_ 70000, block 1 starts at 65536
        // and has 4464 valid bytes even when all 65536 were read.
        block.valid = static_cast<int32_t>(std::clamp<int64_t>(size_ - offset, 0, got));
        fromFile = block.valid;
    } else {
        // This block was added by SetSize and has not been used yet, so it is filled with zeros
        // instead of being read.
        block.valid = static_cast<int32_t>(std::min<int64_t>(size_ - offset, blockSize_));
    }
    std::memset(block.data + fromFile, 0, static_cast<size_t>(blockSize_ - fromFile));
    // Once the mark is past this block, it is read from the file when it is needed again after
    // eviction.
    validBlockMark_ = std::max(validBlockMark_, b + 1);
    return &block;
}

int32_t TLargeNoBufferingFileStream_NonOverlaped::Read(void* buffer, int32_t count) {
    if (count <= 0 || !canRead_) return 0;
    // The shared loop splits the request at block borders and gets each block through GetBlock.
    return ReadThroughBlocks([this](int64_t b, bool w) { return GetBlock(b, w); }, blockSize_,
                             position_, static_cast<uint8_t*>(buffer), count);
}

int32_t TLargeNoBufferingFileStream_NonOverlaped::Write(const void* buffer, int32_t count) {
    if (count <= 0 || !canWrite_) return 0;
    // Every block taken for writing is written to: the file is modified once one is taken.
    const auto getBlock = [this](int64_t b, bool w) {
        CacheBlock* block = GetBlock(b, w);
        modified_ = true;
        return block;
    };
    return WriteThroughBlocks(getBlock, blockSize_, position_, size_,
                              static_cast<const uint8_t*>(buffer), count);
}

int64_t TLargeNoBufferingFileStream_NonOverlaped::Seek(uint16_t origin, int64_t offset) {
    // Moves just the stream's position; the file pointer is set when a block is transferred.
    position_ = ClampedSeekTarget(origin, offset, position_, size_);
    return position_;
}

void TLargeNoBufferingFileStream_NonOverlaped::SetSize(int64_t newSize) {
    if (newSize == size_) return;
    if (newSize < 0) RaiseSizeNotCorrect();
    // Must come before Invalidate, which would otherwise drop changes not yet in the file.
    blocks_->WriteBackAll([this](CacheBlock& b) { WriteBackBlock(b); });
    // Cached blocks may hold bytes past the new end; they are clean now and can be dropped.
    blocks_->Invalidate();
    const int64_t newCount = CeilDiv(newSize, blockSize_);
    // The file keeps whole blocks while open: a new size of 70000 makes it 131072 bytes. The
    // fields below change after this has succeeded, so an error here leaves the old size in place.
    ExtendFile(newCount * blockSize_);
    size_ = newSize;
    blockCount_ = newCount;
    // Growing leaves the mark where it was, so GetBlock supplies the added blocks as zeros;
    // shrinking pulls it back to the new count.
    validBlockMark_ = std::min(validBlockMark_, blockCount_);
    modified_ = true;
    position_ = std::clamp<int64_t>(position_, 0, size_);
}
