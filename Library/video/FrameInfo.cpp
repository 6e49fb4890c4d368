/*
 * Manages the lifetime and links of a reference-counted picture record and builds its
 * motion-search buffers on demand. The macroblock block is taken from its pool at construction and
 * given back when the last Release deletes the record. Only the previous-picture link can hold a
 * reference; the other links are plain pointers that callers must clear before their targets go
 * away.
 */
#include "Library/video/FrameInfo.h"

#include "Library/video/FrameInfoPools.h"
#include "Library/video/MotionSearch.h"
#include "Library/video/MotionSearchBuffers.h"

TMPEGVideoFrameInfo::TMPEGVideoFrameInfo(TMBInfoListPool& mbInfoPool,
                                         std::unique_ptr<TMPEGVideo_YUVImage> image,
                                         TMotionSearchBufferPool& searchBufferPool)
    : mbInfoPool_(&mbInfoPool), searchBufferPool_(&searchBufferPool), image_(std::move(image)) {
    MBInfo = mbInfoPool.Take();
    mbCount_ = mbInfoPool.RecordsPerBlock();
}

// Links go first, because ClearLinks may have to release a held PrevFrame.
TMPEGVideoFrameInfo::~TMPEGVideoFrameInfo() {
    ClearLinks();
    image_.reset();
    mbInfoPool_->Give(MBInfo);
    MBInfo = nullptr;
    for (auto& buffer : searchBuffers_) buffer.reset();
}

void TMPEGVideoFrameInfo::AddRef() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++refCount_;
}

// The guard's scope ends before the delete because lock_ is a member of the record being
// destroyed. A record that never had an AddRef goes from 0 to -1 and is deleted too.
void TMPEGVideoFrameInfo::Release(TMPEGVideoFrameInfo* frame) {
    if (frame == nullptr) return;
    bool last;
    {
        std::lock_guard<std::recursive_mutex> guard(frame->lock_);
        --frame->refCount_;
        last = frame->refCount_ <= 0;
    }
    if (last) delete frame;
}

int32_t TMPEGVideoFrameInfo::RefCount() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return refCount_;
}

void TMPEGVideoFrameInfo::ClearLinks() {
    BackwardRef = nullptr;
    ForwardRef = nullptr;
    SetPrevFrame(nullptr, false);
    NextFrame = nullptr;
}

// A null ref leaves ForwardRefInBatch unchanged, so that flag has meaning only while ForwardRef is
// set.
void TMPEGVideoFrameInfo::SetForwardReference(TMPEGVideoFrameInfo* ref, uint8_t inBatch) {
    ForwardRef = ref;
    if (ref != nullptr) {
        ref->Referenced = 1;
        ForwardRefInBatch = inBatch;
    }
}

void TMPEGVideoFrameInfo::SetBackwardReference(TMPEGVideoFrameInfo* ref) {
    BackwardRef = ref;
    if (ref != nullptr) ref->Referenced = 1;
}

void TMPEGVideoFrameInfo::SetPrevFrame(TMPEGVideoFrameInfo* frame, bool hold) {
    // The new reference is taken before the old one goes, so that setting the same held
    // picture again cannot free it in between.
    if (hold && frame != nullptr) frame->AddRef();
    TMPEGVideoFrameInfo* old = PrevFrame;
    const bool heldOld = HoldsPrev != 0;
    PrevFrame = frame;
    HoldsPrev = hold ? 1 : 0;
    if (heldOld) Release(old);
}

const TMotionSearchClass& TMPEGVideoFrameInfo::GetSearchClass(bool fieldMode) const {
    return GetMotionSearchClass(MotionSearchSpeed, fieldMode);
}

TMotionSearchBuffer& TMPEGVideoFrameInfo::GetSearchBuffer(
    const TMotionSearchBufferClass& bufferClass, const TPixelPrimitives& table) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Bit 7 of Kind is dropped and the rest is wrapped into the slots, so 0x83 selects slot 3.
    // Kinds that map to the same slot share the first buffer built there.
    auto& slot = searchBuffers_[(bufferClass.Kind & 0x7F) % kSearchBufferSlots];
    if (!slot) slot = bufferClass.Create(*this, table, *searchBufferPool_);
    return *slot;
}

TMotionSearchBuffer& TMPEGVideoFrameInfo::PrepareSearchBuffer(bool fieldMode,
                                                              const TPixelPrimitives& table) {
    return GetSearchBuffer(*GetSearchClass(fieldMode).BufferClass, table);
}

TMotionSearchBuffer* TMPEGVideoFrameInfo::SearchBufferInSlot(int slot) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (slot < 0 || slot >= kSearchBufferSlots) return nullptr;
    return searchBuffers_[slot].get();
}
