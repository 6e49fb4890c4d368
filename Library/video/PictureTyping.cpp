// Picture typing and batch emission of the picture input stage (PictureInput.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "Library/core/EncoderTypes.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/PictureInput.h"

namespace {

constexpr uint8_t kI = MPEGVideoEncoder_PictType_I;
constexpr uint8_t kP = MPEGVideoEncoder_PictType_P;
constexpr uint8_t kB = MPEGVideoEncoder_PictType_B;

// Null for an empty batch, which is the case right after a cut; callers test for it.
TMPEGVideoFrameInfo* LastOf(const TMPEGVideoFrameInfoList& batch) {
    return batch.Count() > 0 ? batch.Items(batch.Count() - 1) : nullptr;
}

}  // namespace

void TMPEGVideoPictureInput::ApplyRateChange(const TMPEGVideoEncoder_Image& record) {
    const TMPEGVideoEncoder_EncodeConfig& c = config_.Config;
    // The upper bound is raised to at least MinBitRate because std::clamp needs ordered bounds.
    const int32_t minimum = record.RateChangeHasMinimum
                                ? std::clamp(record.RateChangeMinimum, c.MinBitRate,
                                             std::max(c.MinBitRate, c.MaxBitRate))
                                : c.MinBitRate;
    // Mode 0 sets a bit rate and mode 4 a quality; with another mode the rate record stays
    // untouched, limits included.
    if (record.RateChangeMode == 0) {
        batchRate_.Mode = MPEGVideoEncoder_RateControlMode_VBR_Manual;
        const double floor = std::max(c.MinBitRate, 1024);
        const double ceiling = std::max(c.MaxBitRate, 1024);
        // Rounded down, then held within the limits: 9500000.7 with a maximum of 8000000 becomes
        // 8000000.
        batchRate_.TargetRate = static_cast<int32_t>(
            std::max(floor, std::min(ceiling, std::floor(record.RateChangeBitRate))));
    } else if (record.RateChangeMode == 4) {
        batchRate_.Mode = MPEGVideoEncoder_RateControlMode_CQ;
        batchRate_.Quality = std::clamp(record.RateChangeQuality, 0.0, 100.0);
        batchRate_.PFactor =
            record.RateChangeOwnFactors ? record.RateChangeFactorP : c.QualityFactorP;
        batchRate_.BFactor =
            record.RateChangeOwnFactors ? record.RateChangeFactorB : c.QualityFactorB;
    } else {
        return;
    }
    batchRate_.MaxRate = c.MaxBitRate;
    batchRate_.MinRate = minimum;
}

bool TMPEGVideoPictureInput::BeyondBatchLimit(const TMPEGVideoFrameInfo& picture) const {
    if (config_.Config.NoBatchLimit) return false;
    const int64_t fields = openBatch_.FieldCount();
    const int64_t length = config_.GOPLength;
    if (picture.PictType != kB) return fields > 4 * length;
    return fields > 6 * length && !picture.CopyPicture;
}

void TMPEGVideoPictureInput::SetAsideTrailingB(std::vector<TMPEGVideoFrameInfo*>& aside) {
    const int32_t count = openBatch_.Count();
    int32_t lastReference = -1;
    for (int32_t i = count - 1; i >= 0; --i) {
        if (openBatch_.Items(i)->PictType != kB) {
            lastReference = i;
            break;
        }
    }
    // Nothing is moved when there is no reference, no B picture after it, or the reference lies in
    // the first half. With 10 pictures and the last reference at index 7, 14 >= 10 holds and
    // pictures 8 and 9 are taken.
    if (lastReference < 0 || lastReference + 1 == count || 2 * lastReference < count) return;
    std::vector<TMPEGVideoFrameInfo*> trailing;
    while (openBatch_.Count() > lastReference + 1)
        trailing.push_back(openBatch_.Extract(lastReference + 1));
    // Goes in front because these pictures are displayed before anything a caller has already put
    // aside.
    aside.insert(aside.begin(), trailing.begin(), trailing.end());
}

void TMPEGVideoPictureInput::Restore(const std::vector<TMPEGVideoFrameInfo*>& aside) {
    for (TMPEGVideoFrameInfo* frame : aside) {
        openBatch_.Add(frame);
        TMPEGVideoFrameInfo::Release(frame);  // the reference Extract handed over
    }
}

