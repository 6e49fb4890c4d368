/*
 * Releases pictures to the preview callback in display order. With a frequency of 1, Add compares
 * each picture with next_, the index the run needs, and either parks it in pending_ or sends it
 * along with the waiting pictures that follow on. Flush empties whatever is left.
 */
#include "Library/video/PreviewList.h"

#include <algorithm>

#include "Library/video/FrameInfo.h"

void TMPEGVideoEncoder_PreviewList::Send(const TMPEGVideoFrameInfo& picture) {
    send_(picture.Preview ? picture.Reconstruction : nullptr, picture.DisplayNumber);
}

void TMPEGVideoEncoder_PreviewList::SortPending() {
    // Equal indices keep their order of arrival, as the sort is stable.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const TMPEGVideoFrameInfo* a, const TMPEGVideoFrameInfo* b) {
                         return a->BatchIndex < b->BatchIndex;
                     });
}

void TMPEGVideoEncoder_PreviewList::Add(TMPEGVideoFrameInfo* picture) {
    if (frequency_ != 1) {
        Send(*picture);
        return;
    }
    if (picture->BatchIndex != next_) {
        pending_.push_back(picture);
        return;
    }
    SortPending();
    // Pictures below the run can only be stragglers; they go out before the run goes on.
    auto below = std::find_if(pending_.begin(), pending_.end(),
                              [&](const TMPEGVideoFrameInfo* p) { return p->BatchIndex >= next_; });
    for (auto it = pending_.begin(); it != below; ++it) Send(**it);
    pending_.erase(pending_.begin(), below);
    Send(*picture);
    next_ = picture->BatchIndex + 1;
    // Arrivals 0, 3, 1, 2 show the drain: 3 waits, 1 goes out alone, then 2 moves next_ to 3 and
    // releases it.
    while (!pending_.empty() && pending_.front()->BatchIndex == next_) {
        Send(*pending_.front());
        pending_.erase(pending_.begin());
        ++next_;
    }
}

void TMPEGVideoEncoder_PreviewList::Flush() {
    SortPending();
    for (TMPEGVideoFrameInfo* picture : pending_) Send(*picture);
    pending_.clear();
}
