#include <gtest/gtest.h>

#include "Library/source/ImageCache.h"

namespace {

TEST(ImageCacheTest, CapacityZeroBehavesAsOne) {
    TImageCache cache(0);
    EXPECT_EQ(cache.Capacity(), 1);
    TImageCacheItem* a = cache.Acquire(1);
    TImageCacheItem::Release(a);
    TImageCacheItem* b = cache.Acquire(2);
    EXPECT_EQ(a, b);  // recycled
    EXPECT_EQ(cache.Count(), 1);
    TImageCacheItem::Release(b);
}

TEST(ImageCacheTest, SharesEntriesByKeyAndRecyclesLeastRecentlyUsed) {
    TImageCache cache(2);
    TImageCacheItem* one = cache.Acquire(1);
    TImageCacheItem* again = cache.Acquire(1);
    EXPECT_EQ(one, again);
    EXPECT_EQ(one->RefCount(), 2);
    one->Picture().SetSize(8, 8, 24);
    one->Empty = false;
    TImageCacheItem::Release(one);
    TImageCacheItem* two = cache.Acquire(2);
    // Entry 1 is still referenced: a third key grows the cache.
    TImageCacheItem* three = cache.Acquire(3);
    EXPECT_EQ(cache.Count(), 3);
    TImageCacheItem::Release(two);
    TImageCacheItem::Release(three);
    // Entry 1 becomes recyclable only after its second release.
    TImageCacheItem* four = cache.Acquire(4);
    EXPECT_EQ(four, two);  // least recently used of the free entries
    TImageCacheItem::Release(four);
    TImageCacheItem::Release(again);
    EXPECT_EQ(again->RefCount(), 0);
    TImageCacheItem::Release(again);
    EXPECT_EQ(again->RefCount(), 0);  // stays 0
    TImageCacheItem::Release(nullptr);

    // The recycled entry keeps its picture memory and starts empty and invalid.
    TImageCacheItem* five = cache.Acquire(5);
    TImageCacheItem* six = cache.Acquire(6);
    const std::vector<TImageCacheItem*> items = {five, six};
    EXPECT_NE(std::find(items.begin(), items.end(), one), items.end());
    EXPECT_EQ(one->Picture().Width(), 8);
    EXPECT_TRUE(one->Empty);
    EXPECT_TRUE(one->Invalid);
    TImageCacheItem::Release(five);
    TImageCacheItem::Release(six);
}

TEST(ImageCacheTest, FreeEntriesAreNeverFoundByKey) {
    TImageCache cache(4);
    TImageCacheItem* scratch = cache.AcquireFree();
    EXPECT_TRUE(scratch->Unkeyed());
    EXPECT_EQ(scratch->Key(), 0);
    TImageCacheItem* zero = cache.Acquire(0);
    EXPECT_NE(zero, scratch);
    EXPECT_EQ(cache.Item(0), zero);  // most recently acquired first
    TImageCacheItem::Release(zero);
    TImageCacheItem::Release(scratch);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
}

}  // namespace
