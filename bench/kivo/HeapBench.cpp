#include "bench/kivo/HeapBench.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "game/core/MemoryPool.h"
#include "game/core/StaticMalloc.h"

namespace {

using Clock = std::chrono::steady_clock;

// One step of the mix: free slot `slot` (when it holds a block) and take a block of `size` there.
struct Op {
    uint32_t slot;
    uint32_t size;
};

// A stage's life in small, in the proportions the battle heap's classes are sized for: mostly
// records and list nodes (16-120 bytes), a band of actors (300-500 bytes), some vertex and table
// blocks (1-8 KB) and a rare large table (20-60 KB, about two live at a time); a working set of
// 4096 live blocks churned in random order.
std::vector<Op> MakeMix(size_t count, uint32_t slots) {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return uint32_t(state >> 11);
    };
    std::vector<Op> ops(count);
    for (Op& op : ops) {
        const uint32_t r = next() % 10000;
        op.slot = next() % slots;
        if (r < 7000)
            op.size = 16 + next() % 105;
        else if (r < 9200)
            op.size = 300 + next() % 201;
        else if (r < 9995)
            op.size = 1024 + next() % 7169;
        else
            op.size = 20000 + next() % 40001;
    }
    return ops;
}

template <class Alloc, class Free>
double Run(const std::vector<Op>& ops, uint32_t slots, int rounds, Alloc alloc, Free release) {
    std::vector<void*> live(slots, nullptr);
    auto start = Clock::now();
    // Round 0 warms the caches and the heap's own structures and is not timed.
    for (int r = 0; r <= rounds; ++r) {
        if (r == 1) start = Clock::now();
        for (const Op& op : ops) {
            void*& p = live[op.slot];
            if (p) release(p);
            p = alloc(op.size);
            // Touch the block as its user would.
            static_cast<volatile unsigned char*>(p)[0] = 1;
        }
        for (void*& p : live) {
            if (p) release(p);
            p = nullptr;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return seconds * 1e9 / double(ops.size() * size_t(rounds));
}

}  // namespace

int RunHeapBench() {
    constexpr uint32_t kSlots = 4096;
    constexpr int kRounds = 20;
    const std::vector<Op> ops = MakeMix(200000, kSlots);

    kivo::game::StaticMallocInit();
    const double heapNs = Run(ops, kSlots, kRounds, [](size_t n) { return kivo::game::StaticMalloc(n); },
                              [](void* p) { kivo::game::StaticFree(p); });
    kivo::game::StaticMallocRelease();

    auto pool = std::make_unique<kivo::game::PoolAllocator>();
    const double poolNs = Run(ops, kSlots, kRounds, [&pool](size_t n) { return pool->Alloc(n); },
                              [&pool](void* p) { pool->Free(p); });

    const double mallocNs = Run(ops, kSlots, kRounds, [](size_t n) { return std::malloc(n); },
                                [](void* p) { std::free(p); });

    std::printf("heap mix: %zu operations x %d rounds, %u live blocks\n", ops.size(), kRounds,
                kSlots);
    std::printf("  StaticMalloc   %7.2f ns/op   %.2fx malloc's speed\n", heapNs, mallocNs / heapNs);
    std::printf("  PoolAllocator  %7.2f ns/op   %.2fx malloc's speed\n", poolNs, mallocNs / poolNs);
    std::printf("  malloc         %7.2f ns/op\n", mallocNs);
    return 0;
}
