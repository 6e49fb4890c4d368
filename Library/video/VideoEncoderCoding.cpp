// The coding stage of the video encoder: bit allocation over an analysed batch, the sequence,
// GOP and picture headers around each picture, the picture coder, the per-picture report and
// the two-pass statistics. Runs on one thread at a time (the caller's or the coding thread).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "Library/base/WideText.h"
#include "Library/video/FrameInfo.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/PictureCoder.h"
#include "Library/video/PictureInput.h"
#include "Library/video/PreviewList.h"
#include "Library/video/QuantiserScale.h"
#include "Library/video/RateControl.h"
#include "Library/video/StreamSyntax.h"
#include "Library/video/TwoPassVBR.h"
#include "Library/video/VBVModel.h"
#include "Library/video/VideoEncoder.h"

namespace {

// Indexed by picture type in the order I, P, B; each entry is a letter with its terminator, so it
// can be passed as a string.
const char16_t kTypeLetter[3][2] = {u"I", u"P", u"B"};

// The rate controller as the picture coder's quantiser source.
class TRateQuantSource final : public TMacroblockQuantSource {
  public:
    // The parameters are held as a copy because BeginPicture changes them, while the rate
    // controller is shared: whatever a trial encode teaches it remains for the real one.
    TRateQuantSource(TMPEGVideoEncoder_RateController& rc, TMPEGVideoFrameInfo& frame,
                     const TRateControlPictureParams& params)
        : rc_(rc), frame_(frame), params_(params) {}
    void BeginPicture(const TPictureCodingParams&, int32_t target, int32_t secondary) override {
        // The targets handed over as the picture begins replace the planned ones set when this
        // object was built.
        params_.Bits1 = target;
        params_.Bits2 = secondary;
        rc_.BeginPicture(frame_, params_);
    }
    int32_t MacroblockQuant(int32_t index, const TMPEGVideoMBInfo& mb, int64_t bits) override {
        return rc_.MacroblockQuant(index, mb, bits);
    }
    void EndPicture(int64_t bits) override { rc_.EndPicture(bits); }

  private:
    TMPEGVideoEncoder_RateController& rc_;
    TMPEGVideoFrameInfo& frame_;
    TRateControlPictureParams params_;
};

// Keeps the quantiser at 1 or above, however small the value the curve gives.
double QualityQuantiser(double scale) { return std::max(1.0, QuantiserCurve(scale)); }

}  // namespace

void TMPEGVideoEncoder::WriteGOPStart(TLargeBitStreamWriter& w, const TMPEGVideoFrameInfo& frame) {
    const TMPEGVideoEncoder_EncodeConfig& c = derived_.Config;
    // GOP statistics of the GOP that ends here.
    if (gopCount_ > 0) {
        // The GOP's length is the number of fields coded since it began. The last GOP has no
        // successor to close it, so EndSequence does the same sum.
        const int64_t fields = fieldsCoded_ - gopBaseFields_;
        gopFieldsTotal_ += fields;
        longestGOPFields_ = std::max(longestGOPFields_, fields);
    }
    // gopCount_ is still the index of the GOP now starting: an interval of 3 puts a sequence
    // header before GOPs 0, 3 and 6. With an interval of 0 only the first GOP gets one.
    const bool sequenceDue = !sequenceHeaderWritten_ ||
                             (c.GOP_SeqHeaderInterval >= 1 && gopCount_ % c.GOP_SeqHeaderInterval == 0);
    if (sequenceDue) {
        // With a sequence header before every GOP, new matrices of the I picture are announced
        // in it and take effect from this GOP on.
        if (c.GOP_SeqHeaderInterval == 1 && frame.NewMatrices != 0)
            LoadQuantiser(frame.IntraMatrix, frame.NonIntraMatrix);
        // Written from quant_ after any reload, so the matrices announced are the ones the
        // pictures are quantised with.
        WriteSequenceHeader(w, derived_, quant_.IntraMatrix, quant_.NonIntraMatrix);
        // User data follows the first sequence header of the pass and is not repeated with later
        // ones.
        if (!sequenceHeaderWritten_ && !userData_.empty()) {
            w.ByteAlign();
            w.WriteBytes(userData_.data(), static_cast<int32_t>(userData_.size()));
        }
        sequenceHeaderWritten_ = true;
    }
    const TTimeCode tc = GOPTimeCode(codedDuration_, derived_.StreamFrameRate);
    WriteGOPHeader(w, tc, picturesCoded_ == frame.DisplayNumber + displayOffset_);
    // Temporal references and GOP lengths are measured from these two bases until the next GOP
    // starts.
    gopBasePictures_ = picturesCoded_;
    gopBaseFields_ = fieldsCoded_;
    ++gopCount_;
}

