// Helper threads that share the macroblock rows of one picture's analysis with the thread that
// analyses it. Each row's results land in that row's macroblock records, and everything that
// depends on the order of the rows is done by the caller afterwards, so a picture comes out the
// same whether one thread or many worked on it.
//
// Run hands out the items 0 .. Count - 1 one at a time to the calling thread (worker 0) and to
// whichever helpers are idle (workers 1 .. Helpers()); it returns when every item is done. Any
// number of threads may call Run at once (the two analysis threads do); a helper serves one run
// at a time. A failure in an item stops the handing out and is raised again on the caller's
// thread once the run's items in progress are done.
//
// TAheadRun is a run its caller consumes in order while it goes on with other work: the helpers
// take items from the lowest on, ahead of everything else in the pool, and Wait(k) returns once
// item k is done, doing it on the calling thread when no helper has taken it yet. Helpers busy
// with other runs leave them after their current item to serve a new ahead run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TAnalysisRowPool {
    struct TJob;

  public:
    using TItemFunc = std::function<void(int32_t worker, int32_t item)>;

    explicit TAnalysisRowPool(int32_t helpers);
    ~TAnalysisRowPool();  // stops and joins the helpers
    TAnalysisRowPool(const TAnalysisRowPool&) = delete;
    TAnalysisRowPool& operator=(const TAnalysisRowPool&) = delete;

    int32_t Helpers() const { return static_cast<int32_t>(threads_.size()); }
    void Run(int32_t count, const TItemFunc& func);

    class TAheadRun {
      public:
        // The pool must outlive the run.
        TAheadRun(TAnalysisRowPool& pool, int32_t count, TItemFunc func);
        // Stops the handing out and waits for the helpers still inside (items may be left
        // undone when the caller gives up early).
        ~TAheadRun();
        TAheadRun(const TAheadRun&) = delete;
        TAheadRun& operator=(const TAheadRun&) = delete;
        // Returns once item Item (0 .. Count - 1) is done; raises its failure again (the first
        // of the run: the helpers stop at a failure and the caller does what is left).
        void Wait(int32_t item);

      private:
        TAnalysisRowPool& pool_;
        TItemFunc func_;
        std::unique_ptr<TJob> job_;
        std::unique_ptr<std::atomic<int32_t>[]> done_;
    };

    // Helpers for an encode with the given analysis threads (and a coding thread when
    // Pipeline): the processors left over, none when the analysis runs on the caller's thread.
    static int32_t HelpersFor(int32_t analyzeThreads, bool pipeline, int32_t processors);

  private:
    void HelperLoop(int32_t worker);
    // A helper (Ahead given) leaves the job once Ahead differs from Seen.
    static void Work(TJob& job, int32_t worker, const std::atomic<uint32_t>* ahead = nullptr,
                     uint32_t seen = 0);
    static bool RunItem(TJob& job, int32_t worker, int32_t item);

    std::mutex lock_;
    std::condition_variable work_, idle_;
    std::deque<TJob*> jobs_;  // runs with items left to hand out
    bool stop_ = false;
    std::atomic<uint32_t> aheadRuns_{0};  // ahead runs started, changed under lock_
    std::vector<std::thread> threads_;
};
