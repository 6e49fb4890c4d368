// The preview order of one coded batch: pictures are coded in coded order (a B picture after the
// reference it precedes in display), but with a preview frequency of 1 every picture must reach
// the preview in display order. The list holds pictures back until the run of display indices
// within the batch (TMPEGVideoFrameInfo::BatchIndex) is unbroken.
//
// A picture is sent with its Reconstruction image when its Preview flag is set, otherwise with no
// image (the display number still tells the preview where the encode stands). The list holds no
// references: pictures added must stay alive until Flush. One thread at a time (the coding stage).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Library/core/YUVImage.h"

class TMPEGVideoFrameInfo;

class TMPEGVideoEncoder_PreviewList {
  public:
    // The encoder's DoPreview.
    using TSend = std::function<void(TMPEGVideo_YUVImage* image, int64_t frameNumber)>;

    TMPEGVideoEncoder_PreviewList(TSend send, int32_t previewFrequency)
        : send_(std::move(send)), frequency_(previewFrequency) {}

    // Sends Picture now (frequency other than 1, or it continues the display run, in which case
    // the pending pictures it unblocks follow) or keeps it pending.
    void Add(TMPEGVideoFrameInfo* picture);
    // Sends the pending pictures in ascending display index.
    void Flush();

  private:
    void Send(const TMPEGVideoFrameInfo& picture);
    void SortPending();

    TSend send_;
    int32_t frequency_;
    std::vector<TMPEGVideoFrameInfo*> pending_;
    int32_t next_ = 0;
};
