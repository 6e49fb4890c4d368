/*
 * Serves battle-stage memory from per-size free lists and falls back to the global heap when they
 * cannot help. StaticMallocInit cuts one zeroed area per class into a linked list; StaticMalloc
 * pops a block and stamps header and trailer around the caller's data. StaticFree and
 * StaticMallocClassOf both go through CheckedBlock, which re-reads those stamps before the
 * header's owner word is used. The lists, areas and usage counters share one file-level heap
 * object, so Init has to run before a request can succeed, and Release ends the validity of the
 * class blocks.
 */
#include "game/core/StaticMalloc.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/win32/Windows.h"

namespace kivo::game {

namespace {

// blockBytes has to stay a power of two, because InClassArea masks with blockBytes - 1, and the
// entries have to ascend, because StaticMalloc takes the first that fits.
struct ClassShape {
    uint32_t blockBytes;
    uint32_t blocks;
};
// Sized for a battle stage: many small records, a broad band of 512-byte actors, a few very
// large tables.
constexpr ClassShape kShapes[kStaticMallocClasses] = {
    {32, 8192},  {128, 6144}, {256, 1024}, {512, 8192}, {1024, 1024}, {2048, 256},
    {4096, 128}, {8192, 384}, {16384, 4},  {32768, 4},  {65536, 2},
};
// Together 20 bytes of overhead per block.
constexpr size_t kHeaderBytes = 16, kTrailerBytes = 4;

// Overlays the first bytes of a free block, where the header's block-bytes word sits while the
// block is in use; the link and the header are never valid at the same time.
struct FreeBlock {
    FreeBlock* next;
};

// area keeps the start of each class's memory for range tests and for deletion, while head moves
// with each pop and push. A null head means the class is exhausted.
struct Heap {
    bool setUp = false;
    unsigned char* area[kStaticMallocClasses] = {};
    FreeBlock* head[kStaticMallocClasses] = {};
    StaticMallocUsage usage;
};
Heap heap;

// Copies by memcpy because the trailer follows the data directly and so can lie at any alignment.
uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Whether block is the start of a block of class cls (1-11): one range and alignment test, the
// block sizes being powers of two.
bool InClassArea(const unsigned char* block, uint32_t cls) {
    const unsigned char* area = heap.area[cls - 1];
    if (!area) return false;
    // Unsigned subtraction makes an address below the area wrap to a huge offset, so the single
    // comparison rejects both sides. In the 128-byte class, offset 256 passes and 264 fails the
    // mask (264 & 127 = 8).
    const auto offset = reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(area);
    const ClassShape s = kShapes[cls - 1];
    return offset < uintptr_t(s.blockBytes) * s.blocks && (offset & (s.blockBytes - 1)) == 0;
}

void WriteHeader(unsigned char* block, uint32_t bytes, uint32_t owner, uint32_t size) {
    Store32(block, bytes);
    Store32(block + 4, owner);
    Store32(block + 8, size);
    Store32(block + 12, kStaticMallocGuard);
    Store32(block + kHeaderBytes + size, kStaticMallocTrailer);
}

// The block behind p when its guard, owner, size and trailer are intact, else null. The size
// word of a class block is trusted only when it fits the block, so that damage never sends the
// trailer check outside the area.
unsigned char* CheckedBlock(const void* p) {
    if (!heap.setUp || !p) return nullptr;
    auto* data = static_cast<unsigned char*>(const_cast<void*>(p));
    unsigned char* block = data - kHeaderBytes;
    // Freed and never-issued class blocks hold zero here, so a second free of the same pointer
    // stops at this test until the block is handed out again.
    if (Load32(block + 12) != kStaticMallocGuard) return nullptr;
    const uint32_t owner = Load32(block + 4), size = Load32(block + 8);
    if (owner != kStaticMallocLarge) {
        // The range of owner is tested first because it indexes the class tables inside
        // InClassArea.
        if (owner < 1 || owner > uint32_t(kStaticMallocClasses) || !InClassArea(block, owner))
            return nullptr;
        if (size_t(size) + kHeaderBytes + kTrailerBytes > kShapes[owner - 1].blockBytes)
            return nullptr;
    }
    if (Load32(data + size) != kStaticMallocTrailer) return nullptr;
    return block;
}

}  // namespace

void StaticMallocInit() {
    if (heap.setUp) return;
    for (int c = 0; c < kStaticMallocClasses; ++c) {
        const ClassShape s = kShapes[c];
        const size_t bytes = size_t(s.blockBytes) * s.blocks;
        auto* area = static_cast<unsigned char*>(::operator new(bytes));
        std::memset(area, 0, bytes);
        // The loop stops one block early; the last block's link stays null from the memset and
        // ends the list.
        for (uint32_t i = 0; i + 1 < s.blocks; ++i)
            reinterpret_cast<FreeBlock*>(area + size_t(i) * s.blockBytes)->next =
                reinterpret_cast<FreeBlock*>(area + size_t(i + 1) * s.blockBytes);
        heap.area[c] = area;
        heap.head[c] = reinterpret_cast<FreeBlock*>(area);
    }
    // Counters restart with each set-up, so figures from an earlier stage do not carry over.
    heap.usage = {};
    heap.usage.setUp = true;
    for (int c = 0; c < kStaticMallocClasses; ++c) {
        heap.usage.classes[c].blockBytes = kShapes[c].blockBytes;
        heap.usage.classes[c].blocks = kShapes[c].blocks;
    }
    heap.setUp = true;
}

// The counters other than setUp are left alone, so a report after release still shows the last
// stage's figures until the next set-up.
void StaticMallocRelease() {
    if (!heap.setUp) return;
    for (int c = 0; c < kStaticMallocClasses; ++c) {
        std::memset(heap.area[c], 0, size_t(kShapes[c].blockBytes) * kShapes[c].blocks);
        ::operator delete(heap.area[c]);
        heap.area[c] = nullptr;
        heap.head[c] = nullptr;
    }
    heap.setUp = false;
    heap.usage.setUp = false;
}

void* StaticMalloc(size_t size) {
    if (!heap.setUp) return nullptr;
    // Keeps total within the 32-bit header words; a larger size throws before anything is changed.
    if (size > 0xFFFFFFFFu - kHeaderBytes - kTrailerBytes) throw std::bad_alloc();
    const size_t total = size + kHeaderBytes + kTrailerBytes;
    bool overflow = false;
    for (int c = 0; c < kStaticMallocClasses; ++c) {
        // The comparison is strict: 11 bytes make a total of 31 and fit the 32-byte class, while
        // 12 bytes make 32 and move on to the 128-byte class. The largest size a class can serve
        // is 65,515.
        if (total >= kShapes[c].blockBytes) continue;
        FreeBlock* b = heap.head[c];
        if (!b) {
            overflow = true;
            continue;
        }
        // The link must be read before WriteHeader, which overwrites it.
        heap.head[c] = b->next;
        auto* block = reinterpret_cast<unsigned char*>(b);
        WriteHeader(block, kShapes[c].blockBytes, uint32_t(c + 1), uint32_t(size));
        StaticMallocClassUsage& u = heap.usage.classes[c];
        ++u.taken;
        // Counted on the class that served the request, not on the exhausted one. A request that
        // ends as a large block adds to no class's overflows.
        u.overflows += overflow;
        if (++u.inUse > u.peakInUse) u.peakInUse = u.inUse;
        return block + kHeaderBytes;
    }
    // The allocation comes before the counters, so a throw leaves the usage figures as they were.
    auto* block = static_cast<unsigned char*>(::operator new(total));
    WriteHeader(block, uint32_t(total), kStaticMallocLarge, uint32_t(size));
    ++heap.usage.largeInUse;
    ++heap.usage.largeTaken;
    heap.usage.largeBytesInUse += total;
    return block + kHeaderBytes;
}

void StaticFree(void* p) {
    unsigned char* block = CheckedBlock(p);
    if (!block) return;
    const uint32_t owner = Load32(block + 4);
    if (owner == kStaticMallocLarge) {
        --heap.usage.largeInUse;
        // The header's first word holds the total passed to operator new, so this takes off
        // exactly what was added; it must be read before the block is deleted.
        heap.usage.largeBytesInUse -= Load32(block);
        ::operator delete(block);
        return;
    }
    const uint32_t size = Load32(block + 8);
    // The size is needed to find the trailer, so the trailer is cleared before the size word.
    // Clearing the guard is what marks the block as free for CheckedBlock.
    Store32(block + kHeaderBytes + size, 0);
    Store32(block + 8, 0);
    Store32(block + 12, 0);
    auto* b = reinterpret_cast<FreeBlock*>(block);
    // Pushed at the front, so the block freed last is the next one handed out in its class.
    b->next = heap.head[owner - 1];
    heap.head[owner - 1] = b;
    --heap.usage.classes[owner - 1].inUse;
}

uint32_t StaticMallocClassOf(const void* p) {
    const unsigned char* block = CheckedBlock(p);
    if (!block) return 0;
    return Load32(block + 4);
}

StaticMallocUsage GetStaticMallocUsage() { return heap.usage; }

void StaticMallocReport() {
    char line[160];
    const StaticMallocUsage& u = heap.usage;
    std::snprintf(line, sizeof line, "StaticMalloc: %s\r\n", u.setUp ? "set up" : "not set up");
    OutputDebugStringA(line);
    for (int c = 0; c < kStaticMallocClasses; ++c) {
        const StaticMallocClassUsage& k = u.classes[c];
        // Sizes come from kShapes rather than from the usage record, which holds zeros until the
        // first set-up.
        std::snprintf(line, sizeof line,
                      "StaticMalloc class %2d: %5u bytes x %4u, in use %4u, peak %4u, taken %llu, "
                      "overflowed in %llu\r\n",
                      c + 1, unsigned(kShapes[c].blockBytes), unsigned(kShapes[c].blocks),
                      unsigned(k.inUse), unsigned(k.peakInUse),
                      static_cast<unsigned long long>(k.taken),
                      static_cast<unsigned long long>(k.overflows));
        OutputDebugStringA(line);
    }
    std::snprintf(line, sizeof line, "StaticMalloc large: in use %u (%llu bytes), taken %llu\r\n",
                  unsigned(u.largeInUse), static_cast<unsigned long long>(u.largeBytesInUse),
                  static_cast<unsigned long long>(u.largeTaken));
    OutputDebugStringA(line);
}

}  // namespace kivo::game
