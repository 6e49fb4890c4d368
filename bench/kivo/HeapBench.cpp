#include "bench/kivo/HeapBench.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "game/core/MemoryPool.h"
#include "game/core/StaticMalloc.h"

namespace {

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
void RunRound(const std::vector<Op>& ops, std::vector<void*>& live, Alloc alloc, Free release) {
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

// One allocator of the comparison: its round and the time its timed rounds took.
struct Contender {
    const char* name;
    std::function<void(const std::vector<Op>&, std::vector<void*>&)> round;
    double seconds = 0;
};

}  // namespace

int RunHeapBench() {
    constexpr uint32_t kSlots = 4096;
    constexpr int kRounds = 20;
    const std::vector<Op> ops = MakeMix(200000, kSlots);

    // The battle heap is set up once, as a stage does; the game has long since freed large
    // picture buffers by then, which moves the C heap's trim threshold up: releasing a set-up
    // heap here does the same before anything is timed.
    kivo::game::StaticMallocInit();
    kivo::game::StaticMallocRelease();
    kivo::game::StaticMallocInit();
    auto pool = std::make_unique<kivo::game::PoolAllocator>();
    Contender contenders[] = {
        {"StaticMalloc",
         [](const std::vector<Op>& o, std::vector<void*>& live) {
             RunRound(o, live, [](size_t n) { return kivo::game::StaticMalloc(n); },
                      [](void* p) { kivo::game::StaticFree(p); });
         }},
        {"PoolAllocator",
         [&pool](const std::vector<Op>& o, std::vector<void*>& live) {
             RunRound(o, live, [&pool](size_t n) { return pool->Alloc(n); },
                      [&pool](void* p) { pool->Free(p); });
         }},
        {"malloc",
         [](const std::vector<Op>& o, std::vector<void*>& live) {
             RunRound(o, live, [](size_t n) { return std::malloc(n); },
                      [](void* p) { std::free(p); });
         }},
    };
    // Rounds alternate between the allocators, so that a change in the machine's load while the
    // benchmark runs falls on all of them alike. Round 0 warms caches and free lists, untimed.
    std::vector<void*> live(kSlots, nullptr);
    for (int r = 0; r <= kRounds; ++r) {
        for (Contender& c : contenders) {
            const auto start = std::chrono::steady_clock::now();
            c.round(ops, live);
            if (r > 0)
                c.seconds +=
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    kivo::game::StaticMallocRelease();

    const double perOp = 1e9 / double(ops.size() * size_t(kRounds));
    const double mallocNs = contenders[2].seconds * perOp;
    std::printf("heap mix: %zu operations x %d rounds, %u live blocks\n", ops.size(), kRounds,
                kSlots);
    for (const Contender& c : contenders) {
        const double ns = c.seconds * perOp;
        if (&c == &contenders[2])
            std::printf("  %-14s %7.2f ns/op\n", c.name, ns);
        else
            std::printf("  %-14s %7.2f ns/op   %.2fx malloc's speed\n", c.name, ns, mallocNs / ns);
    }
    return 0;
}
