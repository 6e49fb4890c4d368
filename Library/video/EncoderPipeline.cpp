/*
 * Moves batches through analysis and coding, either on the caller's thread or on worker threads.
 * An analysis worker holds its finished batch until its number comes up, then passes it to the
 * coding stage, and it counts as busy until that hand-over returns, so a slow coding stage holds
 * back the caller. State is guarded by a lock per pipeline, while events merely wake a waiter,
 * which usually checks the state again. Exceptions in workers are cloned and stored for the
 * waiting side to raise. Shutdown goes from analysis to coding, because the first feeds the
 * second.
 */
#include "Library/video/EncoderPipeline.h"

#include <mutex>

#include "Library/base/Exceptions.h"
#include "Library/video/FrameInfoList.h"

namespace {

// Progress events keep flowing while a wait lasts; the time-out is not a deadline.
constexpr DWORD kProgressIntervalMs = 1000;
constexpr uint32_t kUnexpected = 0x8000FFFF;  // E_UNEXPECTED

// Index of the event that ended the wait, or -1 on a time-out.
int WaitForEither(TEvent& first, TEvent& second, DWORD timeoutMs) {
    // When both events are set, Windows reports the lower index. Callers therefore pass the stop,
    // quit or failed event first, and it wins over work or success.
    const HANDLE handles[2] = {first.Handle(), second.Handle()};
    const DWORD result = WaitForMultipleObjects(2, handles, FALSE, timeoutMs);
    if (result == WAIT_OBJECT_0) return 0;
    if (result == WAIT_OBJECT_0 + 1) return 1;
    if (result == WAIT_TIMEOUT) return -1;
    RaiseLastOSError();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::unique_ptr<TMPEGVideoEncoder_EncodePipelineThread>
TMPEGVideoEncoder_EncodePipelineThread::Create(TMPEGVideoEncoder_PipelineStages& encoder) {
    return std::unique_ptr<TMPEGVideoEncoder_EncodePipelineThread>(
        TThread::New<TMPEGVideoEncoder_EncodePipelineThread>(encoder));
}

TMPEGVideoEncoder_EncodePipelineThread::TMPEGVideoEncoder_EncodePipelineThread(
    TMPEGVideoEncoder_PipelineStages& encoder)
    : TThread(false), encoder_(encoder) {}

// The stop event ends the thread's wait for work; a batch being coded is finished first. Setting
// the failed event wakes a thread still in WaitIdle, which then raises E_UNEXPECTED if no failure
// is stored.
TMPEGVideoEncoder_EncodePipelineThread::~TMPEGVideoEncoder_EncodePipelineThread() {
    stop_.SetEvent();
    failed_.SetEvent();
    Terminate();
    if (!Suspended()) WaitFor();
}

// Expects one submitter at a time, since the slot is not reserved between WaitIdle and the lock.
// The analysis threads meet this by handing over in turn.
void TMPEGVideoEncoder_EncodePipelineThread::Submit(TBatchPtr batch) {
    WaitIdle();
    std::lock_guard guard(lock_);
    batch_ = std::move(batch);
    busy_ = true;
    stop_.ResetEvent();
    failed_.ResetEvent();
    // WaitIdle can return on the busy flag without consuming the done event. Left set, that old
    // signal would make the next WaitIdle return while the new batch is still being coded.
    done_.ResetEvent();
    go_.SetEvent();
}

void TMPEGVideoEncoder_EncodePipelineThread::RaiseFailure() {
    std::unique_ptr<Exception> copy;
    {
        // The clone is made under the lock and raised after it is released.
        std::lock_guard guard(lock_);
        // The failure stays stored (the thread stays busy), so every later wait raises it too.
        if (failure_) copy = CloneException(*failure_);
    }
    if (!copy) throw EComException::CreateCode(kUnexpected);
    copy->Raise();
}

void TMPEGVideoEncoder_EncodePipelineThread::WaitIdle() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            if (!busy_) return;
            // The failed event wakes one wait and is then reset, so later calls have to recognise
            // the failure by the stored object.
            if (failure_) break;
        }
        const int which = WaitForEither(failed_, done_, kProgressIntervalMs);
        if (which == 0) break;
        if (which == 1) return;
        // Reached on a time-out; the loop then checks the state again.
        encoder_.DoProgress();
    }
    RaiseFailure();
}

void TMPEGVideoEncoder_EncodePipelineThread::Execute() {
    for (;;) {
        if (WaitForEither(stop_, go_, INFINITE) != 1) return;
        TMPEGVideoFrameInfoList* batch;
        {
            std::lock_guard guard(lock_);
            // Ownership stays in batch_ while coding runs outside the lock, so WaitIdle can still
            // take the lock and report progress.
            batch = batch_.get();
        }
        try {
            try {
                encoder_.CodeBatch(*batch);
            } catch (...) {
                std::lock_guard guard(lock_);
                // The batch is released before the outer handler announces the failure, so the
                // pictures are already gone when a waiter wakes.
                batch_.reset();
                throw;
            }
            std::lock_guard guard(lock_);
            // Released before the thread reports idle, so a caller returning from WaitIdle does
            // not find the old batch still held.
            batch_.reset();
            busy_ = false;
            done_.SetEvent();
        } catch (...) {
            auto clone = CloneCurrentException();
            std::lock_guard guard(lock_);
            // The busy flag is left set on purpose: WaitIdle returns early when it is clear and
            // would pass over the failure.
            failure_ = std::move(clone);
            failed_.SetEvent();
        }
    }
}

