// A stable LSD radix sort of 32-bit keys that leaves its result as a rank array: ranks[k] is the
// index of the k-th smallest key.
//
// Sorts chain: each Sort orders the ranks of the previous Sort by the new keys, so the key sorted
// last is the primary key and earlier keys break its ties. Two coherence rules make frame-to-frame
// sorting cheap and deterministic:
//   1. A Sort with the same number of keys as the previous Sort starts from that Sort's ranks;
//      with another number (or after ResetRanks) it starts from 0, 1, 2, ...
//   2. When the keys are already ascending in the starting order, the ranks stay as they are.
// Unsigned keys compare as integers; float keys in numeric order (negative first, -0.0 equal to
// +0.0). NaN keys sort after +infinity (positive NaN) or before -infinity (negative NaN).
#pragma once

#include <cstdint>

namespace IceCore {

class RadixSort {
  public:
    RadixSort() = default;
    ~RadixSort();
    RadixSort(const RadixSort&) = delete;
    RadixSort& operator=(const RadixSort&) = delete;

    // The returned object is this sorter. A count of 0 leaves nothing to read. Throws
    // std::bad_alloc when the arrays cannot grow.
    RadixSort& Sort(const uint32_t* keys, uint32_t count);
    RadixSort& Sort(const float* keys, uint32_t count);

    // Valid after a Sort, for the count of that Sort.
    const uint32_t* GetRanks() const { return ranks_; }
    // The next Sort starts from 0, 1, 2, ... whatever its count.
    void ResetRanks() { ranksValid_ = false; }
    bool RanksValid() const { return ranksValid_; }
    // Bytes held by the arrays.
    uint32_t GetUsedRam() const;

  private:
    void Reserve(uint32_t count);
    void SortBits(const uint32_t* bits, uint32_t count);

    uint32_t* ranks_ = nullptr;
    uint32_t* ranks2_ = nullptr;
    uint32_t* floatBits_ = nullptr;  // float keys mapped to ordered unsigned integers
    uint32_t capacity_ = 0;
    uint32_t currentCount_ = 0;
    bool ranksValid_ = false;
};

}  // namespace IceCore