// Uses the GOP base of the moment, so copies that belong to the previous GOP have to be written
// before WriteGOPStart moves it.
void TMPEGVideoEncoder::WriteRepeatPictures(TLargeBitStreamWriter& w, uint8_t pictType,
                                            int64_t firstSlot) {
    const int32_t d = derived_.RepeatCount;
    for (int32_t k = 1; k <= d; ++k) {
        // In MPEG this value stands for a variable rate; it is kept in analysis passes, which
        // leave the buffer model alone here.
        uint16_t delay = 0xFFFF;
        if (!analysisPass_) {
            // Only the stuffing of the bounds step matters for a picture of fixed size.
            int32_t target = 0, secondary = 0;
            vbv_->BoundTargets(w, 2, pictType, target, secondary);
            delay = vbv_->PictureDelay(w.GetBitPosition(), 2, pictType);
        }
        // Counts display slots from the start of the GOP. With one repeat, a GOP base of 12
        // pictures and firstSlot 28, the copy gets 28 + 1 - 24 = 5.
        const int64_t number = firstSlot + k - gopBasePictures_ * (d + 1);
        // Temporal references have 10 bits. The remainder of a negative number is negative in C++,
        // so 1024 is added and the remainder taken again: -1 becomes 1023.
        WriteRepeatPicture(w, derived_, pictType, static_cast<int32_t>(((number % 1024) + 1024) % 1024),
                           delay);
        // The copy takes up time in the stream, so later GOP time codes must allow for it.
        codedDuration_ += 1.0L / derived_.StreamFrameRate;
        // A repeat picture is a frame of the stream like any other: its two fields count in
        // the GOP lengths of the summary.
        fieldsCoded_ += 2;
    }
}

