/*
 * Turns a display-order batch into a coded-order one and counts the fields of the GOP it ends in.
 * BuildCodedOrder links neighbouring pictures, moves each reference ahead of the B pictures shown
 * before it, then walks that order to set prediction references, reconstruction images and
 * previews. The passes must keep their sequence, because the image pass reads the Referenced flag
 * and the preview pass reads Reconstruct. TReconstructionImages keeps its images and its turn from
 * one batch to the next.
 */
#include "Library/video/GOPBatch.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "Library/core/EncoderTypes.h"

void CountGOPFields(const TMPEGVideoFrameInfoList& batch, int64_t& inGOP, int64_t& pending) {
    pending = 0;
    for (int32_t i = 0; i < batch.Count(); ++i) {
        const TMPEGVideoFrameInfo& frame = *batch.Items(i);
        switch (frame.PictType) {
            case MPEGVideoEncoder_PictType_I:
                inGOP = pending + PictureFields(frame);
                pending = 0;
                break;
            case MPEGVideoEncoder_PictType_P:
                inGOP += pending + PictureFields(frame);
                pending = 0;
                break;
            default:
                pending += PictureFields(frame);
                break;
        }
    }
}

// Two slots in turn mean that an image is handed out again on the second call after it, so the
// latest two references never share one. The object keeps ownership of the returned image.
TMPEGVideo_YUVImage* TReconstructionImages::NextReference() {
    auto& image = references_[next_];
    next_ ^= 1;
    if (!image) image = source_();
    return image.get();
}

TMPEGVideo_YUVImage* TReconstructionImages::Scratch() {
    if (!scratch_) scratch_ = source_();
    return scratch_.get();
}

std::unique_ptr<TMPEGVideoFrameInfoList> BuildCodedOrder(TMPEGVideoFrameInfoList& batch,
                                                         const TCodedOrderOptions& options,
                                                         TReconstructionImages& images) {
    auto coded = std::make_unique<TMPEGVideoFrameInfoList>();
    TMPEGVideoFrameInfo* const previous = batch.LastReference();
    // The new list takes its own reference before batch.Clear drops the batch's, which keeps the
    // raw pointer previous usable in the passes below.
    coded->SetLastReference(previous);
    coded->SetBatchNumber(batch.BatchNumber);
    coded->SetRateParams(batch.RateParams);
    coded->SetFinal(batch.Final);
    coded->SetEndOfPeriod(batch.EndOfPeriod);
    coded->SetPreviewSettings(batch.PreviewSetting1, batch.PreviewSetting2);

    std::vector<TMPEGVideoFrameInfo*> display;
    for (int32_t i = 0; i < batch.Count(); ++i) display.push_back(batch.Items(i));
    for (size_t i = 0; i < display.size(); ++i) {
        TMPEGVideoFrameInfo& frame = *display[i];
        frame.BatchIndex = static_cast<int32_t>(i);
        if (i == 0) {
            frame.SetPrevFrame(previous, true);
        } else {
            frame.SetPrevFrame(display[i - 1], false);
        }
        frame.SetNextFrame(i + 1 < display.size() ? display[i + 1] : nullptr);
    }

    // Each reference, then the B pictures shown before it.
    std::vector<TMPEGVideoFrameInfo*> order;
    // firstB is the first display picture not yet placed. For I0 B1 B2 P3 the order becomes I0 P3
    // B1 B2: reaching P3 appends it, then pictures 1 and 2, and moves firstB to 4.
    size_t firstB = 0;
    for (size_t i = 0; i < display.size(); ++i) {
        if (display[i]->PictType == MPEGVideoEncoder_PictType_B) continue;
        order.push_back(display[i]);
        for (size_t j = firstB; j < i; ++j) order.push_back(display[j]);
        firstB = i + 1;
    }
    // A batch handed on never ends with a B picture; should one remain, it is coded last.
    for (size_t j = firstB; j < display.size(); ++j) order.push_back(display[j]);
    // Adding must come before batch.Clear: coded then holds a reference to each record, and the
    // plain pointers in order stay valid.
    for (TMPEGVideoFrameInfo* frame : order) coded->Add(frame);
    batch.Clear();

    // last and beforeLast are the two newest references in coded order. In I0 P3 B1 B2, P3
    // predicts from I0; afterwards beforeLast is I0 and last is P3, which become the forward and
    // backward references of B1 and B2.
    TMPEGVideoFrameInfo* last = previous;
    TMPEGVideoFrameInfo* beforeLast = nullptr;
    bool previousUsed = false;
    // Besides giving the in-batch flag, this records that the previous batch's picture is still
    // needed. A null reference yields 1.
    auto inBatch = [&](const TMPEGVideoFrameInfo* ref) -> uint8_t {
        if (ref != nullptr && ref == previous) {
            previousUsed = true;
            return 0;
        }
        return 1;
    };
    for (TMPEGVideoFrameInfo* frame : order) {
        frame->ForwardRef = nullptr;
        frame->BackwardRef = nullptr;
        frame->ForwardRefInBatch = 0;
        switch (frame->PictType) {
            case MPEGVideoEncoder_PictType_I:
                break;
            case MPEGVideoEncoder_PictType_P:
                frame->SetForwardReference(last, inBatch(last));
                break;
            default:
                frame->SetForwardReference(beforeLast, inBatch(beforeLast));
                frame->SetBackwardReference(last);
                if (last == previous && last != nullptr) previousUsed = true;
                break;
        }
        if (frame->PictType != MPEGVideoEncoder_PictType_B) {
            beforeLast = last;
            last = frame;
        }
    }
    if (!previousUsed) coded->SetLastReference(nullptr);

    const bool previewAll = options.PreviewFrequency == 1;
    for (TMPEGVideoFrameInfo* frame : order) {
        const bool reference = frame->PictType != MPEGVideoEncoder_PictType_B;
        if (previewAll || options.ReconstructAll || frame->Referenced || frame->Kept) {
            frame->Reconstruct = 1;
        }
        if (previewAll) frame->Preview = 1;
        // A reference that nothing predicts from goes to the scratch image, unless it is kept or
        // everything is previewed, so it does not use up a turn of the two alternating images.
        if ((reference && (frame->Referenced || previewAll)) || frame->Kept) {
            frame->SetReconstruction(images.NextReference());
        } else {
            frame->SetReconstruction(images.Scratch());
        }
    }
    if (options.PreviewFrequency > 1 && options.PickPreviews && options.PreviewCountdown) {
        int32_t& countdown = *options.PreviewCountdown;
        const bool hasI = std::any_of(order.begin(), order.end(), [](const TMPEGVideoFrameInfo* f) {
            return f->PictType == MPEGVideoEncoder_PictType_I;
        });
        int32_t picked = 0;
        for (TMPEGVideoFrameInfo* frame : order) {
            const bool eligible = frame->PictType == MPEGVideoEncoder_PictType_I ||
                                  (!hasI && !options.Realtime && frame->Reconstruct);
            // With a frequency of 3, a pick sets the countdown to 3 and the decrement below makes
            // it 2 at once, so the third picture after it is the next that can be picked.
            if (countdown <= 0 && eligible &&
                (options.PreviewLimit <= 0 || picked < options.PreviewLimit)) {
                frame->Reconstruct = 1;
                frame->Preview = 1;
                countdown = options.PreviewFrequency;
                ++picked;
            }
            // Pictures that are not eligible count too. Stopping at the minimum avoids signed
            // overflow when nothing is picked for a long time.
            if (countdown > std::numeric_limits<int32_t>::min()) --countdown;
        }
    }
    return coded;
}
