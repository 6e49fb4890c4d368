/*
 * Keeps decoded pictures in one list ordered by last acquisition, newest at the front. Acquire
 * finds the keyed entry, recycles the rearmost one without references or adds a new one, then
 * moves it to the front and counts a reference, which the user gives back through Release. Entries
 * and cache share the cache's lock, which has to be recursive because Clear holds it while each
 * deleted entry's destructor takes it again.
 */
#include "Library/source/ImageCache.h"

#include <algorithm>

TImageCacheItem::~TImageCacheItem() {
    std::lock_guard<std::recursive_mutex> hold(cache_.lock_);
    auto& items = cache_.items_;
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
}

void TImageCacheItem::Release(TImageCacheItem* item) {
    if (item == nullptr) return;
    std::lock_guard<std::recursive_mutex> hold(item->cache_.lock_);
    if (item->refCount_ > 0) --item->refCount_;
}

TImageCache::TImageCache(int32_t capacity) : capacity_(std::max(capacity, 1)) {}

TImageCache::~TImageCache() { Clear(); }

// Deletes entries whatever their reference count, so no user may still hold one.
void TImageCache::Clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    while (!items_.empty()) delete items_.back();  // the entry removes itself
}

int32_t TImageCache::Count() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return static_cast<int32_t>(items_.size());
}

TImageCacheItem* TImageCache::Item(int32_t index) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    return items_.at(static_cast<size_t>(index));
}

TImageCacheItem* TImageCache::Acquire(int64_t key) { return Acquire(false, key); }

TImageCacheItem* TImageCache::AcquireFree() { return Acquire(true, 0); }

TImageCacheItem* TImageCache::Acquire(bool unkeyed, int64_t key) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    TImageCacheItem* entry = nullptr;
    if (!unkeyed) {
        for (TImageCacheItem* item : items_)
            if (item->key_ == key && !item->unkeyed_) {
                entry = item;
                break;
            }
    }
    if (entry == nullptr) {
        if (items_.size() >= static_cast<size_t>(capacity_)) {
            for (size_t i = items_.size(); i-- > 0;)
                if (items_[i]->refCount_ == 0) {
                    entry = items_[i];
                    break;
                }
        }
        if (entry == nullptr) {
            entry = new TImageCacheItem(*this);
            items_.push_back(entry);
        }
        entry->key_ = key;
        entry->unkeyed_ = unkeyed;
        // A recycled picture still shows its former frame; the flags make the user fill it again.
        entry->Empty = true;
        entry->Invalid = true;
    }
    items_.erase(std::find(items_.begin(), items_.end(), entry));
    items_.insert(items_.begin(), entry);
    ++entry->refCount_;
    return entry;
}
