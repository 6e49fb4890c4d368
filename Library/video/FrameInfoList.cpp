/*
 * Holds a batch of pictures with one counted reference for each entry, plus a separately counted
 * last reference picture. Add takes a reference, Extract hands it to the caller, and Clear or the
 * destructor releases what is left. A picture that is both listed and the last reference carries
 * two counts, so dropping one leaves the other valid.
 */
#include "Library/video/FrameInfoList.h"

#include <algorithm>

#include "Library/video/FrameInfo.h"

TMPEGVideoFrameInfoList::~TMPEGVideoFrameInfoList() { Clear(); }

void TMPEGVideoFrameInfoList::Add(TMPEGVideoFrameInfo* frame) {
    items_.reserve(items_.size() + 1);  // may throw before the reference is taken
    frame->AddRef();
    items_.push_back(frame);
}

// The list's reference passes to the caller, who must Release it. An index out of range, negative
// included, makes at() throw before the list changes.
TMPEGVideoFrameInfo* TMPEGVideoFrameInfoList::Extract(int32_t index) {
    TMPEGVideoFrameInfo* frame = items_.at(static_cast<size_t>(index));
    items_.erase(items_.begin() + index);
    return frame;
}

void TMPEGVideoFrameInfoList::Clear() {
    while (!items_.empty()) {
        TMPEGVideoFrameInfo* frame = items_.back();
        items_.pop_back();
        TMPEGVideoFrameInfo::Release(frame);
    }
    SetLastReference(nullptr);
}

void TMPEGVideoFrameInfoList::ClearLinks() {
    for (TMPEGVideoFrameInfo* frame : items_) frame->ClearLinks();
    SetLastReference(nullptr);
}

// Pictures are appended to those already here, while the last reference and batch settings are
// overwritten.
void TMPEGVideoFrameInfoList::AddAll(const TMPEGVideoFrameInfoList& other) {
    for (TMPEGVideoFrameInfo* frame : other.items_) Add(frame);
    SetLastReference(other.lastReference_);
    BatchNumber = other.BatchNumber;
    RateParams = other.RateParams;
    Final = other.Final;
    EndOfPeriod = other.EndOfPeriod;
    PreviewSetting1 = other.PreviewSetting1;
    PreviewSetting2 = other.PreviewSetting2;
}

// Pictures with no prediction links are skipped. A last reference that is also listed is built
// once, as the second request returns the existing buffer.
void TMPEGVideoFrameInfoList::PrepareSearchBuffers(bool fieldMode, const TPixelPrimitives& table) {
    for (TMPEGVideoFrameInfo* frame : items_) {
        if (frame->Referenced != 0 || frame->ForwardRef != nullptr ||
            frame->BackwardRef != nullptr) {
            frame->PrepareSearchBuffer(fieldMode, table);
        }
    }
    if (lastReference_ != nullptr) lastReference_->PrepareSearchBuffer(fieldMode, table);
}

// Three pictures, one with RepeatFirstField set to 1, make 7 fields, which Duration turns into
// 3.5.
int64_t TMPEGVideoFrameInfoList::FieldCount() const {
    int64_t fields = 0;
    for (const TMPEGVideoFrameInfo* frame : items_) fields += 2 + frame->RepeatFirstField;
    return fields;
}

long double TMPEGVideoFrameInfoList::Duration() const {
    return static_cast<long double>(FieldCount()) / 2;
}

// The returned pointers carry no references of their own, so they are valid only while something
// else holds the pictures.
std::vector<TMPEGVideoFrameInfo*> TMPEGVideoFrameInfoList::SortedByBatchIndex() const {
    std::vector<TMPEGVideoFrameInfo*> sorted = items_;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const TMPEGVideoFrameInfo* a, const TMPEGVideoFrameInfo* b) {
                         return a->BatchIndex < b->BatchIndex;
                     });
    return sorted;
}

void TMPEGVideoFrameInfoList::SetLastReference(TMPEGVideoFrameInfo* frame) {
    // Taking the new reference first keeps the picture alive when the same one is set again.
    if (frame != nullptr) frame->AddRef();
    TMPEGVideoFrameInfo* old = lastReference_;
    lastReference_ = frame;
    TMPEGVideoFrameInfo::Release(old);
}
