// A few decoded pictures kept by frame number, so that neighbouring frames needed by several
// filter stages are decoded once. Entries are reference-counted: a user acquires one, reads or
// fills its picture and releases it; only unreferenced entries are recycled, least recently used
// first, and a recycled entry keeps its picture's memory. Every operation holds the cache's lock;
// filling a picture happens outside it (the reference keeps the entry from being recycled).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dxpack/DIB.h"

class TImageCache;

class TImageCacheItem {
  public:
    ~TImageCacheItem();
    TImageCacheItem(const TImageCacheItem&) = delete;
    TImageCacheItem& operator=(const TImageCacheItem&) = delete;

    // Null-safe; a count of 0 stays 0.
    static void Release(TImageCacheItem* item);

    TImageCache& Cache() const { return cache_; }
    int64_t Key() const { return key_; }
    TDIB& Picture() { return picture_; }
    int32_t RefCount() const { return refCount_; }
    bool Unkeyed() const { return unkeyed_; }

    // True until the user has put valid content in the picture.
    bool Empty = true;
    // A second status that users of several stages keep for themselves.
    bool Invalid = true;
    uint8_t Tag = 0;

  private:
    friend class TImageCache;
    explicit TImageCacheItem(TImageCache& cache) : cache_(cache) {}

    TImageCache& cache_;
    int64_t key_ = 0;
    TDIB picture_;
    int32_t refCount_ = 0;
    bool unkeyed_ = false;
};

class TImageCache {
  public:
    // A capacity below 1 is taken as 1.
    explicit TImageCache(int32_t capacity);
    ~TImageCache();
    TImageCache(const TImageCache&) = delete;
    TImageCache& operator=(const TImageCache&) = delete;

    // The entry of that frame with one more reference; a new or recycled one (Empty and Invalid
    // set) when none holds it. When every entry is referenced the cache grows past its capacity.
    TImageCacheItem* Acquire(int64_t key);
    // A scratch entry that no Acquire(key) finds.
    TImageCacheItem* AcquireFree();
    void Clear();

    int32_t Capacity() const { return capacity_; }
    int32_t Count();
    // Entry at index, most recently acquired first.
    TImageCacheItem* Item(int32_t index);

  private:
    friend class TImageCacheItem;
    TImageCacheItem* Acquire(bool unkeyed, int64_t key);

    const int32_t capacity_;
    std::recursive_mutex lock_;
    std::vector<TImageCacheItem*> items_;
};