// ---------------------------------------------------------------------------------------------

class TMPEGVideoEncoder_AnalyzePipelineThread_SubThread final : public TThread {
  public:
    explicit TMPEGVideoEncoder_AnalyzePipelineThread_SubThread(
        TMPEGVideoEncoder_AnalyzePipelineThread& owner)
        : TThread(false), owner_(owner) {}

    ~TMPEGVideoEncoder_AnalyzePipelineThread_SubThread() override {
        Quit();
        Join();
    }

    // Asks the thread to end at its next wait (it finishes an analysis in progress first).
    void Quit() {
        // The thread may be waiting for work or for its turn, and each wait listens to a different
        // event, so both are set.
        stop_.SetEvent();
        quit_.SetEvent();
        Terminate();
    }
    void Join() {
        if (!Suspended()) WaitFor();
    }

    // Under the owner's lock.
    bool Busy() const { return busy_; }
    // Called with an idle sub-thread, in the same locked section as the Busy check; otherwise a
    // waiting batch could be overwritten.
    void Take(TBatchPtr batch) {
        batch_ = std::move(batch);
        busy_ = true;
        go_.SetEvent();
    }
    void SignalTurn() { turn_.SetEvent(); }

  protected:
    void Execute() override;

  private:
    TMPEGVideoEncoder_AnalyzePipelineThread& owner_;
    // The turn event starts out set, so the first wait for a turn falls through to the number
    // check. That lets the very first batch pass although no earlier one signals it.
    TEvent stop_{false, false}, go_{false, false}, quit_{false, false}, turn_{false, true};
    TCriticalSection lock_;
    TBatchPtr batch_;
    // Covers the time from Take to the end of the hand-over, not just the analysis.
    bool busy_ = false;
};

void TMPEGVideoEncoder_AnalyzePipelineThread_SubThread::Execute() {
    for (;;) {
        if (WaitForEither(stop_, go_, INFINITE) != 1) return;
        try {
            TBatchPtr batch;
            {
                std::lock_guard guard(owner_.lock_);
                batch = std::move(batch_);
            }
            // Pictures are released by whoever holds the batch last; on a failure that is here.
            owner_.encoder_.AnalyzeBatch(*batch);
            // Read now because the batch is moved away by the hand-over.
            const int64_t number = batch->BatchNumber;
            // The turn event is a hint and the number decides. If 6 is ready while 5 is still
            // being analysed, its thread waits here; once 5 is handed over the sequence becomes 6
            // and the signal lets it go on. On quit the batch is dropped.
            for (;;) {
                if (WaitForEither(quit_, turn_, INFINITE) != 1) return;
                std::lock_guard guard(owner_.lock_);
                if (owner_.nextSequence_ == number) break;
            }
            // Outside the analyse lock: the coding stage may wait for its own thread.
            owner_.handOver_(std::move(batch));
            {
                std::lock_guard guard(owner_.lock_);
                busy_ = false;
                // Advanced after the hand-over has returned, so two batches cannot enter the
                // coding stage at once or out of order.
                owner_.nextSequence_ += 1;
                // All are signalled since it is not known which one holds the next number. A
                // surplus signal costs one extra check.
                for (auto& sub : owner_.subThreads_) sub->SignalTurn();
            }
            owner_.slotFree_.SetEvent();
        } catch (...) {
            // The sub-thread stays busy: the sequence cannot pass this batch any more.
            owner_.StoreCurrentFailure();
        }
    }
}

// ---------------------------------------------------------------------------------------------

TMPEGVideoEncoder_AnalyzePipelineThread::TMPEGVideoEncoder_AnalyzePipelineThread(
    TMPEGVideoEncoder_PipelineStages& encoder, int32_t count, THandOver handOver)
    : encoder_(encoder), handOver_(std::move(handOver)) {
    // Holding the lock keeps a started sub-thread from walking the list while it is still being
    // filled.
    std::lock_guard guard(lock_);
    for (int32_t i = 0; i < count; ++i) {
        subThreads_.emplace_back(
            TThread::New<TMPEGVideoEncoder_AnalyzePipelineThread_SubThread>(*this));
    }
}

TMPEGVideoEncoder_AnalyzePipelineThread::~TMPEGVideoEncoder_AnalyzePipelineThread() {
    // Every sub-thread is told to end and joined before any goes: one finishing a hand-over
    // still signals the turn events of the others.
    for (auto& sub : subThreads_) sub->Quit();
    for (auto& sub : subThreads_) sub->Join();
    subThreads_.clear();
}