// Writes one picture with all that surrounds it, in stream order: repeats closing the previous
// GOP, stuffing, GOP headers, the picture, and the repeats after a P picture. The counters advance
// only afterwards, because the headers read them as the number of pictures before this one.
void TMPEGVideoEncoder::CodePicture(TMPEGVideoFrameInfoList& batch, TMPEGVideoFrameInfo& frame,
                                    const TPictureBitPlan& plan, TLargeBitStreamWriter& w) {
    const TMPEGVideoEncoder_EncodeConfig& c = derived_.Config;
    const int32_t fields = 2 + frame.RepeatFirstField;
    const int64_t display = frame.DisplayNumber + displayOffset_;
    const int32_t repeats = derived_.RepeatCount;
    // Each picture stands for RepeatCount + 1 display slots: P copies close the previous GOP.
    if (repeats > 0 && frame.PictType == MPEGVideoEncoder_PictType_I && picturesCoded_ > 0)
        WriteRepeatPictures(w, MPEGVideoEncoder_PictType_P, (display - 1) * (repeats + 1));
    if (!analysisPass_) vbv_->StuffBeforePicture(w, fields, frame.PictType);
    if (frame.PictType == MPEGVideoEncoder_PictType_I) WriteGOPStart(w, frame);

    TPictureCodingParams p;
    p.Header.PictType = frame.PictType;
    p.Header.TemporalReference =
        static_cast<int32_t>(((frame.DisplayNumber + displayOffset_ - gopBasePictures_) *
                              (derived_.RepeatCount + 1)) &
                             1023);
    p.Header.VBVDelay = 0xFFFF;
    // MPEG-2 uses 15 for a motion vector range that the picture does not need.
    for (int i = 0; i < 4; ++i) p.Header.FCodes[i] = frame.FCodes[i] > 0 ? frame.FCodes[i] : 15;
    p.Header.TopFieldFirst = frame.TopFieldFirst != 0;
    p.Header.RepeatFirstField = frame.RepeatFirstField != 0;
    // MPEG-1 has no interlaced pictures, so its pictures count as progressive whatever the frame
    // says.
    p.Header.ProgressiveFrame = frame.ProgressiveFrame != 0 || !derived_.MPEG2;
    p.Source = frame.Image().Y();
    p.Reconstruction = frame.Reconstruction != nullptr ? frame.Reconstruction->Y() : nullptr;
    // A picture may lack a reference, or the reference may have no reconstruction; the pointer is
    // then left at its default.
    if (frame.ForwardRef != nullptr && frame.ForwardRef->Reconstruction != nullptr)
        p.ForwardRef = frame.ForwardRef->Reconstruction->Y();
    if (frame.BackwardRef != nullptr && frame.BackwardRef->Reconstruction != nullptr)
        p.BackwardRef = frame.BackwardRef->Reconstruction->Y();
    p.MBInfo = frame.MBInfo;
    // The input stage decides (the kept last reference included); Referenced may still change
    // while a later batch is built.
    p.Reconstruct = frame.Reconstruct != 0;
    p.ForOutput = !analysisPass_;
    p.UserData = frame.UserData.empty() ? nullptr : &frame.UserData;
    p.ScanOffsetPlaceholder = c.SuperVideoCD && frame.PictType == MPEGVideoEncoder_PictType_I;
    p.VBV = vbv_.get();
    p.AnalysisPass = analysisPass_;
    p.Fields = fields;
    // A plan can fall very low or below zero after overspending, so the coder is given at least
    // 100 bits. The upper limit keeps the value within 32 bits.
    p.TargetBits = static_cast<int32_t>(std::clamp<int64_t>(plan.Target, 100, INT32_MAX));
    p.SecondaryBits = static_cast<int32_t>(std::clamp<int64_t>(plan.SecondaryTarget, 0, INT32_MAX));

    TRateControlPictureParams rp;
    rp.NonLinear = derived_.MPEG2 ? 1 : 0;
    rp.Bits1 = static_cast<int32_t>(std::clamp<int64_t>(plan.Target, 100, INT32_MAX));
    rp.Bits2 = static_cast<int32_t>(std::clamp<int64_t>(plan.SecondaryTarget, 0, INT32_MAX));
    const TMPEGVideoBatchRateParams& rate = batch.RateParams;
    if (IsQualityRateMode(rate.Mode)) {
        rp.IsCQ = 1;
        double intra = CQQualityScale(rate.Quality);
        // Intra and inter start from the same scale and part below. At a scale of 60, a factor of
        // 1.5 and a weight of 2, inter becomes 60 / 1.5 / 2 = 20 and intra 60 / 2 = 30.
        double inter = intra;
        const double factor = frame.PictType == MPEGVideoEncoder_PictType_P   ? rate.PFactor
                              : frame.PictType == MPEGVideoEncoder_PictType_B ? rate.BFactor
                                                                              : 0.0;
        if (factor > 0) inter /= std::max(factor, 0.001);
        if (frame.QualityWeight > 0) {
            intra /= frame.QualityWeight;
            inter /= frame.QualityWeight;
        }
        rp.CQIntra = QualityQuantiser(intra);
        rp.CQInter = QualityQuantiser(inter);
    }
    rp.AdaptiveCQ = rate.AdaptiveCQ;

    TPictureCoder coder(derived_, primitives_, quant_);
    TRateQuantSource source(*rateController_, frame, rp);
    // Placed after WriteGOPStart, since loading new matrices there restarts the complexity model
    // and would wipe out what the trial taught it.
    if (picturesCoded_ == 0) {
        // A trial encode of the pass's first picture primes the rate controller's complexity
        // model; it writes into the counting writer with a copy of the buffer model.
        TVBVModel trialVBV = *vbv_;
        trialVBV.Trial = true;
        TPictureCodingParams trial = p;
        trial.VBV = &trialVBV;
        // The trial must leave no trace in the picture's reconstruction, which the real encode
        // writes.
        trial.Reconstruct = false;
        trial.ForOutput = false;
        TLargeBitStreamWriter counter(nullptr);
        // Starting at the real position makes everything that depends on the bit position come out
        // as it will in the real encode.
        counter.SetBitPosition(w.GetBitPosition());
        TRateQuantSource trialSource(*rateController_, frame, rp);
        coder.CodePicture(counter, trial, trialSource);
    }
    // Measured after stuffing and headers, so CodedBits is the size of the picture alone.
    // CodeBatch measures around the whole call instead.
    const int64_t start = w.GetBitPosition();
    // Without a processor to spare the coder gets no helpers for this picture. The buffer for
    // prepared macroblocks is a member, so its memory is reused from picture to picture.
    coder.SetRowPool(spareProcessors_.Spare() ? rowPool_.get() : nullptr, &prepared_);
    coder.CodePicture(w, p, source);
    const int64_t bits = w.GetBitPosition() - start;

    // The copies fill the slots just before this P picture. With one repeat, a P picture at
    // display number 3 sits in slot 6, and its copy goes into slot 5, after slot (3 - 1) * 2 = 4.
    if (repeats > 0 && frame.PictType == MPEGVideoEncoder_PictType_P)
        WriteRepeatPictures(w, MPEGVideoEncoder_PictType_B, (display - 1) * (repeats + 1));

    ++picturesCoded_;
    fieldsCoded_ += 2 + frame.RepeatFirstField;
    // Two fields make one frame period: 3 fields at 25 frames per second last 3 / 50 = 0.06
    // seconds.
    codedDuration_ += static_cast<long double>(2 + frame.RepeatFirstField) /
                      (2 * derived_.StreamFrameRate);

    TMPEGVideoEncoder_PictureReport report{};
    report.DisplayNumber = frame.DisplayNumber + displayOffset_;
    report.CodedNumber = picturesCoded_ - 1;
    report.DisplayTime = frame.DisplayTime;
    report.FieldsBefore = frame.FieldsBefore;
    report.PictType = frame.PictType;
    report.ProgressiveFrame = frame.ProgressiveFrame;
    report.TopFieldFirst = frame.TopFieldFirst;
    report.RepeatFirstField = frame.RepeatFirstField;
    // Reported as planned, without the floor of 100 bits, so a negative target shows up as such.
    report.TargetBits = static_cast<int32_t>(std::clamp<int64_t>(plan.Target, INT32_MIN, INT32_MAX));
    report.CodedBits = static_cast<int32_t>(bits);
    // Taken after any repeats have been written, so their bits count too. A positive value means
    // the stream is ahead of its planned position.
    report.OverflowBits = static_cast<int32_t>(
        std::clamp<int64_t>(w.GetBitPosition() - plan.PlannedPosition, INT32_MIN, INT32_MAX));
    report.VBVBufferSize = c.VBVBufferSize;
    report.VBVFullness = static_cast<int32_t>(vbv_->Fullness());
    if (!analysisPass_) SetVBVErrorCount(vbv_->Violations());
    // The report is a local variable, so a receiver that wants to keep it must copy it.
    DoPictureEncoded(&report);
    if (!analysisPass_) {
        const int32_t shown = static_cast<int32_t>(display);
        // Sizes are logged in bytes. Quality modes have no planned size to compare with, so they
        // print the coded size alone.
        if (IsQualityRateMode(rate.Mode)) {
            DoLog(WideFormat(u"frame=%8d [%s] compressed size=%8d",
                             {shown, kTypeLetter[frame.PictType % 3],
                              static_cast<int32_t>(bits / 8)}));
        } else {
            DoLog(WideFormat(
                u"frame=%8d [%s] estimated compressed size=%8d compressed size=%8d overflow=%8d",
                {shown, kTypeLetter[frame.PictType % 3], report.TargetBits / 8,
                 static_cast<int32_t>(bits / 8), report.OverflowBits / 8}));
        }
    }
}

