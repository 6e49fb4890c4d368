/*
 * Checks a cache that bounds the summed cost of its entries and gives them up oldest first. An
 * insert that would bring the total up to the capacity stores nothing: it removes one old entry,
 * hands its value back and reports an eviction, so the caller has to insert again. The tests fill
 * a cache with cost-1 entries, then probe that limit, the eviction order, the refusals and
 * draining.
 */
#include "game/battle/hud/ObjectCache.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kivo::game {
namespace {

using Value = ObjectCache::Value;

// Keys run from 1 to count with values 0x1001 upward. Count must stay below 1024, or the last
// insert evicts instead of storing.
ObjectCache Filled(uint32_t count) {
    ObjectCache cache;
    cache.capacity = 1024;
    Value evicted = 0;
    for (uint32_t k = 1; k <= count; ++k) {
        EXPECT_EQ(cache.Insert(k, Value{0x1000} + k, 1, &evicted), ObjectCache::kInserted);
    }
    return cache;
}

TEST(ObjectCache, TheInsertReachingTheCapacityEvictsTheOldest) {
    ObjectCache cache = Filled(1023);
    EXPECT_EQ(cache.used, 1023u);
    Value evicted = 0;
    // Pointer-wide values survive the round trip.
    const Value wide = (Value{1} << 40) | 0x1234;
    // 1023 + 1 reaches 1024, so key 1 goes and the total drops to 1022; key 5000 is not stored
    // until the second call.
    EXPECT_EQ(cache.Insert(5000, wide, 1, &evicted), ObjectCache::kEvicted);
    EXPECT_EQ(evicted, Value{0x1001});
    EXPECT_EQ(cache.used, 1022u);
    Value found = 0;
    EXPECT_EQ(cache.Find(1, &found), 0u);
    EXPECT_EQ(cache.Insert(5000, wide, 1, &evicted), ObjectCache::kInserted);
    EXPECT_EQ(cache.Find(5000, &found), 1u);
    EXPECT_EQ(found, wide);
}

TEST(ObjectCache, LookupsDoNotProtectAnEntry) {
    ObjectCache cache = Filled(1);
    Value evicted = 0, found = 0;
    for (uint32_t k = 2; k <= 1024; ++k) {
        ASSERT_EQ(cache.Find(1, &found), 1u) << "still there before insert " << k;
        int32_t r = cache.Insert(k, k, 1, &evicted);
        // Only k = 1024 gets here: its first try pushes out key 1, the second stores it.
        if (r == ObjectCache::kEvicted) r = cache.Insert(k, k, 1, &evicted);
        ASSERT_EQ(r, ObjectCache::kInserted);
    }
    EXPECT_EQ(cache.Find(1, &found), 0u) << "gone after 1023 newer inserts";
    EXPECT_EQ(cache.Find(2, &found), 1u);
}

TEST(ObjectCache, RefusedInserts) {
    struct Case {
        const char* name;
        uint32_t capacity;
        uint32_t preset;  // entries inserted first
        uint32_t key;
        uint32_t cost;
        int32_t expected;
    };
    // In the last case cost 1 does not exceed capacity 1 but would reach it, and the empty cache
    // has nothing to give up.
    const Case cases[] = {
        {"cost above the capacity", 4, 0, 9, 5, ObjectCache::kTooLarge},
        {"capacity 0", 0, 0, 9, 1, ObjectCache::kTooLarge},
        {"key already cached", 8, 2, 1, 1, ObjectCache::kRefused},
        {"full and nothing to evict", 1, 0, 9, 1, ObjectCache::kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectCache cache;
        cache.capacity = c.capacity;
        Value evicted = 77;
        for (uint32_t k = 1; k <= c.preset; ++k) cache.Insert(k, k, 1, &evicted);
        const uint32_t used = cache.used;
        EXPECT_EQ(cache.Insert(c.key, 1234, c.cost, &evicted), c.expected);
        EXPECT_EQ(cache.used, used);
        Value found = 0;
        // True only for the duplicate key case.
        if (c.preset >= c.key) {
            ASSERT_EQ(cache.Find(c.key, &found), 1u);
            EXPECT_EQ(found, Value{c.key}) << "the first value is kept";
        }
    }
}

TEST(ObjectCache, PopOldestEmptiesInInsertOrder) {
    ObjectCache cache = Filled(3);
    Value v = 0;
    for (Value expected : {Value{0x1001}, Value{0x1002}, Value{0x1003}}) {
        ASSERT_EQ(cache.PopOldest(&v), 1u);
        EXPECT_EQ(v, expected);
    }
    EXPECT_EQ(cache.PopOldest(&v), 0u);
    EXPECT_EQ(cache.used, 0u);
    EXPECT_EQ(cache.Find(3, &v), 0u);
}

}  // namespace
}  // namespace kivo::game
