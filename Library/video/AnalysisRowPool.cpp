#include "Library/video/AnalysisRowPool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

struct TAnalysisRowPool::TJob {
    const TItemFunc* func = nullptr;
    int32_t count = 0;
    std::atomic<int32_t> next{0};
    std::atomic<bool> failed{false};
    int32_t helpersInside = 0;  // under lock_
    std::exception_ptr error;   // the first failure, under lock_
    std::mutex* lock = nullptr;
    std::atomic<int32_t>* done = nullptr;  // per item, set to 1 when done (ahead runs)
};

TAnalysisRowPool::TAnalysisRowPool(int32_t helpers) {
    for (int32_t i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { HelperLoop(i + 1); });
}

TAnalysisRowPool::~TAnalysisRowPool() {
    {
        std::lock_guard guard(lock_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

int32_t TAnalysisRowPool::HelpersFor(int32_t analyzeThreads, bool pipeline, int32_t processors) {
    if (analyzeThreads <= 0) return 0;
    return std::clamp(processors - analyzeThreads - (pipeline ? 1 : 0), 0, 15);
}

void TAnalysisRowPool::Work(TJob& job, int32_t worker, const std::atomic<uint32_t>* ahead,
                            uint32_t seen) {
    for (;;) {
        if (job.failed.load(std::memory_order_relaxed)) return;
        // An ahead run came after this helper took the job: its caller waits for those items,
        // so the helper goes back for them (the rest of this run's items stay to be taken).
        if (ahead != nullptr && ahead->load(std::memory_order_relaxed) != seen) return;
        const int32_t item = job.next.fetch_add(1, std::memory_order_relaxed);
        if (item >= job.count) return;
        const bool ok = RunItem(job, worker, item);
        if (job.done != nullptr) {
            job.done[item].store(ok ? 1 : 2, std::memory_order_release);
            job.done[item].notify_all();
        }
        if (!ok) return;
    }
}

bool TAnalysisRowPool::RunItem(TJob& job, int32_t worker, int32_t item) {
    try {
        (*job.func)(worker, item);
        return true;
    } catch (...) {
        std::lock_guard guard(*job.lock);
        if (!job.error) job.error = std::current_exception();
        job.failed = true;
        return false;
    }
}

TAnalysisRowPool::TAheadRun::TAheadRun(TAnalysisRowPool& pool, int32_t count, TItemFunc func)
    : pool_(pool), func_(std::move(func)), job_(std::make_unique<TJob>()),
      done_(std::make_unique<std::atomic<int32_t>[]>(static_cast<size_t>(std::max(count, 0)))) {
    job_->func = &func_;
    job_->count = std::max(count, 0);
    job_->lock = &pool.lock_;
    job_->done = done_.get();
    if (pool.threads_.empty() || job_->count == 0) return;
    {
        std::lock_guard guard(pool.lock_);
        // Ahead of the other runs: the caller is about to wait for these items. Helpers inside
        // other runs leave them after their current item and come here first.
        pool.jobs_.push_front(job_.get());
        pool.aheadRuns_.fetch_add(1, std::memory_order_relaxed);
    }
    // One helper keeps ahead of a caller that does more with each item than the item itself
    // (helpers that come free join in); waking them all costs more than it saves.
    pool.work_.notify_one();
}

TAnalysisRowPool::TAheadRun::~TAheadRun() {
    TJob& job = *job_;
    job.failed = true;  // nothing more is handed out
    std::unique_lock guard(pool_.lock_);
    const auto it = std::find(pool_.jobs_.begin(), pool_.jobs_.end(), &job);
    if (it != pool_.jobs_.end()) pool_.jobs_.erase(it);
    pool_.idle_.wait(guard, [&] { return job.helpersInside == 0; });
}

void TAnalysisRowPool::TAheadRun::Wait(int32_t item) {
    TJob& job = *job_;
    std::atomic<int32_t>& state = done_[static_cast<size_t>(item)];
    while (state.load(std::memory_order_acquire) == 0) {
        if (job.next.load(std::memory_order_relaxed) <= item) {
            // Not taken yet: this thread does the next item itself (it may be this one), also
            // after a failure has stopped the helpers.
            const int32_t next = job.next.fetch_add(1, std::memory_order_relaxed);
            if (next < job.count) {
                const bool ok = RunItem(job, 0, next);
                done_[static_cast<size_t>(next)].store(ok ? 1 : 2, std::memory_order_release);
            }
            continue;
        }
        // A helper has it.
        state.wait(0, std::memory_order_acquire);
    }
    if (state.load(std::memory_order_relaxed) == 2) {
        std::lock_guard guard(pool_.lock_);
        std::rethrow_exception(job.error);
    }
}

void TAnalysisRowPool::Run(int32_t count, const TItemFunc& func) {
    if (count <= 0) return;
    TJob job;
    job.func = &func;
    job.count = count;
    job.lock = &lock_;
    const bool shared = !threads_.empty() && count > 1;
    if (shared) {
        {
            std::lock_guard guard(lock_);
            jobs_.push_back(&job);
        }
        work_.notify_all();
    }
    Work(job, 0);
    if (shared) {
        std::unique_lock guard(lock_);
        const auto it = std::find(jobs_.begin(), jobs_.end(), &job);
        if (it != jobs_.end()) jobs_.erase(it);
        // Helpers still inside hold items of this run; the job lives on this stack until then.
        idle_.wait(guard, [&] { return job.helpersInside == 0; });
    }
    if (job.error) std::rethrow_exception(job.error);
}

void TAnalysisRowPool::HelperLoop(int32_t worker) {
    std::unique_lock guard(lock_);
    for (;;) {
        work_.wait(guard, [&] { return stop_ || !jobs_.empty(); });
        if (stop_) return;
        TJob& job = *jobs_.front();
        if (job.next.load(std::memory_order_relaxed) >= job.count || job.failed) {
            // Nothing left to hand out: its caller finishes and removes it.
            jobs_.pop_front();
            continue;
        }
        ++job.helpersInside;
        // Only other runs give way to an ahead run; an ahead run's items are taken in order.
        const uint32_t seen = aheadRuns_.load(std::memory_order_relaxed);
        guard.unlock();
        Work(job, worker, job.done == nullptr ? &aheadRuns_ : nullptr, seen);
        guard.lock();
        if (--job.helpersInside == 0) idle_.notify_all();
    }
}
