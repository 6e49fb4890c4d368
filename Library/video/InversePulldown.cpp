/*
 * Rebuilds film pictures from interlaced source pictures, some of whose fields are repeats.
 * Process runs one picture behind its input: the two fields of prev_ go through FieldStep while
 * the new picture is at hand for comparison. Once pending_ holds two fields, FieldStep asks
 * DecideDrop whether the next field repeats one of them, hands pending_ over, and either skips
 * that field or starts the next picture with it. Emit then writes the flags and record and flips
 * phase_ after a drop, so it must directly follow a FieldStep that returned a picture. Null images
 * at the end drain what is left.
 */
#include "Library/video/InversePulldown.h"

#include <algorithm>

#include "Library/video/SceneChange.h"

namespace {

// Decision thresholds in units of P (luma pixels of the source picture); the first value holds
// in normal mode, the second while the cadence is locked.
struct TThreshold {
    float Normal, Lenient;
    long double Get(bool lenient) const { return lenient ? Lenient : Normal; }
};
constexpr float kCleanT0 = 1.0f;           // Pending is not combed
constexpr float kRepeatT1 = 0.1f;          // the field nearly equals Pending's
// kNextT2, kCombT3 and kCombT5 scale another measure instead of P: with u = 1000, v must reach
// 2500 normally but only 1500 when lenient.
constexpr TThreshold kNextT2{2.5f, 1.5f};  // ... and differs from the following one
constexpr TThreshold kCombT3{2.0f, 1.0f};
constexpr float kCombT4 = 0.05f;
constexpr TThreshold kCombT5{10.0f, 4.0f};
constexpr float kCombT6 = 0.5f;
// Locked cadence: a calm alternative weave and a near-identical field are enough.
constexpr long double kLockedCalm = 0.15L;
constexpr long double kLockedRepeat = 0.005L;

}  // namespace

// phase_ starts from the base's topFieldFirst_, already reduced to 0 or 1; the XOR steps on phase_
// rely on that.
TMPEGVideoEncoder_InversePulldown_32Pulldown::TMPEGVideoEncoder_InversePulldown_32Pulldown(
    TYUVImageSource owner, uint8_t topFieldFirst)
    : TMPEGVideoEncoder_InversePulldown(std::move(owner), topFieldFirst), phase_(topFieldFirst_) {}

// Process merges the same source record once per field, so each rule here must give the same
// result when applied twice. The last rate change, matrices and overrides win, the largest
// QualityWeight stays, NewGOP is sticky and the first non-empty UserData is kept.
void TMPEGVideoEncoder_InversePulldown_32Pulldown::MergeRecord(TMPEGVideoEncoder_Image& out,
                                                               const TMPEGVideoEncoder_Image& in) {
    // A forced I always wins; otherwise the first forced type stays.
    if (in.HasForcedType && (in.ForcedType == 0 || !out.HasForcedType)) {
        out.HasForcedType = 1;
        out.ForcedType = in.ForcedType;
        out.CopyPicture = in.CopyPicture;
    }
    if (in.RateChange) {
        out.RateChange = 1;
        out.RateChangeMode = in.RateChangeMode;
        out.RateChangeBitRate = in.RateChangeBitRate;
        out.RateChangeQuality = in.RateChangeQuality;
        out.RateChangeOwnFactors = in.RateChangeOwnFactors;
        out.RateChangeFactorP = in.RateChangeFactorP;
        out.RateChangeFactorB = in.RateChangeFactorB;
        out.RateChangeHasMinimum = in.RateChangeHasMinimum;
        out.RateChangeMinimum = in.RateChangeMinimum;
    }
    // Chroma matrices are not carried: output pictures never bring them.
    if (in.NewMatrices) {
        out.NewMatrices = 1;
        std::copy(std::begin(in.IntraMatrix), std::end(in.IntraMatrix), out.IntraMatrix);
        std::copy(std::begin(in.NonIntraMatrix), std::end(in.NonIntraMatrix), out.NonIntraMatrix);
    }
    out.QualityWeight = std::max(out.QualityWeight, in.QualityWeight);
    out.NewGOP = (out.NewGOP || in.NewGOP) ? 1 : 0;
    if (in.MotionSearchOverride) {
        out.MotionSearchOverride = 1;
        out.MotionSearchSpeed = in.MotionSearchSpeed;
    }
    if (in.WeightOverride) {
        out.WeightOverride = 1;
        out.WeightLevel = in.WeightLevel;
    }
    if (out.UserData.empty()) out.UserData = in.UserData;
}

