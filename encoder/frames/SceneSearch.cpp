/*
 * Walks a video once in frame order and reports the frames where a scene starts. For each later
 * frame it loads that frame and the neighbours the measuring filter asks for through a small
 * picture cache, then passes the measured differences to the scene-change test. A state object
 * carries the test's memory from frame to frame, so the frames have to be visited in order.
 * Results and progress leave through the callbacks.
 */
#include "encoder/frames/SceneSearch.h"

#include "Library/source/ImageCache.h"

namespace {

// Releases a cache item on every path out of a frame's step.
struct ItemRef {
    TImageCacheItem* item = nullptr;
    ItemRef() = default;
    explicit ItemRef(TImageCacheItem* i) : item(i) {}
    // A copy would release the same cache item a second time.
    ItemRef(const ItemRef&) = delete;
    ItemRef& operator=(const ItemRef&) = delete;
    ~ItemRef() { TImageCacheItem::Release(item); }
};

}  // namespace

bool RunSceneSearch(int64_t count, int32_t sensitivity, const TSceneSearchCallbacks& callbacks) {
    TVideoFilter filter;
    filter.MeasureDifferences = true;
    // One slot for the current frame is added to the neighbours on both sides; with one on each
    // side that makes 3, as many items as a step holds at once.
    TImageCache cache(filter.GetPrevFrameCount() + (filter.GetNextFrameCount() & 127) + 1);
    TVideoFilter_SceneChangeState state{};
    // Invalid marks an item not yet tried, so a frame that cannot be read is tried once too.
    const auto fill = [&](TImageCacheItem* item, int64_t frame) {
        if (!item->Invalid) return;
        item->Invalid = false;
        item->Empty = !callbacks.ReadFrame(frame, item->Picture());
    };
    // With a count of 0 the loop does not run, so not even frame 0 is reported and the result is
    // true.
    for (int64_t q = 0; q < count; ++q) {
        if (q == 0) {
            callbacks.SceneStart(0);
        } else {
            ItemRef current(cache.Acquire(q));
            fill(current.item, q);
            TVideoFilter_ProcessRequest request;
            request.Frame = q;
            filter.GetNeighbourNeeds(request);
            ItemRef previous, next;
            if (request.NeedsPrevious) {
                previous.item = cache.Acquire(q - 1);
                fill(previous.item, q - 1);
                if (!previous.item->Empty) request.Previous = &previous.item->Picture();
            }
            // The last frame has no later neighbour, so frame number count is never requested.
            if (request.NeedsNext && q < count - 1) {
                next.item = cache.Acquire(q + 1);
                fill(next.item, q + 1);
                if (!next.item->Empty) request.Next = &next.item->Picture();
            }
            if (!current.item->Empty) {
                filter.Process(current.item->Picture(), request);
                const TVideoFilter_SceneChangeStats stats{request.DiffPrevious, request.DiffNext,
                                                          request.CellArea};
                if (DetectSceneChange(static_cast<int32_t>(q), stats, sensitivity, state))
                    callbacks.SceneStart(q);
            }
        }
        // Frame 0 and unreadable frames are reported too, so the done value runs from 1 to count
        // without gaps.
        if (callbacks.Progress && !callbacks.Progress(q + 1, count)) return false;
    }
    return true;
}
