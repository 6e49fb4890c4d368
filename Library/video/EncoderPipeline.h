// The video encoder's pipeline threads: up to two analysis threads and one coding thread that
// take GOP batches off the caller's thread while keeping the stream in batch order.
//
// Stages. The encoder supplies the two batch operations and its progress event through
// TMPEGVideoEncoder_PipelineStages; TMPEGVideoEncoder_Pipelines routes each batch through them
// as the configuration says (AnalyzeThreadCount 0..2, EnableVideoPipeline).
//
// Ordering. Analysis may finish out of order, but an analysis thread hands its batch to the
// coding stage only when the batch's 64-bit BatchNumber equals the pipeline's next sequence
// number; every hand-over increments it. The coding thread holds one batch at a time, so the
// stream is written strictly in batch order whatever the thread counts.
//
// Failures. A failure in a worker never ends the worker: it is cloned (CloneCurrentException)
// and stored, and the caller's next Submit, WaitIdle or WaitAll on that pipeline raises a clone
// of it (same class, code and message). The pipeline stays busy afterwards and keeps the stored
// failure, so every later wait raises it again instead of waiting for a batch that never ends.
//
// Ownership. Submit takes the batch; the stage that used it last releases its pictures. Waits
// use 1,000 ms time-outs only to keep calling DoProgress, which therefore runs on whichever thread
// waits (also a worker).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/SyncObjs.h"
#include "platform/vcl/SysUtils.h"
#include "platform/vcl/Thread.h"

class TMPEGVideoFrameInfoList;

// The batch operations of the encoder. AnalyzeBatch and CodeBatch may run on worker threads
// (never two CodeBatch at once, at most two AnalyzeBatch at once); DoProgress on any thread.
class TMPEGVideoEncoder_PipelineStages {
  public:
    virtual ~TMPEGVideoEncoder_PipelineStages() = default;
    virtual void AnalyzeBatch(TMPEGVideoFrameInfoList& batch) = 0;
    virtual void CodeBatch(TMPEGVideoFrameInfoList& batch) = 0;
    virtual void DoProgress() = 0;
};

using TBatchPtr = std::unique_ptr<TMPEGVideoFrameInfoList>;

// The coding thread: one batch at a time.
class TMPEGVideoEncoder_EncodePipelineThread final : public TThread {
  public:
    // Use Create: the thread starts at once.
    static std::unique_ptr<TMPEGVideoEncoder_EncodePipelineThread> Create(
        TMPEGVideoEncoder_PipelineStages& encoder);
    explicit TMPEGVideoEncoder_EncodePipelineThread(TMPEGVideoEncoder_PipelineStages& encoder);
    ~TMPEGVideoEncoder_EncodePipelineThread() override;  // stops and waits for the thread

    // WaitIdle, then hands Batch to the thread.
    void Submit(TBatchPtr batch);
    // Returns when the thread is idle; raises a stored failure; EComException E_UNEXPECTED
    // when the failed event came without a failure.
    void WaitIdle();

  protected:
    void Execute() override;

  private:
    void RaiseFailure();

    TMPEGVideoEncoder_PipelineStages& encoder_;
    TCriticalSection lock_;
    TBatchPtr batch_;
    std::unique_ptr<Exception> failure_;
    bool busy_ = false;
    TEvent stop_{false, false}, go_{false, false}, failed_{false, false}, done_{false, false};
};

class TMPEGVideoEncoder_AnalyzePipelineThread_SubThread;

// The analysis threads and the ordered hand-over to the coding stage.
class TMPEGVideoEncoder_AnalyzePipelineThread {
  public:
    // HandOver receives each analysed batch in sequence order, on an analysis thread.
    using THandOver = std::function<void(TBatchPtr batch)>;

    // Count sub-threads, each started at once.
    TMPEGVideoEncoder_AnalyzePipelineThread(TMPEGVideoEncoder_PipelineStages& encoder,
                                            int32_t count, THandOver handOver);
    ~TMPEGVideoEncoder_AnalyzePipelineThread();
    TMPEGVideoEncoder_AnalyzePipelineThread(const TMPEGVideoEncoder_AnalyzePipelineThread&) =
        delete;
    TMPEGVideoEncoder_AnalyzePipelineThread& operator=(
        const TMPEGVideoEncoder_AnalyzePipelineThread&) = delete;

    // Gives Batch to the first idle sub-thread, waiting for one when all are busy. The first
    // batch's number starts the sequence. Raises a stored failure.
    void Submit(TBatchPtr batch);
    // Returns when no sub-thread is busy; raises a stored failure.
    void WaitAll();

  private:
    friend class TMPEGVideoEncoder_AnalyzePipelineThread_SubThread;
    // Waits for failed or slot free (1,000 ms, then DoProgress); raises on failure.
    void WaitForSlot();
    void RaiseFailure();
    void StoreCurrentFailure();

    TMPEGVideoEncoder_PipelineStages& encoder_;
    THandOver handOver_;
    TEvent failed_{false, false}, slotFree_{false, false};
    TCriticalSection lock_;
    std::vector<std::unique_ptr<TMPEGVideoEncoder_AnalyzePipelineThread_SubThread>> subThreads_;
    std::unique_ptr<Exception> failure_;
    bool started_ = false;
    int64_t nextSequence_ = 0;
};

// AnalyseAndCode, SubmitForCoding and DrainPipelines of the encoder: the pipelines of one pass.
class TMPEGVideoEncoder_Pipelines {
  public:
    // AnalyzeThreadCount is clamped to 0..2.
    TMPEGVideoEncoder_Pipelines(TMPEGVideoEncoder_PipelineStages& stages,
                                int32_t analyzeThreadCount, bool enablePipeline);
    ~TMPEGVideoEncoder_Pipelines();  // frees both pipelines without waiting for a result
    TMPEGVideoEncoder_Pipelines(const TMPEGVideoEncoder_Pipelines&) = delete;
    TMPEGVideoEncoder_Pipelines& operator=(const TMPEGVideoEncoder_Pipelines&) = delete;

    // Analyses Batch (on an analysis thread when configured) and passes it on to coding.
    void AnalyseAndCode(TBatchPtr batch);
    // Codes Batch on the coding thread when configured, else at once.
    void SubmitForCoding(TBatchPtr batch);
    // WaitAll, WaitIdle, then frees both pipelines. A failure raises and leaves them in place,
    // so a later drain raises it again.
    void Drain();
    // Frees both pipelines without waiting for results (ends an encode after a failure).
    void Free();

    bool Threaded() const { return analyzeThreadCount_ > 0 || enablePipeline_; }

  private:
    TMPEGVideoEncoder_PipelineStages& stages_;
    int32_t analyzeThreadCount_;
    bool enablePipeline_;
    std::unique_ptr<TMPEGVideoEncoder_AnalyzePipelineThread> analyze_;
    std::unique_ptr<TMPEGVideoEncoder_EncodePipelineThread> encode_;
};
