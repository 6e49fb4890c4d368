/*
 * Serves reads and writes from a few cached blocks and touches the source when a block is loaded
 * or written back. Read and Write hand GetBlock to shared transfer helpers, and GetBlock finds a
 * block or reuses a slot for it, saving dirty data first. sourcePosition_ mirrors the source's
 * position so that sequential transfers need no seek; -1 marks it unknown and forces one.
 */
#include "Library/stream/LargeCacheRandomAccessStream.h"

#include <algorithm>
#include <cstring>

#include "Library/stream/BlockCacheLocal.h"
#include "Library/stream/LargeStreamLocal.h"

using namespace large_stream;

TLargeCacheRandomAccessStream::TLargeCacheRandomAccessStream(TLargeStream& source,
                                                             int32_t blockSize)
    : source_(source), blockSize_(blockSize) {
    if (blockSize_ <= 0) throw ELargeStreamError(u"The cache block size is not correct.");
    blocks_ = std::make_unique<BlockSet>(blockSize_);
    Refresh();
}

TLargeCacheRandomAccessStream::~TLargeCacheRandomAccessStream() {
    // An exception leaving a destructor would end the program.
    try {
        Flush();
    } catch (...) {
    }
}

void TLargeCacheRandomAccessStream::Flush() {
    blocks_->WriteBackAll([this](CacheBlock& b) { WriteBackBlock(b); });
}

void TLargeCacheRandomAccessStream::Refresh() {
    size_ = source_.GetSize();
    // Rounds up: 100,000 bytes in blocks of 65,536 make 2 blocks.
    blockCount_ = (size_ + blockSize_ - 1) / blockSize_;
    sourcePosition_ = source_.GetPosition();
    position_ = std::clamp<int64_t>(position_, 0, size_);
}

bool TLargeCacheRandomAccessStream::MoveSource(int64_t offset) {
    if (sourcePosition_ == offset) return true;
    sourcePosition_ = source_.Seek(kFromBeginning, offset);
    return sourcePosition_ == offset;
}

void TLargeCacheRandomAccessStream::WriteBackBlock(CacheBlock& block) {
    if (!MoveSource(block.offset)) RaiseWriteError();
    // The source's position is unknown if its write fails half-way.
    sourcePosition_ = -1;
    source_.WriteBuffer(block.data, block.valid);
    sourcePosition_ = block.offset + block.valid;
    block.dirty = false;
}

// Returns the block numbered b, loading it if needed. Past the last block, a read gets null, while
// a write gets an empty block that is not read from the source.
CacheBlock* TLargeCacheRandomAccessStream::GetBlock(int64_t b, bool forWriting) {
    bool isNew = false;
    if (b >= blockCount_) {
        if (!forWriting) return nullptr;
        blockCount_ = b + 1;
        isNew = true;
    }
    if (CacheBlock* found = blocks_->Find(b)) return found;

    CacheBlock& block = blocks_->TakeLeastRecent();
    blocks_->WriteBackBelow(b, [this](CacheBlock& other) { WriteBackBlock(other); });
    // The slot may still hold unsaved data if the sweep below b did not cover it; it must go out
    // before the buffer is reused.
    if (block.dirty) WriteBackBlock(block);
    // Marks the slot as holding no block, so a failed seek below cannot leave it under its old
    // number.
    block.index = -1;
    block.valid = 0;
    const int64_t offset = b * blockSize_;
    // A source that cannot be positioned there would make the transfer end short unnoticed.
    if (!MoveSource(offset)) {
        if (forWriting) RaiseWriteError();
        RaiseReadError();
    }
    block.index = b;
    block.offset = offset;
    blocks_->SortFileOrder();
    if (!isNew) {
        // The last block may be partial: with size 100,000, block 1 starts at 65,536 and reads
        // 34,464 bytes.
        const auto n = static_cast<int32_t>(std::min<int64_t>(size_ - offset, blockSize_));
        sourcePosition_ = -1;
        try {
            source_.ReadBuffer(block.data, n);
        } catch (...) {
            // Otherwise a later Find would return this block with half-read contents.
            block.index = -1;
            throw;
        }
        sourcePosition_ = offset + n;
        block.valid = n;
    }
    // Clears what the slot's previous block left behind the valid bytes.
    std::memset(block.data + block.valid, 0, static_cast<size_t>(blockSize_ - block.valid));
    return &block;
}

int32_t TLargeCacheRandomAccessStream::Read(void* buffer, int32_t count) {
    if (count <= 0) return 0;
    return ReadThroughBlocks([this](int64_t b, bool w) { return GetBlock(b, w); }, blockSize_,
                             position_, static_cast<uint8_t*>(buffer), count);
}

int32_t TLargeCacheRandomAccessStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    return WriteThroughBlocks([this](int64_t b, bool w) { return GetBlock(b, w); }, blockSize_,
                              position_, size_, static_cast<const uint8_t*>(buffer), count);
}

int64_t TLargeCacheRandomAccessStream::Seek(uint16_t origin, int64_t offset) {
    position_ = ClampedSeekTarget(origin, offset, position_, size_);
    return position_;
}

void TLargeCacheRandomAccessStream::SetSize(int64_t newSize) {
    // Must precede Invalidate, which would discard unsaved writes, and the resize, so that the
    // source is cut or extended with its data up to date.
    Flush();
    source_.SetSize(newSize);
    // The cached blocks are clean but may hold bytes past the new end.
    blocks_->Invalidate();
    Refresh();
}
