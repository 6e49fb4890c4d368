// The MPEG-1/2 video encoder: source pictures in, a video elementary stream out through a bit
// writer on one TLargeStream.
//
// Stages. Each picture goes through the input stage (PictureInput.h: conversion, typing, GOP
// batches) on the caller's thread; each coded-order batch is analysed (MacroblockAnalysis.h) and
// coded (CodeBatch: bit allocation, headers, picture coding), inline or on the pipeline threads
// (EncoderPipeline.h) as AnalyzeThreadCount and EnableVideoPipeline say; with analysis threads,
// helper threads on the processors left over share each picture's macroblock rows
// (AnalysisRowPool.h), and with the coding thread the stream is written on a thread of its own
// (StreamWriterThread.h). The output does not depend on the thread settings.
//
// Passes. While NeedsAnalysisPass: StartAnalysisPass, AnalyzeImage per frame,
// FinishAnalysisPass (analysis passes write only into a counting writer). Then Start,
// EncodeImage per frame, Finish (sequence end and the summary in the log).
//
// Ownership. The stream belongs to the caller and must outlive the encoder; the encoder owns
// everything else it makes. Events (OnLog, OnProgress, OnPreview, OnPictureEncoded) may fire on
// a pipeline thread.
//
// Errors. Construction checks the configuration (CheckVideoEncodeConfig) and raises
// EMPEGVideoEncoderError. A failure in a pipeline thread is raised again on the caller's thread
// by the next call that waits for that pipeline; the encode must then end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "Library/core/BaseVideoEncoder.h"
#include "Library/core/ColorTables.h"
#include "Library/dsp/PixelPrimitives.h"
#include "Library/stream/LargeBitStreamWriter.h"
#include "Library/stream/LargeStream.h"
#include "Library/video/EncoderPipeline.h"
#include "Library/video/GOPBitAllocation.h"
#include "Library/video/PictureCoder.h"
#include "Library/video/QuantiserContext.h"
#include "Library/video/SpareProcessors.h"
#include "Library/video/StreamWriterThread.h"
#include "Library/video/VideoEncodeConfig.h"
#include "platform/vcl/SyncObjs.h"

class TAnalysisRowPool;
class TMBInfoListPool;
class TMotionSearchBufferPool;
class TMPEGVideoPictureInput;
class TMPEGVideoEncoder_RateController;
class TVBRStatisticsFile;
class TVBVModel;
class TMPEGVideoFrameInfo;

// The record handed to DoPictureEncoded after each coded picture.
struct TMPEGVideoEncoder_PictureReport {
    int64_t DisplayNumber;
    int64_t CodedNumber;  // in the pass, from 0
    long double DisplayTime;  // seconds
    int64_t FieldsBefore;
    uint8_t PictType;  // 0 I, 1 P, 2 B
    uint8_t ProgressiveFrame;
    uint8_t TopFieldFirst;
    uint8_t RepeatFirstField;
    int32_t TargetBits;    // as allocated, before the buffer bounds
    int32_t CodedBits;
    int32_t OverflowBits;  // bits written so far minus the planned position
    int32_t VBVBufferSize;  // bytes
    int32_t VBVFullness;    // bytes, truncated toward zero
};

class TMPEGVideoEncoder : public TMPEGBaseVideoEncoder, public TMPEGVideoEncoder_PipelineStages {
  public:
    TMPEGVideoEncoder(TLargeStream* stream, const TMPEGVideoEncoder_EncodeConfig& config);
    ~TMPEGVideoEncoder() override;

    void DoProgress() override;
    void Start() override;
    void Finish() override;

    void GetConfig(TMPEGVideoEncoder_EncodeConfig& config) const override;
    int32_t GetEncodedFrameCount() const override;
    long double GetFrameRate() const override;
    int32_t GetAnalysedFrameCount() const override;
    bool NeedsAnalysisPass() const override;
    int32_t GetAnalysisPassCount() const override;
    void GetImageFormat(TMPEGVideo_YUVFormat& format) const override;
    const TYUVColorConvertTables* GetColorConversionTable() const override;
    int32_t GetImagePoolSize() const override;
    void StartAnalysisPass() override;
    void AnalyzeImage(const TMPEGVideoEncoder_Image& image) override;
    void FinishAnalysisPass() override;
    void EncodeImage(const TMPEGVideoEncoder_Image& image) override;

    const TMPEGVideoEncoder_DerivedConfig& Derived() const { return derived_; }
    // Bits the final pass has written so far (analysis passes count elsewhere).
    int64_t BitsWritten() const { return writer_->GetBitPosition(); }

    // The batch operations of the pipelines (EncoderPipeline.h); not for other callers.
    void AnalyzeBatch(TMPEGVideoFrameInfoList& batch) override;
    void CodeBatch(TMPEGVideoFrameInfoList& batch) override;