void TMPEGVideoPictureInput::DecidePictureType(TMPEGVideoFrameInfo* picture,
                                               const TMPEGVideoEncoder_Image& record, bool finish) {
    // The only path on which picture is null, so it must leave before the typing below.
    if (finish) {
        EmitBatch(true, true);
        return;
    }
    const TMPEGVideoEncoder_EncodeConfig& c = config_.Config;
    const int32_t gopI = config_.GOP_I, gopP = config_.GOP_P, gopB = config_.GOP_B;
    const int64_t maxFrames = config_.GOPMaxFrames;
    const bool closed = c.GOP_BitStreamForEdit;
    const bool realtime = Realtime();

    // 1. Forced type.
    bool forced = record.HasForcedType && !realtime;
    // Repeated pictures rule out a forced B; the counters then choose the type.
    if (forced && record.ForcedType == kB && config_.RepeatCount >= 1) forced = false;

    // 2. New GOP, or a new rate target in VBR_Manual.
    const bool rateChange =
        record.RateChange && c.RateControlMode == MPEGVideoEncoder_RateControlMode_VBR_Manual;
    if (record.NewGOP || rateChange) {
        // The old batch leaves before ApplyRateChange, so it keeps the previous rate record. The
        // zeroed P and B counters make this picture an I, which is why forced can be dropped.
        EmitBatch(true, false);
        iLeft_ = gopI;
        pLeft_ = 0;
        bLeft_ = 0;
        forced = false;
        if (rateChange) ApplyRateChange(record);
    }

    // 3. Type.
    picture->Forced = forced ? 1 : 0;
    picture->CopyPicture = 0;
    if (forced) {
        picture->PictType = record.ForcedType;
        if (record.ForcedType != kI) picture->CopyPicture = record.CopyPicture;
        if (record.ForcedType == kI) {
            iLeft_ = 0;
            pLeft_ = gopP;
            bLeft_ = gopB;
        } else if (record.ForcedType == kP) {
            bLeft_ = gopB;
        }
    } else if (bLeft_ >= 1) {
        picture->PictType = kB;
        --bLeft_;
    } else if (pLeft_ >= 1) {
        picture->PictType = kP;
        --pLeft_;
        if (pLeft_ > 0 || (!closed && iLeft_ > 0)) bLeft_ = gopB;
    } else {
        picture->PictType = kI;
        if (iLeft_ > 0) {
            --iLeft_;
            if (gopP > 0 || iLeft_ > 0) {
                pLeft_ = gopP;
                bLeft_ = gopB;
            }
        }
    }

    // 4. The first picture of a pass opens the stream.
    if (picture->DisplayNumber == 0) {
        // Overrides even a forced P or B, since there is nothing earlier to predict from.
        picture->PictType = kI;
        picture->CopyPicture = 0;
    }

    // 5. A forced I ends the GOP: an unforced B just before it becomes P unless that would
    //    make the GOP too long.
    TMPEGVideoFrameInfo* last = LastOf(openBatch_);
    if (forced && picture->PictType == kI && last != nullptr && last->PictType == kB &&
        !last->Forced) {
        // Counting starts from fieldCarry_, the fields of the current GOP that left with earlier
        // batches.
        int64_t inGOP = fieldCarry_, pending = 0;
        CountGOPFields(openBatch_, inGOP, pending);
        if (maxFrames < 1 || 2 * maxFrames >= inGOP + pending) last->PictType = kP;
    }

    // 6. A closed GOP never has B pictures predicting across its start.
    last = LastOf(openBatch_);
    if (closed && picture->PictType == kI && last != nullptr && last->PictType == kB) {
        last->PictType = kP;
    }

    // 7. GOP length limit.
    if (maxFrames > 0) {
        int64_t inGOP = fieldCarry_, pending = 0;
        CountGOPFields(openBatch_, inGOP, pending);
        const int64_t fields = PictureFields(*picture);
        const int64_t limit = 2 * maxFrames;
        if (closed) {
            // Limits are in fields. With a maximum of 18 frames the limit is 36: a tally of 34
            // accepts a two-field picture, but a three-field one makes 37 and has to start a new
            // GOP.
            if (limit < inGOP + pending + fields) {
                last = LastOf(openBatch_);
                if (last != nullptr && last->PictType == kB) last->PictType = kP;
                picture->PictType = kI;
                picture->CopyPicture = 0;
                iLeft_ = 0;
                pLeft_ = gopP;
                bLeft_ = gopB;
                if (openBatch_.FieldCount() >= BatchCutFields()) EmitBatch(true, false);
            }
        } else {
            const uint8_t type = picture->PictType;
            const bool over = (type == kI && limit < pending + fields) ||
                              (type == kP && limit < inGOP + pending + fields) ||
                              (type == kB && limit < pending + fields);
            if (over) {
                last = LastOf(openBatch_);
                if (type == kB && last != nullptr && last->PictType == kB) {
                    last->PictType = kI;
                    last->CopyPicture = 0;
                    iLeft_ = 0;
                    pLeft_ = gopP;
                    bLeft_ = std::max(gopB - 1, 0);
                } else {
                    picture->PictType = kI;
                    picture->CopyPicture = 0;
                    iLeft_ = 0;
                    pLeft_ = gopP;
                    bLeft_ = gopB;
                }
                std::vector<TMPEGVideoFrameInfo*> aside;
                SetAsideTrailingB(aside);
                if (openBatch_.FieldCount() >= BatchCutFields()) EmitBatch(true, false);
                Restore(aside);
            }
        }
    }

    // 8.
    openBatch_.Add(picture);

    // 9. Batch length limit: cut before the last I picture when it is near the end.
    if (BeyondBatchLimit(*picture)) {
        const int32_t count = openBatch_.Count();
        int32_t lastI = -1;
        for (int32_t i = count - 1; i >= 0; --i) {
            if (openBatch_.Items(i)->PictType == kI) {
                lastI = i;
                break;
            }
        }
        std::vector<TMPEGVideoFrameInfo*> aside;
        if (lastI >= 0 && 10 * (count - lastI) <= 3 * count) {
            while (openBatch_.Count() > lastI) aside.push_back(openBatch_.Extract(lastI));
        }
        SetAsideTrailingB(aside);
        EmitBatch(true, false);
        Restore(aside);
    }

    // 10. The GOP period goes on.
    const bool withinLimits = !BeyondBatchLimit(*picture);
    const bool forcedPB = picture->Forced && picture->PictType != kI;
    // A forced P or B keeps the period open even with all counters at 0; the next unforced picture
    // then becomes an I.
    if ((forcedPB || iLeft_ > 0 || pLeft_ > 0 || bLeft_ > 0) && withinLimits) {
        // Realtime modes do not wait for the period: each reference goes out at once with the B
        // pictures gathered before it.
        if (realtime && picture->PictType != kB) EmitBatch(false, false);
        return;
    }

    // 11. The GOP period is complete.
    if (realtime || openBatch_.FieldCount() >= BatchCutFields()) EmitBatch(true, false);
    iLeft_ = gopI;
    pLeft_ = 0;
    bLeft_ = closed ? 0 : gopB;
    gopClosed_ = closed;
}