void TMPEGVideoEncoder_AnalyzePipelineThread::StoreCurrentFailure() {
    auto clone = CloneCurrentException();
    std::lock_guard guard(lock_);
    // The first failure is kept, so a later one in the other thread does not hide the cause.
    if (!failure_) failure_ = std::move(clone);
    failed_.SetEvent();
}

void TMPEGVideoEncoder_AnalyzePipelineThread::RaiseFailure() {
    std::unique_ptr<Exception> copy;
    {
        std::lock_guard guard(lock_);
        if (failure_) copy = CloneException(*failure_);
    }
    if (!copy) throw EComException::CreateCode(kUnexpected);
    copy->Raise();
}

void TMPEGVideoEncoder_AnalyzePipelineThread::WaitForSlot() {
    bool failed;
    {
        std::lock_guard guard(lock_);
        failed = failure_ != nullptr;
    }
    // A stored failure raises at once: its event was consumed by an earlier wait.
    if (!failed && WaitForEither(failed_, slotFree_, kProgressIntervalMs) != 0) {
        encoder_.DoProgress();
        return;
    }
    RaiseFailure();
}

void TMPEGVideoEncoder_AnalyzePipelineThread::Submit(TBatchPtr batch) {
    {
        std::lock_guard guard(lock_);
        if (!started_) {
            started_ = true;
            // From here on batch numbers must rise by one without gaps, because a missing number
            // would leave the later batches waiting for their turn.
            nextSequence_ = batch->BatchNumber;
        }
    }
    for (;;) {
        {
            std::lock_guard guard(lock_);
            // With a failure stored no more work is given out, and WaitForSlot below raises it.
            if (!failure_) {
                for (auto& sub : subThreads_) {
                    if (!sub->Busy()) {
                        sub->Take(std::move(batch));
                        return;
                    }
                }
            }
        }
        WaitForSlot();
    }
}

void TMPEGVideoEncoder_AnalyzePipelineThread::WaitAll() {
    for (;;) {
        {
            std::lock_guard guard(lock_);
            bool anyBusy = false;
            for (auto& sub : subThreads_) anyBusy = anyBusy || sub->Busy();
            // A failed sub-thread stays busy, so this return is not taken after a failure; the
            // next WaitForSlot raises it.
            if (!anyBusy) return;
        }
        WaitForSlot();
    }
}

// ---------------------------------------------------------------------------------------------

TMPEGVideoEncoder_Pipelines::TMPEGVideoEncoder_Pipelines(TMPEGVideoEncoder_PipelineStages& stages,
                                                         int32_t analyzeThreadCount,
                                                         bool enablePipeline)
    : stages_(stages),
      analyzeThreadCount_(analyzeThreadCount < 0 ? 0 : analyzeThreadCount > 2 ? 2
                                                                              : analyzeThreadCount),
      enablePipeline_(enablePipeline) {}

TMPEGVideoEncoder_Pipelines::~TMPEGVideoEncoder_Pipelines() { Free(); }

void TMPEGVideoEncoder_Pipelines::AnalyseAndCode(TBatchPtr batch) {
    if (analyzeThreadCount_ > 0) {
        // The coding thread is made here, on the caller's thread, before any analysis thread can
        // hand a batch over: the hand-over then never creates shared state.
        if (enablePipeline_ && !encode_) encode_ = TMPEGVideoEncoder_EncodePipelineThread::Create(stages_);
        if (!analyze_) {
            analyze_ = std::make_unique<TMPEGVideoEncoder_AnalyzePipelineThread>(
                stages_, analyzeThreadCount_,
                [this](TBatchPtr analysed) { SubmitForCoding(std::move(analysed)); });
        }
        analyze_->Submit(std::move(batch));
        return;
    }
    // Without analysis threads the caller does the analysis itself, and call order alone keeps the
    // batches in sequence.
    stages_.AnalyzeBatch(*batch);
    SubmitForCoding(std::move(batch));
}

void TMPEGVideoEncoder_Pipelines::SubmitForCoding(TBatchPtr batch) {
    if (enablePipeline_) {
        // Needed when there are no analysis threads; otherwise AnalyseAndCode has already made the
        // coding thread.
        if (!encode_) encode_ = TMPEGVideoEncoder_EncodePipelineThread::Create(stages_);
        encode_->Submit(std::move(batch));
        return;
    }
    // Runs on whichever thread called: the caller's, or an analysis thread whose turn it is. An
    // exception goes up to that caller or is stored by the analysis thread.
    stages_.CodeBatch(*batch);
}

void TMPEGVideoEncoder_Pipelines::Drain() {
    // Analysis has to finish first, because its last hand-over can give the coding thread another
    // batch after it was found idle.
    if (analyze_) analyze_->WaitAll();
    if (encode_) encode_->WaitIdle();
    Free();
}

void TMPEGVideoEncoder_Pipelines::Free() {
    // Analysis threads first: they may be handing a batch to the coding thread.
    analyze_.reset();
    // No analysis thread is left to submit at this point, so the coding thread can be stopped.
    encode_.reset();
}
