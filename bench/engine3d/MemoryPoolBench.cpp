// The 3D engine's pool beside glibc's malloc and free in the same run: allocate a batch of
// blocks of one size, then free them in reverse order, as the engine's objects come and go.
// The pool takes its class locks only once the process has a second thread; the game always
// has one (the sound library's streaming thread), so the run is repeated with an idle thread.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/graphics3d/core/MemoryPool.h"

namespace {

constexpr int kBatch = 64;

template <class Allocate, class Release>
void AllocateAndFree(benchmark::State& state, Allocate allocate, Release release) {
    const auto size = static_cast<std::size_t>(state.range(0));
    std::vector<void*> blocks(kBatch);
    for (auto _ : state) {
        for (void*& block : blocks) {
            block = allocate(size);
            benchmark::DoNotOptimize(block);
        }
        for (int i = kBatch - 1; i >= 0; --i) release(blocks[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void EnginePool(benchmark::State& state) {
    AllocateAndFree(state, Farhollow::EngineAllocate, Farhollow::EngineRelease);
}

void GlibcMalloc(benchmark::State& state) {
    AllocateAndFree(
        state, [](std::size_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}

// A thread that waits until the end of the run.
class IdleThread {
  public:
    IdleThread()
        : thread_([this] {
              std::unique_lock<std::mutex> lock(mutex_);
              wake_.wait(lock, [this] { return done_; });
          }) {}
    ~IdleThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

void EnginePoolWithThreads(benchmark::State& state) {
    IdleThread other;
    EnginePool(state);
}

void GlibcMallocWithThreads(benchmark::State& state) {
    IdleThread other;
    GlibcMalloc(state);
}

BENCHMARK(EnginePool)->RangeMultiplier(2)->Range(16, 512);
BENCHMARK(GlibcMalloc)->RangeMultiplier(2)->Range(16, 512);
BENCHMARK(EnginePoolWithThreads)->RangeMultiplier(2)->Range(16, 512);
BENCHMARK(GlibcMallocWithThreads)->RangeMultiplier(2)->Range(16, 512);

}  // namespace

BENCHMARK_MAIN();
