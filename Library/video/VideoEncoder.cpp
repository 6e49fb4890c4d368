/*
 * Drives an encode from construction to the closing log. The constructor builds the working
 * objects from the checked configuration, and each pass begins by resetting them. Pictures go into
 * the input stage, which hands finished batches back through a callback; HandleBatch gives a batch
 * the rate parameters of the current pass and sends it to the pipelines, or analyses and codes it
 * at once in the realtime modes. A pass ends with a flush and a drain, so statistics and counters
 * are complete before targets are computed or the sequence is closed. The field counters are
 * shared with the coding thread and are guarded by the lock.
 */
#include "Library/video/VideoEncoder.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Library/base/CPUFeatures.h"
#include "Library/base/Exceptions.h"
#include "Library/base/WideText.h"
#include "Library/dsp/PixelDispatch.h"
#include "Library/video/AnalysisRowPool.h"
#include "Library/video/CodedMPEGInput.h"
#include "Library/video/FrameInfoList.h"
#include "Library/video/FrameInfoPools.h"
#include "Library/video/MacroblockAnalysis.h"
#include "Library/video/PictureInput.h"
#include "Library/video/RateControl.h"
#include "Library/video/TwoPassVBR.h"
#include "Library/video/UserData.h"
#include "Library/video/VBVModel.h"

namespace {

constexpr const char16_t* kPassLog = u"---- %d pass (number of pass attempted)";

WideString PassLine(int32_t pass) {
    return WideFormat(kPassLog, {pass});
}

// The processors this process may run on (a pinned run has fewer than the machine): row helpers
// beyond them only wait for a turn beside the threads they should relieve.
int32_t UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // If the mask can't be read, ProcessorCount() alone decides. Otherwise the lower count wins: a
    // mask of 4 processors with ProcessorCount() at 16 gives 4.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return ProcessorCount();
    return std::min<int32_t>(CPU_COUNT(&set), ProcessorCount());
}

}  // namespace

// The member order matters here: streamThread_ is declared before writer_, so it exists when the
// writer is pointed at it and is destroyed after the writer. Without a stream no thread is made,
// and the writer gets null just as the counting writer does.
TMPEGVideoEncoder::TMPEGVideoEncoder(TLargeStream* stream,
                                     const TMPEGVideoEncoder_EncodeConfig& config)
    : streamThread_(stream != nullptr && config.EnableVideoPipeline
                        ? std::make_unique<TStreamWriterThread>(*stream)
                        : nullptr),
      writer_(std::make_unique<TLargeBitStreamWriter>(
          streamThread_ ? static_cast<TLargeStream*>(streamThread_.get()) : stream)),
      countingWriter_(std::make_unique<TLargeBitStreamWriter>(nullptr)) {
    // Filled first, because the rate controller and the input stage are handed the primitives
    // further down.
    SelectPixelPrimitives(primitives_);
    derived_ = CheckVideoEncodeConfig(config);
    const TMPEGVideoEncoder_EncodeConfig& c = derived_.Config;
    BuildColorConvertTables(c.ColorConversion, colorTables_);

    // Pictures alive at once: the pool of source images plus the batches in flight.
    mbInfoPool_ = std::make_unique<TMBInfoListPool>(derived_.MBCount, derived_.FramePoolSize * 2);
    searchBufferPool_ = std::make_unique<TMotionSearchBufferPool>(derived_.FramePoolSize * 2);

    TRateControlInit init;
    // The size is rounded to whole macroblocks of 16 pixels: 45 columns give 720.
    init.Width = derived_.MBWidth * 16;
    init.Height = derived_.MBHeight * 16;
    init.MBColumns = derived_.MBWidth;
    init.MBRows = derived_.MBHeight;
    init.MBCount = derived_.MBCount;
    init.FrameRate = static_cast<double>(derived_.CodedFrameRate);
    init.Primitives = primitives_;
    rateController_ = std::make_unique<TMPEGVideoEncoder_RateController_type1>(init);

    TPictureInputEnvironment env;
    // The callback and the pointers below refer to members of this encoder, so the input stage
    // must not outlive it.
    env.NewImage = [this] { return NewYUVImage(); };
    env.ColorTables = &colorTables_;
    env.Primitives = &primitives_;
    env.MBInfoPool = mbInfoPool_.get();
    env.SearchBufferPool = searchBufferPool_.get();
    input_ = std::make_unique<TMPEGVideoPictureInput>(derived_, std::move(env));

    TVideoUserDataSettings user;
    user.MPEG2 = derived_.MPEG2;
    user.RateControlMode = c.RateControlMode;
    user.AvgBitRate = c.AvgBitRate;
    user.MaxBitRate = c.MaxBitRate;
    user.DCPrecision = c.DC_prec;
    user.Comment = c.CommentText;
    userData_ = BuildVideoUserData(user);

    TVBVModelSettings vbv;
    vbv.MaxBitRate = c.MaxBitRate;
    // Zero or a negative minimum both reach the model as 0.
    vbv.MinBitRate = c.MinBitRate > 0 ? c.MinBitRate : 0;
    vbv.BufferSize = c.VBVBufferSize;
    // InitialVBVFullness is a fraction of the buffer: 0.75 of 229376 bytes gives 172032. Rounding
    // down keeps it to whole bytes.
    vbv.InitialFullness = std::floor(c.VBVBufferSize * derived_.InitialVBVFullness);
    vbv.StreamRate = static_cast<double>(derived_.StreamFrameRate);
    vbv.ConstantRate = c.RateControlMode == MPEGVideoEncoder_RateControlMode_CBR ||
                       c.RateControlMode == MPEGVideoEncoder_RateControlMode_Realtime_CBR;
    vbv.EnablePadding = c.EnablePadding;
    vbv_ = std::make_unique<TVBVModel>(vbv);
    vbv_->Log = [this](const std::string& line) { DoLog(Utf8ToWide(line)); };

    pipelines_ = std::make_unique<TMPEGVideoEncoder_Pipelines>(*this, c.AnalyzeThreadCount,
                                                               c.EnableVideoPipeline);
    const int32_t helpers =
        TAnalysisRowPool::HelpersFor(c.AnalyzeThreadCount, c.EnableVideoPipeline,
                                     UsableProcessors());
    // With no processors to spare rowPool_ stays null, and that null is what the analyser and the
    // picture coder are then given.
    if (helpers > 0) rowPool_ = std::make_unique<TAnalysisRowPool>(helpers);
    needsAnalysis_ = derived_.NeedsAnalysisPass;
    analysisPassCount_ = needsAnalysis_ ? 1 : 0;
}

