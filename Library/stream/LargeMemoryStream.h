// A growable memory block seen as a stream (at most $7FFFFFFF bytes).
#pragma once

#include <cstdint>

#include "Library/stream/LargeStream.h"

class TLargeMemoryStream : public TLargeRandomStream {
  public:
    TLargeMemoryStream() = default;
    ~TLargeMemoryStream() override;

    int64_t GetSize() override { return size_; }
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Clamped into 0..size.
    int64_t Seek(uint16_t origin, int64_t offset) override;
    // Capacity becomes max(minimum capacity, newSize rounded up to 4096); the block is reallocated
    // only when the capacity changes. Outside 0..$7FFFFFFF raises ELargeStreamError
    // "New size of the stream is not correct.".
    void SetSize(int64_t newSize) override;

    // Frees the block; position, size and capacity become 0, the minimum capacity stays.
    void Clear();
    // Clamped to 0..$7FFFFFFF; a change applies SetSize with the current size again.
    void SetMinCapacity(int64_t minCapacity);

    // The block (valid for size bytes; null when the capacity is 0).
    uint8_t* Memory() const { return memory_; }
    int32_t Capacity() const { return capacity_; }
    int32_t MinCapacity() const { return minCapacity_; }

  private:
    static constexpr int32_t kAllocationStep = 4096;

    uint8_t* memory_ = nullptr;
    int32_t position_ = 0;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
    int32_t minCapacity_ = 0;
};
