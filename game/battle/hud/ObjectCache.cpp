/*
 * Pairs a map from key to value and cost with a queue of keys in insertion order, while used holds
 * the sum of the costs. Insert and PopOldest both take the oldest key from the back of the queue
 * and drop its map entry and its cost with it, so that the three stay in step.
 */
#include "game/battle/hud/ObjectCache.h"

namespace kivo::game {

uint32_t ObjectCache::Find(uint32_t key, Value* out) const {
    if (order_.empty()) return 0;
    const auto it = entries_.find(key);
    if (it == entries_.end()) return 0;
    *out = it->second.value;
    return 1;
}

int32_t ObjectCache::Insert(uint32_t key, Value value, uint32_t cost, Value* evicted) {
    if (cost > capacity) return kTooLarge;
    // The sum is taken in 64 bits so that it cannot wrap round to a small total. With capacity 4
    // and used 3, a cost of 1 gives 4, which is not below 4, so the oldest entry goes.
    if (static_cast<uint64_t>(used) + cost < capacity) {
        if (!entries_.emplace(key, Entry{value, cost}).second) return kRefused;
        order_.push_front(key);
        used += cost;
        return kInserted;
    }
    if (order_.empty()) return kRefused;
    const uint32_t oldest = order_.back();
    order_.pop_back();
    const auto it = entries_.find(oldest);
    if (it == entries_.end()) return kRefused;
    *evicted = it->second.value;
    used -= it->second.cost;
    entries_.erase(it);
    return kEvicted;
}

uint32_t ObjectCache::PopOldest(Value* out) {
    while (!order_.empty()) {
        const uint32_t oldest = order_.back();
        order_.pop_back();
        const auto it = entries_.find(oldest);
        if (it == entries_.end()) continue;
        *out = it->second.value;
        used -= it->second.cost;
        entries_.erase(it);
        return 1;
    }
    return 0;
}

void ObjectCache::Clear() {
    entries_.clear();
    order_.clear();
    used = 0;
}

}  // namespace kivo::game