TMPEGVideoEncoder::~TMPEGVideoEncoder() {
    // Pipeline threads first: they use everything below, the row pool among it.
    pipelines_.reset();
    rowPool_.reset();
    // Goes before the pools, colour tables and primitives whose addresses it was given.
    input_.reset();
}

void TMPEGVideoEncoder::DoProgress() { TMPEGBaseVideoEncoder::DoProgress(); }

void TMPEGVideoEncoder::GetConfig(TMPEGVideoEncoder_EncodeConfig& config) const {
    config = derived_.Config;
}

// Two fields make a frame and an odd one is dropped, so 5 fields give 2. CodeBatch moves the
// counter as it takes up a batch, not when the batch is finished.
int32_t TMPEGVideoEncoder::GetEncodedFrameCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(encodedFields_ / 2);
}

long double TMPEGVideoEncoder::GetFrameRate() const { return derived_.InputFrameRate; }

int32_t TMPEGVideoEncoder::GetAnalysedFrameCount() const {
    std::lock_guard guard(lock_);
    return static_cast<int32_t>(analysedFields_ / 2);
}

// Turns false once ComputeTargets has run, which ends a caller's loop over analysis passes.
bool TMPEGVideoEncoder::NeedsAnalysisPass() const { return needsAnalysis_; }

int32_t TMPEGVideoEncoder::GetAnalysisPassCount() const { return analysisPassCount_; }

void TMPEGVideoEncoder::GetImageFormat(TMPEGVideo_YUVFormat& format) const {
    format.YUVFormat = derived_.Config.YUVFormat;
    format.LumaWidth = derived_.LumaWidth;
    format.LumaHeight = derived_.LumaHeight;
    format.ChromaWidth = derived_.ChromaWidth;
    format.ChromaHeight = derived_.ChromaHeight;
    format.PictureWidth = derived_.Config.Width;
    format.PictureHeight = derived_.Config.Height;
    format.Interlaced = derived_.InterlacedCoding;
    format.MPEG2 = derived_.MPEG2;
    format.ChromaLowPass = derived_.Config.ChromaLowPass;
}

