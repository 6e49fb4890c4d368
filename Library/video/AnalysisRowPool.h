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
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TAnalysisRowPool {
  public:
    using TItemFunc = std::function<void(int32_t worker, int32_t item)>;

    explicit TAnalysisRowPool(int32_t helpers);
    ~TAnalysisRowPool();  // stops and joins the helpers
    TAnalysisRowPool(const TAnalysisRowPool&) = delete;
    TAnalysisRowPool& operator=(const TAnalysisRowPool&) = delete;

    int32_t Helpers() const { return static_cast<int32_t>(threads_.size()); }
    void Run(int32_t count, const TItemFunc& func);

    // Helpers for an encode with the given analysis threads (and a coding thread when
    // Pipeline): the processors left over, none when the analysis runs on the caller's thread.
    static int32_t HelpersFor(int32_t analyzeThreads, bool pipeline, int32_t processors);

  private:
    struct TJob;
    void HelperLoop(int32_t worker);
    static void Work(TJob& job, int32_t worker);

    std::mutex lock_;
    std::condition_variable work_, idle_;
    std::deque<TJob*> jobs_;  // runs with items left to hand out
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
