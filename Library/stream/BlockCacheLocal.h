// The four-block write-back cache shared by the unbuffered file stream and the cache stream:
// block records, the most-recently-used order and the file order used for write-back.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace large_stream {

struct CacheBlock {
    std::unique_ptr<uint8_t[]> raw;
    uint8_t* data = nullptr;  // aligned to a multiple of the block size inside raw
    int64_t index = -1;       // -1: empty
    int64_t offset = 0;       // file offset of the block
    int32_t valid = 0;        // bytes of the block that belong to the stream
    bool dirty = false;
};

class BlockSet {
  public:
    static constexpr int kBlocks = 4;

    explicit BlockSet(int32_t blockSize) : blockSize_(blockSize) {
        for (CacheBlock& block : blocks_) {
            // Twice the block size, so that a block-aligned buffer always fits (direct I/O needs
            // buffers aligned like the file offsets).
            const size_t rawSize = 2 * static_cast<size_t>(blockSize);
            block.raw = std::make_unique<uint8_t[]>(rawSize);
            const auto address = reinterpret_cast<uintptr_t>(block.raw.get());
            block.data = block.raw.get() + blockSize - address % static_cast<uintptr_t>(blockSize);
        }
        for (int i = 0; i < kBlocks; ++i) mru_[i] = fileOrder_[i] = i;
    }

    int32_t BlockSize() const { return blockSize_; }

    // The record holding block b, moved to the front of the recently-used order; null if none.
    CacheBlock* Find(int64_t b) {
        for (int i = 0; i < kBlocks; ++i) {
            if (blocks_[mru_[i]].index == b) {
                MoveToFront(i);
                return &blocks_[mru_[0]];
            }
        }
        return nullptr;
    }

    // The least recently used record, moved to the front.
    CacheBlock& TakeLeastRecent() {
        MoveToFront(kBlocks - 1);
        return blocks_[mru_[0]];
    }

    // Calls writeBack(record) for every dirty record whose index is below b, in ascending index
    // order. The file order must be sorted.
    template <typename WriteBack>
    void WriteBackBelow(int64_t b, WriteBack&& writeBack) {
        for (int i : fileOrder_) {
            CacheBlock& block = blocks_[i];
            if (block.index >= 0 && block.index < b && block.dirty) writeBack(block);
        }
    }

    template <typename WriteBack>
    void WriteBackAll(WriteBack&& writeBack) {
        for (int i : fileOrder_) {
            CacheBlock& block = blocks_[i];
            if (block.index >= 0 && block.dirty) writeBack(block);
        }
    }

    // Ascending index; empty records (index -1) first.
    void SortFileOrder() {
        std::sort(fileOrder_.begin(), fileOrder_.end(),
                  [this](int a, int b) { return blocks_[a].index < blocks_[b].index; });
    }

    // Forgets every block (they must be clean).
    void Invalidate() {
        for (CacheBlock& block : blocks_) {
            block.index = -1;
            block.valid = 0;
            block.dirty = false;
        }
    }

  private:
    void MoveToFront(int position) {
        const int record = mru_[position];
        for (int i = position; i > 0; --i) mru_[i] = mru_[i - 1];
        mru_[0] = record;
    }

    int32_t blockSize_;
    std::array<CacheBlock, kBlocks> blocks_;
    std::array<int, kBlocks> mru_;
    std::array<int, kBlocks> fileOrder_;
};

// Copies up to count bytes at position out of the blocks that getBlock(index, false) gives,
// stopping at a missing block or at the end of the bytes a block holds; moves position on and
// answers the bytes copied.
template <typename GetBlock>
int32_t ReadThroughBlocks(GetBlock&& getBlock, int32_t blockSize, int64_t& position, uint8_t* out,
                          int32_t count) {
    int32_t done = 0;
    while (done < count) {
        CacheBlock* block = getBlock(position / blockSize, false);
        if (block == nullptr) break;
        const int64_t inBlock = position - block->offset;
        const auto n =
            static_cast<int32_t>(std::min<int64_t>(block->valid - inBlock, count - done));
        if (n <= 0) break;
        std::memcpy(out + done, block->data + inBlock, static_cast<size_t>(n));
        position += n;
        done += n;
    }
    return done;
}

// Copies count bytes to position into the blocks that getBlock(index, true) gives, marking them
// dirty and growing their held bytes and size to cover what was written; moves position on.
template <typename GetBlock>
int32_t WriteThroughBlocks(GetBlock&& getBlock, int32_t blockSize, int64_t& position,
                           int64_t& size, const uint8_t* in, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        CacheBlock* block = getBlock(position / blockSize, true);
        const auto inBlock = static_cast<int32_t>(position - block->offset);
        const int32_t n = std::min(blockSize - inBlock, count - done);
        std::memcpy(block->data + inBlock, in + done, static_cast<size_t>(n));
        block->dirty = true;
        block->valid = std::max(block->valid, inBlock + n);
        size = std::max(size, block->offset + block->valid);
        position += n;
        done += n;
    }
    return done;
}

}  // namespace large_stream