const TYUVColorConvertTables* TMPEGVideoEncoder::GetColorConversionTable() const {
    return &colorTables_;
}

int32_t TMPEGVideoEncoder::GetImagePoolSize() const { return 2 * derived_.GOPLength; }

// Puts the per-pass state back to its start. Callers must set analysisPass_ first, since the input
// and preview settings read it, and the previous pass must be drained, since the state changes
// here without regard to batches in flight. The statistics and the pass counters survive.
void TMPEGVideoEncoder::ResetPass() {
    const TMPEGVideoEncoder_EncodeConfig& c = derived_.Config;
    LoadQuantiser(c.QuantizeMatrix_Intra, c.QuantizeMatrix_NonIntra);

    // Two-pass VBR's analysis pass reconstructs every picture for its quality measure.
    input_->ResetPass(analysisPass_ && c.RateControlMode == MPEGVideoEncoder_RateControlMode_VBR_2PASS);
    // A preview frequency of 1 becomes 10 when analysis threads or the video pipeline are in use;
    // other values pass unchanged, so 5 stays 5.
    input_->SetPreviewSettings(GetPreviewFrequency() == 1 &&
                                       (c.AnalyzeThreadCount > 0 || c.EnableVideoPipeline)
                                   ? 10
                                   : GetPreviewFrequency(),
                               GetPreviewLimit(), !analysisPass_);
    {
        std::lock_guard guard(lock_);
        fedFields_ = encodedFields_ = analysedFields_ = 0;
        // Entries left behind by a pass that was broken off could otherwise be taken for a new
        // batch of the same number.
        batchFedFields_.clear();
        splicedFields_ = 0;
    }
    allocator_.Reset();
    // The writer is not rewound between passes, so the buffer model starts from wherever it
    // stands.
    vbv_->Reset(writer_->GetBitPosition());
    picturesCoded_ = 0;
    codedDuration_ = 0;
    gopBasePictures_ = gopBaseFields_ = fieldsCoded_ = 0;
    gopCount_ = gopFieldsTotal_ = longestGOPFields_ = 0;
    sequenceHeaderWritten_ = false;
    finalPassBits_ = 0;
    realtimeReportBits_ = 0;
    realtimeReportSeconds_ = 0;
    pendingStuffing_ = 0;
    displayOffset_ = 0;
    startNewGOP_ = false;
    rateController_->Reset();
    pipelines_ = std::make_unique<TMPEGVideoEncoder_Pipelines>(*this, c.AnalyzeThreadCount,
                                                               c.EnableVideoPipeline);
}

void TMPEGVideoEncoder::LoadQuantiser(const uint8_t* intraMatrix, const uint8_t* nonIntraMatrix) {
    const TMPEGVideoEncoder_EncodeConfig& c = derived_.Config;
    TQuantiserContextSettings qs;
    qs.MPEG2 = derived_.MPEG2;
    qs.DCPrecision = c.DC_prec;
    qs.RoundingIntra = c.QuantizeRounding_Intra;
    qs.RoundingNonIntra = c.QuantizeRounding_NonIntra;
    InitQuantizerContext(quant_, qs, intraMatrix, nonIntraMatrix);
    // Complexity learnt under the old matrices says little about the bits that pictures will cost
    // under new ones.
    rateController_->ResetComplexity();
}

// Sets up a pass that writes no stream. recordedBatches_ restarts, so Start judges by the records
// of the latest analysis pass; passes_ numbers both kinds of pass for the log, while
// analysisPassesRun_ counts the analysis passes alone.
void TMPEGVideoEncoder::StartAnalysisPass() {
    analysisPass_ = true;
    recordedBatches_ = 0;
    ++passes_;
    ++analysisPassesRun_;
    ResetPass();
    DoLog(PassLine(passes_));
    handler_ = THandler::kNone;
    computeTargetsAtPassEnd_ = false;
    const auto& c = derived_.Config;
    // Both the mode and the algorithm must match for the first-pass rate parameters and the target
    // computation; any other combination runs the pass with the batches as they come.
    if (c.RateControlMode == MPEGVideoEncoder_RateControlMode_VBR_2PASS &&
        c.MultipassVBRAlgorithm == MPEGVideoEncoder_MultipassVBRAlgorithm_2PASS) {
        handler_ = THandler::kFirstPass;
        computeTargetsAtPassEnd_ = true;
    } else {
        handler_ = THandler::kPlain;
    }
    OpenStatistics();
}