// Codes an analysed batch picture by picture. It sets a bit budget or quality bounds for the
// batch, then for each picture makes a plan, codes it and tells the allocator what it cost, so
// each plan builds on the results before it. At the end it stores a statistics record or logs the
// bitrate.
void TMPEGVideoEncoder::CodeBatch(TMPEGVideoFrameInfoList& batch) {
    const TMPEGVideoEncoder_EncodeConfig& c = derived_.Config;
    TMPEGVideoEncoder_PreviewList previews(
        [this](TMPEGVideo_YUVImage* image, int64_t number) {
            DoPreview(image, number + displayOffset_);
        },
        batch.PreviewSetting1);
    {
        std::lock_guard guard(lock_);
        // The count noted when the batch was handed on is preferred; the current total serves if
        // there is none. Erasing the entry keeps the map down to the batches in flight.
        int64_t fed = fedFields_;
        const auto it = batchFedFields_.find(batch.BatchNumber);
        if (it != batchFedFields_.end()) {
            fed = it->second;
            batchFedFields_.erase(it);
        }
        if (!analysisPass_) encodedFields_ = fed;
        analysedFields_ = fed;
    }
    // Analysis passes write into the counting writer only, from the real writer's position.
    TLargeBitStreamWriter& w = analysisPass_ ? *countingWriter_ : *writer_;
    if (analysisPass_) countingWriter_->SetBitPosition(writer_->GetBitPosition());
    const int64_t batchStart = w.GetBitPosition();

    const int32_t n = batch.Count();
    // 30 fields at 30 frames per second last 30 / 60 = 0.5 seconds. Budgets, records and logged
    // bitrates all use this figure.
    const double seconds = static_cast<double>(batch.FieldCount()) /
                           (2.0 * static_cast<double>(derived_.StreamFrameRate));
    double weightSum = 0;
    // The total is needed before the first picture is planned, because each plan sets the
    // picture's own weight beside it.
    for (int32_t i = 0; i < n; ++i) weightSum += batch.Items(i)->WeightSum;
    const TMPEGVideoBatchRateParams& rate = batch.RateParams;
    const bool quality = IsQualityRateMode(rate.Mode);
    int64_t budget = 0, budgetMax = 0, budgetMin = 0;
    // Quality modes are held between an upper and a lower bound and leave budget at 0; the other
    // modes work towards a single budget.
    if (quality) {
        budgetMax = TGOPBitAllocator::QualityBudgetMax(seconds, rate.MaxRate);
        budgetMin = TGOPBitAllocator::QualityBudgetMin(seconds, rate.MinRate);
    } else {
        int64_t estimated = 0;
        // An estimate is made for the automatic VBR mode alone; the others pass 0.
        if (rate.Mode == MPEGVideoEncoder_RateControlMode_VBR_Auto)
            estimated = rateController_->EstimateRate(batch, c.Quality);
        budget = TGOPBitAllocator::RateBudget(rate, seconds, estimated, c.MinBitRate, c.MaxBitRate);
    }

    const bool realtime = c.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR ||
                          c.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CQ;
    TBatchStatistics stats;
    for (int32_t i = 0; i < n; ++i) {
        TMPEGVideoFrameInfo& frame = *batch.Items(i);
        TPictureBitPlan plan;
        if (realtime) {
            // Realtime modes plan each picture from the rate controller's GOP model.
            const TRateControlGOPParams g = MakeRealtimeGOPParams(
                rate, c.MaxBitRate, c.MinBitRate, c.RateControlScale, derived_.GOP_I,
                derived_.GOP_P, derived_.GOP_B, input_->GOPClosed(), !c.GOP_BitStreamForEdit);
            int32_t b1 = 0, b2 = 0;
            rateController_->PictureTargets(frame, g, b1, b2);
            // The quality variant uses both targets. The constant-rate variant uses the first,
            // together with the position the stream has reached.
            plan = quality ? allocator_.PlanRealtimeCQ(b1, b2)
                           : allocator_.PlanRealtimeCBR(b1, w.GetBitPosition());
        } else if (quality) {
            plan = allocator_.PlanQualityPicture(frame.WeightSum, weightSum, n, budgetMax, budgetMin);
        } else {
            plan = allocator_.PlanRatePicture(frame.WeightSum, weightSum, n, budget,
                                              w.GetBitPosition());
        }
        // Stuffing, headers and repeat pictures fall inside this measurement, so the allocator is
        // charged for all that the picture put into the stream.
        const int64_t before = w.GetBitPosition();
        CodePicture(batch, frame, plan, w);
        const int64_t bits = w.GetBitPosition() - before;
        if (quality)
            allocator_.QualityPictureCoded(bits, plan.Base);
        else
            // The encode's own mode decides whether under-spending carries forward: the
            // two-pass handlers give their batches the manual mode, but two-pass VBR must
            // still make up what its pictures left unspent.
            allocator_.RatePictureCoded(static_cast<uint8_t>(c.RateControlMode), bits, plan.Base);
        stats.AddPicture(PictureMotionWeight(frame), WeightLevelFactor(frame.WeightLevel));
        // The measure compares the source with its reconstruction, so it is skipped for pictures
        // that have none.
        if (analysisPass_ && frame.Reconstruction != nullptr) {
            stats.AddQualityMeasure(PictureQualityMeasure(primitives_, derived_.LumaWidth,
                                                          derived_.LumaHeight, frame.Image().Y(),
                                                          frame.Reconstruction->Y()));
        }
        if (!analysisPass_) previews.Add(&frame);
        DoProgress();
    }
    // Done while the batch still holds the pictures that were added.
    previews.Flush();
    const int64_t batchBits = w.GetBitPosition() - batchStart;
    if (!analysisPass_) finalPassBits_ += batchBits;

    if (analysisPass_ && statistics_) {
        // A later analysis pass refines the records of the earlier one in place.
        TVBRStatisticsRecord record;
        // If this pass has more batches than the earlier one, there is no record to refine and an
        // empty one is used.
        if (analysisPassesRun_ > 1 && !statistics_->PeekNext(record))
            record = TVBRStatisticsRecord{};
        // Half frames are kept: 31 fields count as 15.5 frames.
        record.Frames = static_cast<float>(static_cast<double>(batch.FieldCount()) / 2.0);
        record.Duration = static_cast<float>(seconds);
        record.BitRate = seconds > 0 ? static_cast<double>(batchBits) / seconds : 0.0;
        record.Quality = rate.Quality;
        record.QualitySum = stats.QualitySum;
        // The largest quality measure counts as at least 1: with 15 frames, 0.4 gives 15 and 2.5
        // gives 37.5.
        record.Complexity = std::max(stats.LargestQuality, 1.0) * record.Frames;
        record.MotionWeight = record.Frames > 0 ? stats.MotionWeightSum / record.Frames : 0.0;
        record.LevelFactor = stats.Pictures > 0 ? stats.LevelFactorSum / stats.Pictures : 0.0;
        statistics_->Write(record);
        // Start looks at this count to decide whether there are records to run a final pass from.
        ++recordedBatches_;
        // The first picture in coded order need not be the first in the batch, hence the sorted
        // list. An empty batch logs 0.
        const int32_t first = n > 0 ? static_cast<int32_t>(batch.SortedByBatchIndex().front()->DisplayNumber) : 0;
        DoLog(WideFormat(
            u"frame=%8d (%5.1f)  Bitrate:%5.0f kbps  Motion:%6.2f  MotionScale:%6.2f  CQ: %3.2f",
            {first, static_cast<double>(record.Frames), record.BitRate / 1000.0, 0.0, 0.0,
             rate.Quality}));
    } else if (!analysisPass_ && !realtime) {
        DoLog(WideFormat(u"Current bitrate = %.2f kbps",
                         {seconds > 0 ? static_cast<double>(batchBits) / seconds / 1000.0 : 0.0}));
        DoLog(u"");
    } else if (!analysisPass_) {
        // Realtime modes report once per GOP period, over everything since the last report.
        realtimeReportBits_ += batchBits;
        realtimeReportSeconds_ += seconds;
        // Bits and seconds add up until the period ends: batches of 1,000,000 bits in 0.2 seconds
        // and 1,500,000 bits in 0.3 seconds report 5000 kbps together. Both sums then start again
        // from zero.
        if (batch.EndOfPeriod != 0) {
            DoLog(WideFormat(u"Current bitrate = %.2f kbps",
                             {realtimeReportSeconds_ > 0 ? static_cast<double>(realtimeReportBits_) /
                                                              realtimeReportSeconds_ / 1000.0
                                                        : 0.0}));
            DoLog(u"");
            realtimeReportBits_ = 0;
            realtimeReportSeconds_ = 0;
        }
    }
    // Links would keep pictures of earlier batches alive.
    for (int32_t i = 0; i < n; ++i) batch.Items(i)->ClearLinks();
}

