// Queue storage: pages that never move, flat key arrays, clearing and the phase sorts.
#include "engine/graphics3d/render/RenderQueue.h"

#include <cstdlib>
#include <new>

#include "engine/graphics3d/core/MemoryPool.h"

namespace Farhollow {
namespace {

// Stores one queue's operations and orders them for drawing. Append takes the next slot and writes
// its three keys, calling Grow when the pages are full; SortForPhase turns the keys into ranks,
// and Clear readies the slots for reuse. Growing reallocates only the table of page pointers and
// the key arrays, so references to operations survive an Append but pointers into the key arrays
// may not.
template <class T>
T* HeapArray(T* old, int32_t count) {
    void* grown = std::realloc(old, sizeof(T) * static_cast<std::size_t>(count));
    if (!grown) throw std::bad_alloc();
    return static_cast<T*>(grown);
}

RenderOperation* NewPage() {
    void* block = EngineAllocate(sizeof(RenderOperation) * RenderQueue::kPageSize);
    auto* page = static_cast<RenderOperation*>(block);
    // Value-initialised: primitive type 0, no reference, not tested (the cleared state).
    for (int32_t i = 0; i < RenderQueue::kPageSize; ++i) new (page + i) RenderOperation{};
    return page;
}

}  // namespace

// The technique fills the high half and the pass the low half, so operations of one technique sort
// together: technique 3, pass 2 gives 0x00030002.
uint32_t TechniqueSortKey(int32_t technique, uint32_t pass) {
    return (static_cast<uint32_t>(technique) << 16) ^ (pass & 0xFFFFu);
}

// Computes only the z of the point times the view matrix. With no rotation, z = 5 and m[3][2] = 10
// give 15, or 5 when the translation is ignored.
float DepthSortKey(const XMath::Vector3& c, const XMath::Matrix& v, uint32_t flags) {
    float depth = c.x * v.m[0][2] + c.y * v.m[1][2] + c.z * v.m[2][2];
    if (!(flags & RenderOperationFlag_IgnoreTranslation)) depth += v.m[3][2];
    return depth;
}

RenderQueue::RenderQueue() {
    pages_ = HeapArray<RenderOperation*>(nullptr, kInitialPageTable);
    pageTableCapacity_ = kInitialPageTable;
    capacity_ = kInitialPages * kPageSize;
    techniqueKeys_ = HeapArray<uint32_t>(nullptr, capacity_);
    materialKeys_ = HeapArray<uint32_t>(nullptr, capacity_);
    depthKeys_ = HeapArray<float>(nullptr, capacity_);
    for (; pageCount_ < kInitialPages; ++pageCount_) pages_[pageCount_] = NewPage();
}

RenderQueue::~RenderQueue() {
    for (int32_t i = 0; i < pageCount_; ++i) EngineRelease(pages_[i]);
    std::free(pages_);
    std::free(techniqueKeys_);
    std::free(materialKeys_);
    std::free(depthKeys_);
}

void RenderQueue::Grow() {
    if (pageCount_ == pageTableCapacity_) {
        // Reached when all entries are used, first at 128 pages or 16384 operations.
        pages_ = HeapArray(pages_, pageTableCapacity_ * 2);
        pageTableCapacity_ *= 2;
    }
    pages_[pageCount_] = NewPage();
    ++pageCount_;
    capacity_ = pageCount_ * kPageSize;
    techniqueKeys_ = HeapArray(techniqueKeys_, capacity_);
    materialKeys_ = HeapArray(materialKeys_, capacity_);
    depthKeys_ = HeapArray(depthKeys_, capacity_);
}

RenderOperation& RenderQueue::Append(uint32_t techniqueKey, uint32_t materialKey, float depthKey) {
    if (count_ == capacity_) Grow();
    const int32_t i = count_++;
    techniqueKeys_[i] = techniqueKey;
    materialKeys_[i] = materialKey;
    depthKeys_[i] = depthKey;
    return At(i);
}

void RenderQueue::Clear() {
    previousCount_ = count_;
    count_ = 0;
    // Other fields keep their old values, so whoever reuses a slot must fill them.
    for (int32_t i = 0; i < previousCount_; ++i) {
        RenderOperation& op = At(i);
        op.primitiveType = 0;
        op.occlusionReference = nullptr;
        op.occlusionTested = false;
    }
    previousCount_ = count_;
}

const uint32_t* RenderQueue::SortForPhase(RenderPhase phase) {
    const auto n = static_cast<uint32_t>(count_);
    switch (phase) {
        case Phase_Opacity:
            // Each sort refines the previous ranks and keeps ties in order, so the last key counts
            // most: technique, then material, then depth.
            sorter_.Sort(depthKeys_, n).Sort(materialKeys_, n).Sort(techniqueKeys_, n);
            return sorter_.GetRanks();
        case Phase_Transparency:
            // Depth comes last here and therefore decides; technique and material only break ties.
            sorter_.Sort(materialKeys_, n).Sort(techniqueKeys_, n).Sort(depthKeys_, n);
            return sorter_.GetRanks();
        case Phase_AdditiveTransparency:
            sorter_.Sort(materialKeys_, n).Sort(techniqueKeys_, n);
            return sorter_.GetRanks();
        default:
            return nullptr;
    }
}

}  // namespace Farhollow