void TMPEGVideoEncoder::OpenStatistics() {
    // A later pass keeps the file and goes back to its start, because CodeBatch reads each earlier
    // record before writing over it.
    if (statistics_) {
        statistics_->Rewind();
        return;
    }
    statistics_ = TVBRStatisticsFile::CreateTemporary(GetTempDirectory());
}

void TMPEGVideoEncoder::Start() {
    analysisPass_ = false;
    ++passes_;
    ResetPass();
    DoLog(PassLine(passes_));
    const auto mode = derived_.Config.RateControlMode;
    if (mode == MPEGVideoEncoder_RateControlMode_Realtime_CBR ||
        mode == MPEGVideoEncoder_RateControlMode_Realtime_CQ) {
        handler_ = THandler::kRealtime;
    } else if (mode == MPEGVideoEncoder_RateControlMode_VBR_2PASS && statistics_ &&
               recordedBatches_ > 0) {
        // HandleBatch takes one target per batch from here on, in order, so the final pass has to
        // form its batches as the analysis pass did.
        statistics_->Rewind();
        handler_ = THandler::kFinalPass;
    } else {
        // Two-pass VBR without any recorded batch also ends up here, and its batches then keep the
        // rate parameters they arrive with.
        handler_ = THandler::kPlain;
    }
}

void TMPEGVideoEncoder::FeedImage(const TMPEGVideoEncoder_Image& image) {
    // Coded input bypasses the picture stage and is spliced in directly. Null or empty data is
    // skipped, though progress is still reported.
    if (image.Format == image_format::kCodedMPEG) {
        if (image.Data != nullptr && image.Size > 0) {
            SpliceCodedMPEG(*this, static_cast<const uint8_t*>(image.Data),
                            static_cast<size_t>(image.Size));
        }
        DoProgress();
        return;
    }
    // Bytes held back from a coded piece are dropped once an ordinary picture follows.
    pendingStuffing_ = 0;
    const TBatchHandler handler = [this](std::unique_ptr<TMPEGVideoFrameInfoList> batch) {
        HandleBatch(std::move(batch));
    };
    if (startNewGOP_) {
        // The caller's image is const, so the GOP request goes on a copy. Clearing the flag limits
        // the request to this one picture.
        TMPEGVideoEncoder_Image first = image;
        first.NewGOP = 1;
        startNewGOP_ = false;
        input_->FeedImage(first, false, handler);
    } else {
        input_->FeedImage(image, false, handler);
    }
    {
        std::lock_guard guard(lock_);
        fedFields_ = input_->FedFields() + splicedFields_;
    }
    DoProgress();
}

void TMPEGVideoEncoder::AnalyzeImage(const TMPEGVideoEncoder_Image& image) { FeedImage(image); }

void TMPEGVideoEncoder::EncodeImage(const TMPEGVideoEncoder_Image& image) { FeedImage(image); }

void TMPEGVideoEncoder::HandleBatch(std::unique_ptr<TMPEGVideoFrameInfoList> batch) {
    {
        std::lock_guard guard(lock_);
        fedFields_ = input_->FedFields() + splicedFields_;
        // With threads at work, fedFields_ may have moved on by the time this batch is coded. If
        // it is handed on at 30 fields and coded when 60 are fed, CodeBatch still reports 30.
        batchFedFields_[batch->BatchNumber] = fedFields_;
    }
    switch (handler_) {
        case THandler::kFirstPass:
            batch->SetRateParams(MakeFirstPassRateParams(derived_.Config.AvgBitRate,
                                                         derived_.Config.MinBitRate,
                                                         derived_.Config.MaxBitRate));
            break;
        case THandler::kFinalPass:
            // Each call moves on to the next record, so this must run once per batch and in batch
            // order.
            batch->SetRateParams(MakeFinalPassRateParams(
                statistics_->NextFinalPassTarget(derived_.Config.AvgBitRate),
                derived_.Config.MinBitRate, derived_.Config.MaxBitRate));
            break;
        case THandler::kRealtime:
            // Realtime modes never use the pipelines.
            AnalyzeBatch(*batch);
            CodeBatch(*batch);
            return;
        default:
            break;
    }
    // Ownership moves to the pipelines, so the batch must not be touched after this.
    pipelines_->AnalyseAndCode(std::move(batch));
}

