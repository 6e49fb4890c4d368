// ObjectCache: a bounded first-in, first-out cache of pointer-wide values by 32-bit key, as the
// battle world keeps its loaded files and opened 2D objects (keys are file-name hashes). The cache
// never owns or disposes of a value: Insert hands an evicted value back to the caller, who
// disposes of it and inserts again; PopOldest empties the cache one value at a time.
//
// A lookup does not refresh an entry. With every cost 1 and capacity 1024 a cache holds at most
// 1023 entries: the insert that would reach the capacity evicts the oldest entry instead.
#pragma once

#include <cstdint>
#include <deque>
#include <map>

namespace kivo::game {

class ObjectCache {
  public:
    using Value = std::uintptr_t;

    // Results of Insert.
    static constexpr int32_t kInserted = 0;
    static constexpr int32_t kEvicted = 1;   // *evicted holds the oldest value; insert again
    static constexpr int32_t kTooLarge = 2;  // cost above the capacity; nothing changes
    static constexpr int32_t kRefused = -1;  // key already present, or nothing to evict

    // 1 with *out set when the key is cached, else 0.
    uint32_t Find(uint32_t key, Value* out) const;
    int32_t Insert(uint32_t key, Value value, uint32_t cost, Value* evicted);
    // 1 with the oldest value taken out into *out; 0 when the cache is empty.
    uint32_t PopOldest(Value* out);
    // Forgets every entry without disposing of the values; the capacity stays.
    void Clear();

    uint32_t capacity = 0;
    uint32_t used = 0;

  private:
    struct Entry {
        Value value = 0;
        uint32_t cost = 0;
    };
    std::map<uint32_t, Entry> entries_;
    std::deque<uint32_t> order_;  // newest at the front
};

}  // namespace kivo::game