// Closes the stream after the last picture. It needs the pipelines drained, because it reads the
// coding counters and uses the same writer.
void TMPEGVideoEncoder::EndSequence() {
    TLargeBitStreamWriter& w = *writer_;
    if (picturesCoded_ > 0) {
        const int32_t repeats = derived_.RepeatCount;
        if (repeats > 0) {
            const int64_t before = w.GetBitPosition();
            WriteRepeatPictures(w, MPEGVideoEncoder_PictType_P, (picturesCoded_ - 1) * (repeats + 1));
            finalPassBits_ += w.GetBitPosition() - before;
        }
        const auto mode = derived_.Config.RateControlMode;
        if (mode == MPEGVideoEncoder_RateControlMode_CBR ||
            mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR) {
            w.ByteAlign();
            // With a debt of -5000 bits, 3976 zero bits are written; from -1024 upwards none are.
            // Zeros ahead of a start code are valid stuffing in MPEG, which is why the writer is
            // byte-aligned first.
            const int64_t stuffing = -allocator_.Debt() - 1024;
            if (stuffing > 0) {
                w.WriteZeroBits(static_cast<int32_t>(std::min<int64_t>(stuffing, INT32_MAX)));
                finalPassBits_ += stuffing;
            }
        }
    }
    WriteSequenceEnd(w);
    // The flush must come before the drain, so that the writer's last bytes have reached the
    // stream thread when it is waited for.
    w.Flush();
    // Everything is in the stream once the sequence has ended.
    if (streamThread_) streamThread_->Drain();
    // Adds the final GOP to the totals, which LogSummary reads next.
    if (gopCount_ > 0) {
        const int64_t fields = fieldsCoded_ - gopBaseFields_;
        gopFieldsTotal_ += fields;
        longestGOPFields_ = std::max(longestGOPFields_, fields);
    }
}