void TMPEGVideoEncoder::EndOfInput() {
    if (input_->FedFields() == 0 && picturesCoded_ == 0) {
        // An empty pass still makes a valid stream: one black picture.
        auto blank = NewYUVImage();
        blank->FillBlack();
        TMPEGVideoEncoder_Image image;
        image.Format = image_format::kYUVImageObject;
        image.Data = blank.get();
        FeedImage(image);
    }
    const TBatchHandler handler = [this](std::unique_ptr<TMPEGVideoFrameInfoList> batch) {
        HandleBatch(std::move(batch));
    };
    // The empty image with the end flag set flushes what the input stage still holds; those last
    // batches come back through HandleBatch.
    input_->FeedImage(TMPEGVideoEncoder_Image{}, true, handler);
    // Cleared only after the flush, whose batches still need their rate parameters. Batches
    // already in the pipelines carry theirs with them.
    handler_ = THandler::kNone;
    pipelines_->Drain();
    // Everything fed is coded now, also pictures fed after the last batch was taken up.
    std::lock_guard guard(lock_);
    fedFields_ = input_->FedFields() + splicedFields_;
    analysedFields_ = fedFields_;
    // An analysis pass leaves this counter at zero, since it codes nothing into the stream.
    if (!analysisPass_) encodedFields_ = fedFields_;
}

// The drain has to come before the targets, because CodeBatch writes the records they are computed
// from, possibly on another thread.
void TMPEGVideoEncoder::FinishAnalysisPass() {
    EndOfInput();
    analysisPass_ = false;
    if (computeTargetsAtPassEnd_) ComputeTargets();
}

void TMPEGVideoEncoder::ComputeTargets() {
    const auto& c = derived_.Config;
    statistics_->ComputeTargets(c.AvgBitRate, c.MinBitRate, c.MaxBitRate);
    needsAnalysis_ = false;
}

// The order is fixed: the drain lets the last picture be coded before the end code is written, and
// EndSequence adds the last GOP to the totals that LogSummary prints.
void TMPEGVideoEncoder::Finish() {
    EndOfInput();
    EndSequence();
    LogSummary();
}

void TMPEGVideoEncoder::AnalyzeBatch(TMPEGVideoFrameInfoList& batch) {
    // One analyser per call: analysers serve one thread each, and the rate controller's weight
    // allocation only reads its settings.
    TMacroblockAnalyser analyser(MakeMacroblockAnalysisConfig(derived_), primitives_,
                                 rateController_.get());
    analyser.SetRowPool(rowPool_.get());
    analyser.AnalyseBatch(batch, [this] { DoProgress(); });
}

void TMPEGVideoEncoder::LogSummary() {
    DoLog(u"");
    DoLog(WideFormat(u"Number of encode frame = %d", {static_cast<int32_t>(picturesCoded_)}));
    if (picturesCoded_ > 0) {
        if (derived_.Config.VideoEncodeMode == MPEGVideoEncoder_VideoEncodeMode_Auto_Inv32Pulldown) {
            // The display counter is doubled to compare fields with fields: 24 pictures made from
            // 60 input fields print as 48/60.
            DoLog(WideFormat(u"Inverse 3:2 pulldown state = %d/%d (Output/Input field count)",
                             {2 * input_->DisplayCounter(), input_->FieldTotal()}));
        }
        const double average =
            gopCount_ > 0 ? static_cast<double>(gopFieldsTotal_) / static_cast<double>(gopCount_)
                          : 0.0;
        DoLog(WideFormat(u"Length of GOP = Average %.2f field(s), MAX %d field(s)",
                         {average, static_cast<int32_t>(longestGOPFields_)}));
        const double seconds = static_cast<double>(codedDuration_);
        // 12,000,000 bits over 2 seconds give 6000 kbps; a pass without duration prints 0 instead
        // of dividing by zero.
        const double kbps =
            seconds > 0 ? static_cast<double>(finalPassBits_) / seconds / 1000.0 : 0.0;
        DoLog(WideFormat(u"Average bitrate of video = %.2f kbps", {kbps}));
    }
    DoLog(WideFormat(u"VBV buffer size = %d KB", {derived_.Config.VBVBufferSize / 1024}));
    DoLog(u"");
    DoLog(u"Finished encoding video");
    DoLog(u"");
    DoLog(u"-------------------------------------------------------------");
}
