// GOP batch helpers of the picture input stage: field counts for the GOP-length limit and the
// reordering of a display-order batch into coded order with its prediction references.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Library/core/YUVImage.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"

// Fields of a picture: 2, or 3 with a repeated first field.
inline int64_t PictureFields(const TMPEGVideoFrameInfo& frame) {
    return 2 + frame.RepeatFirstField;
}

// Counts the fields of the GOP a batch ends in. InGOP starts at the given value (the fields of
// the current GOP in earlier batches) and Pending at 0; walking in display order, an I picture
// starts a new GOP with the B pictures pending before it, a P picture takes them into the GOP,
// and B pictures stay pending (in coded order they follow the next reference).
void CountGOPFields(const TMPEGVideoFrameInfoList& batch, int64_t& inGOP, int64_t& pending);

// The images a batch's reconstructions go into: two reference images used in turn and one
// shared scratch image, each taken from the encoder's pool on first need and kept.
class TReconstructionImages {
  public:
    using TImageSource = std::function<std::unique_ptr<TMPEGVideo_YUVImage>()>;
    explicit TReconstructionImages(TImageSource source) : source_(std::move(source)) {}

    TMPEGVideo_YUVImage* NextReference();
    TMPEGVideo_YUVImage* Scratch();

  private:
    TImageSource source_;
    std::unique_ptr<TMPEGVideo_YUVImage> references_[2];
    std::unique_ptr<TMPEGVideo_YUVImage> scratch_;
    int32_t next_ = 0;
};

struct TCodedOrderOptions {
    int32_t PreviewFrequency = 0;  // 1: every picture is reconstructed and previewed
    bool ReconstructAll = false;   // the analysis pass of two-pass VBR
    // Above frequency 1: at most PreviewLimit pictures of a batch (<= 0: no limit) are picked
    // for a preview when PickPreviews is set, I pictures (in a batch without one, and not in a
    // realtime mode, pictures reconstructed anyway), each at least PreviewFrequency pictures in
    // coded order after the last one picked; the countdown runs on across batches.
    int32_t PreviewLimit = 0;
    bool PickPreviews = false;
    bool Realtime = false;
    int32_t* PreviewCountdown = nullptr;
};

// Makes the coded-order batch of a display-order batch: takes over Batch's previous-batch
// reference, records (Batch is left empty) and batch settings; numbers the pictures in display
// order (BatchIndex) and links them (PrevFrame, NextFrame; the first one's previous picture is
// the previous-batch reference, held); orders them I/P first, then the B pictures shown before
// them; sets the forward and backward references, Referenced, Reconstruct, Preview and the
// Reconstruction images. The previous-batch reference is dropped when no picture predicts from
// it.
std::unique_ptr<TMPEGVideoFrameInfoList> BuildCodedOrder(TMPEGVideoFrameInfoList& batch,
                                                         const TCodedOrderOptions& options,
                                                         TReconstructionImages& images);