  private:
    friend void SpliceCodedMPEG(TMPEGVideoEncoder& encoder, const uint8_t* data, size_t size);
    enum class THandler { kNone, kPlain, kFirstPass, kFinalPass, kRealtime };

    void ResetPass();
    // Builds the quantiser tables of the matrices (raster order) and restarts the rate
    // controller's complexity model.
    void LoadQuantiser(const uint8_t* intraMatrix, const uint8_t* nonIntraMatrix);
    void FeedImage(const TMPEGVideoEncoder_Image& image);
    void EndOfInput();  // blank picture when none was fed, flush, drain
    void HandleBatch(std::unique_ptr<TMPEGVideoFrameInfoList> batch);
    void CodePicture(TMPEGVideoFrameInfoList& batch, TMPEGVideoFrameInfo& frame,
                     const TPictureBitPlan& plan, TLargeBitStreamWriter& w);
    void WriteGOPStart(TLargeBitStreamWriter& w, const TMPEGVideoFrameInfo& frame);
    // RepeatCount copies of the reference filling the display slots after FirstSlot.
    void WriteRepeatPictures(TLargeBitStreamWriter& w, uint8_t pictType, int64_t firstSlot);
    void EndSequence();
    void LogSummary();
    void OpenStatistics();
    void ComputeTargets();

    TMPEGVideoEncoder_DerivedConfig derived_;
    // With the coding thread, the stream is written on a thread of its own (nil otherwise).
    std::unique_ptr<TStreamWriterThread> streamThread_;
    std::unique_ptr<TLargeBitStreamWriter> writer_;
    std::unique_ptr<TLargeBitStreamWriter> countingWriter_;
    mutable TCriticalSection lock_;  // the three field counters only
    TPixelPrimitives primitives_{};
    TYUVColorConvertTables colorTables_{};
    TQuantiserContext quant_;  // the matrices in use and their tables
    std::unique_ptr<TMBInfoListPool> mbInfoPool_;
    std::unique_ptr<TMotionSearchBufferPool> searchBufferPool_;
    std::unique_ptr<TMPEGVideoEncoder_RateController> rateController_;
    std::unique_ptr<TVBVModel> vbv_;
    std::unique_ptr<TMPEGVideoPictureInput> input_;
    std::unique_ptr<TMPEGVideoEncoder_Pipelines> pipelines_;
    // Helper threads for the macroblock rows of a picture, when analysis threads are in use.
    std::unique_ptr<TAnalysisRowPool> rowPool_;
    // The coding thread's macroblocks as the row helpers prepare them ahead of it, and whether
    // the processors have room for the helpers (looked at by the coding thread).
    std::vector<TPreparedMacroblock> prepared_;
    TSpareProcessors spareProcessors_;
    std::unique_ptr<TVBRStatisticsFile> statistics_;
    std::vector<uint8_t> userData_;

    // Pass state.
    int32_t passes_ = 0;
    bool analysisPass_ = false;
    int32_t recordedBatches_ = 0;
    int32_t analysisPassesRun_ = 0;  // a later one starts its records from the earlier ones
    bool needsAnalysis_ = false;
    int32_t analysisPassCount_ = 0;
    THandler handler_ = THandler::kNone;
    bool computeTargetsAtPassEnd_ = false;
    int64_t fedFields_ = 0, encodedFields_ = 0, analysedFields_ = 0;  // under lock_
    // Fields fed when each batch in flight was handed on, by batch number (under lock_).
    std::map<int64_t, int64_t> batchFedFields_;

    // Coding state (one batch at a time, on whichever thread codes).
    TGOPBitAllocator allocator_;
    int64_t picturesCoded_ = 0;
    long double codedDuration_ = 0;  // seconds
    int64_t gopBasePictures_ = 0, gopBaseFields_ = 0, fieldsCoded_ = 0;
    int64_t gopCount_ = 0, gopFieldsTotal_ = 0, longestGOPFields_ = 0;
    bool sequenceHeaderWritten_ = false;
    int64_t finalPassBits_ = 0;  // bits of coded pictures in the final pass
    int64_t realtimeReportBits_ = 0;  // since the last "Current bitrate" of a realtime mode
    double realtimeReportSeconds_ = 0;

    // Coded MPEG input (CodedMPEGInput.h).
    std::vector<uint8_t> spliceBuffer_;
    int64_t pendingStuffing_ = 0;  // bytes held back from the previous piece
    int64_t displayOffset_ = 0;    // spliced pictures: display numbers continue after them
    int64_t splicedFields_ = 0;    // under lock_
    bool startNewGOP_ = false;     // the next picture after a piece opens a GOP
};