void TMPEGVideoPictureInput::EmitBatch(bool endOfPeriod, bool final) {
    // An empty batch takes no sequence number and leaves lastReference_ for the next one.
    if (openBatch_.Count() == 0) return;
    // 1. Batch settings.
    openBatch_.SetLastReference(lastReference_);
    TMPEGVideoFrameInfo::Release(lastReference_);
    lastReference_ = nullptr;
    openBatch_.SetRateParams(batchRate_);
    openBatch_.SetBatchNumber(batchSequence_++);
    openBatch_.SetEndOfPeriod(endOfPeriod ? 1 : 0);
    openBatch_.SetFinal(final ? 1 : 0);
    openBatch_.SetPreviewSettings(previewFrequency_, previewLimit_);

    // 2. A batch never ends with a B picture.
    const int32_t count = openBatch_.Count();
    TMPEGVideoFrameInfo* last = openBatch_.Items(count - 1);
    if (last->PictType == kB) {
        int64_t inGOP = fieldCarry_, pending = 0;
        CountGOPFields(openBatch_, inGOP, pending);
        const int64_t maxFrames = config_.GOPMaxFrames;
        if (maxFrames > 0 && 2 * maxFrames < inGOP + pending) {
            last->PictType = kI;
            TMPEGVideoFrameInfo* before = count > 1 ? openBatch_.Items(count - 2) : nullptr;
            if (config_.Config.GOP_BitStreamForEdit && before != nullptr &&
                before->PictType == kB) {
                before->PictType = kP;
            }
        } else {
            last->PictType = kP;
        }
    }

    // 3. The last reference is kept for the next batch.
    for (int32_t i = count - 1; i >= 0; --i) {
        TMPEGVideoFrameInfo* frame = openBatch_.Items(i);
        if (frame->PictType != kB) {
            frame->AddRef();
            lastReference_ = frame;
            frame->SetKept(1);
            break;
        }
    }

    // 4.
    int64_t inGOP = fieldCarry_, pending = 0;
    CountGOPFields(openBatch_, inGOP, pending);
    fieldCarry_ = inGOP;

    // 5.
    TCodedOrderOptions options;
    options.PreviewFrequency = previewFrequency_;
    options.ReconstructAll = reconstructAll_;
    options.PreviewLimit = previewLimit_;
    options.PickPreviews = pickPreviews_;
    options.Realtime = Realtime();
    // Passed by address so that the countdown runs on across batches.
    options.PreviewCountdown = &previewCountdown_;
    auto coded = BuildCodedOrder(openBatch_, options, reconstructions_);
    // Called last, when the carry, sequence number and kept reference already describe the next
    // batch. Without a handler the coded batch is destroyed here.
    if (handler_ != nullptr && *handler_) (*handler_)(std::move(coded));
}