std::unique_ptr<TMPEGVideo_YUVImage> TMPEGVideoEncoder_InversePulldown_32Pulldown::Process(
    const TMPEGVideoEncoder_Image& record, const TMPEGVideo_YUVImage* image,
    const TPixelPrimitives& table, TPictureFieldFlags& flags, TMPEGVideoEncoder_Image& outRecord) {
    std::unique_ptr<TMPEGVideo_YUVImage> result;
    if (image == nullptr) {
        if (prev_) {
            if (fieldCount_ == 0) {
                pending_ = std::move(prev_);
                outRecord_ = inRecord_;
                fieldCount_ = 2;
            } else if (fieldCount_ == 1) {
                // The missing field has parity phase_: with phase_ 1 the picture began with parity
                // 0, so 1 is left. prev_ stays set here, so the next null call finds fieldCount_ 0
                // and hands it out whole.
                picture_measure::CopyField(*pending_, *prev_, phase_);
                MergeRecord(outRecord_, inRecord_);
                fieldCount_ = 2;
            }
        }
        if (fieldCount_ != 2) return nullptr;
        result = std::move(pending_);
        fieldCount_ = 0;
        Emit(outRecord, flags);
        return result;
    }

    if (prev_) {
        for (int step = 0; step < 2; ++step) {
            // A picture starts with parity phase_ ^ 1 and continues with the opposite one. A count
            // of 2 gives the starting parity again: with phase_ 1, counts 0, 1, 2 give 0, 1, 0.
            const int32_t parity = (phase_ ^ 1) ^ (fieldCount_ & 1);
            // The picture holding the field that follows field Parity of Prev in time.
            const TMPEGVideo_YUVImage& following = parity == (topFieldFirst_ ^ 1) ? *prev_ : *image;
            // Only one of the two steps can return a picture, because completing one leaves
            // fieldCount_ at 0 or 1.
            auto picture = FieldStep(*prev_, following, parity, *image, table);
            if (picture) {
                Emit(outRecord, flags);
                result = std::move(picture);
            }
            // Merging follows Emit, which clears outRecord_; done earlier, these settings would
            // land in the picture just finished.
            MergeRecord(outRecord_, inRecord_);
        }
    }
    prev_ = TMPEGVideo_YUVImage::CreateShared(*image);
    inRecord_ = record;
    return result;
}

bool TMPEGVideoEncoder_InversePulldown_32Pulldown::DecideDrop(const TMPEGVideo_YUVImage& s,
                                                              const TMPEGVideo_YUVImage& o,
                                                              int32_t parity,
                                                              const TMPEGVideo_YUVImage& n,
                                                              const TPixelPrimitives& table) const {
    using namespace picture_measure;
    // Leniency applies only when a drop is due: after a kept field, in a run of at least four
    // alternations.
    const bool lenient = runLength_ >= 4 && lastState_ == 1;
    const long double p = static_cast<long double>(prev_->LumaPitch()) * prev_->LumaHeight();
    if (!(static_cast<long double>(CombMeasure(*pending_, *pending_, table)) < kCleanT0 * p)) {
        return false;
    }
    // u compares s with the finished picture, v compares it with the same parity of the next
    // source picture. A repeat is close to the first and further from the second; u = v = 0 also
    // passes.
    const long double u = static_cast<long double>(FieldDifference(*pending_, s, parity, table));
    if (!(u < kRepeatT1 * p)) return false;
    const long double v = static_cast<long double>(FieldDifference(s, n, parity, table));
    if (!(v >= kNextT2.Get(lenient) * u)) return false;
    long double a, w;
    if (topFieldFirst_) {
        a = static_cast<long double>(CombMeasure(n, o, table));
        w = static_cast<long double>(CombMeasure(o, s, table));
    } else {
        a = static_cast<long double>(CombMeasure(o, n, table));
        w = static_cast<long double>(CombMeasure(s, o, table));
    }
    // w pairs s with the field after it, a pairs that field with n. A drop needs w well above a
    // or, when lenient, merely small a and u, which lets a still scene keep its cadence.
    return (w > kCombT3.Get(lenient) * a && w > kCombT4 * p) ||
           (w > kCombT5.Get(lenient) * a && w > kCombT6 * p) ||
           (lenient && a < kLockedCalm * p && u < kLockedRepeat * p);
}

std::unique_ptr<TMPEGVideo_YUVImage> TMPEGVideoEncoder_InversePulldown_32Pulldown::FieldStep(
    const TMPEGVideo_YUVImage& s, const TMPEGVideo_YUVImage& o, int32_t parity,
    const TMPEGVideo_YUVImage& n, const TPixelPrimitives& table) {
    std::unique_ptr<TMPEGVideo_YUVImage> result;
    if (fieldCount_ == 2) {
        drop_ = DecideDrop(s, o, parity, n, table) ? 1 : 0;
        // Decisions keep, drop, keep, drop, keep set runLength_ to 0, 1, 2, 3, 4, so the sixth
        // decision is the first lenient one.
        const bool alternates = (drop_ == 1 && lastState_ == 1) || (drop_ == 0 && lastState_ == 2);
        if (alternates) {
            ++runLength_;
        } else {
            // Two drops in a row right after a short alternation: the second one is a misread.
            if (runLength_ == 2) drop_ = 0;
            runLength_ = 0;
        }
        lastState_ = drop_ + 1;
        result = std::move(pending_);
        fieldCount_ = 0;
    }
    if (drop_ == 1) return result;
    if (!pending_) pending_ = owner_();
    picture_measure::CopyField(*pending_, s, parity);
    ++fieldCount_;
    return result;
}

void TMPEGVideoEncoder_InversePulldown_32Pulldown::Emit(TMPEGVideoEncoder_Image& outRecord,
                                                        TPictureFieldFlags& flags) {
    outRecord = outRecord_;
    flags.TopFieldFirst = phase_;
    flags.RepeatFirstField = drop_;
    // A repeated field is allowed in an interlaced sequence only on a progressive frame.
    flags.ProgressiveFrame = drop_;
    outRecord_ = TMPEGVideoEncoder_Image{};
    // Flipped only after the flags took the old value: a picture with a repeat spans three fields,
    // so the next one starts with the other parity.
    phase_ ^= drop_;
    // FieldStep skips fields while drop_ is 1, so it must be cleared for the next picture to fill.
    drop_ = 0;
}
