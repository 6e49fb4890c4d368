// The battle heap: eleven classes of blocks (32 bytes to 64 KB, 11,075,584 bytes in all) set up
// when a battle stage loads and dropped when it is released. Only the window thread uses it; it
// has no lock.
//
// A block in use carries a 16-byte header {block bytes, owner class 1-11 or 0xFFFFFFFF for a
// large block, requested size, guard 0xCDCDCDCD} before the caller's data, which are therefore
// 16-byte aligned, and a 4-byte trailer 0xB10CED9E directly after the data. A request takes the
// first class, smallest first, whose block is larger than size + 20 and whose list is not empty,
// so an exhausted class overflows into the next; a request that no class can serve is a large
// block from the global operator new (which throws the bad-allocation exception on failure).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kivo::game {

inline constexpr int kStaticMallocClasses = 11;
inline constexpr uint32_t kStaticMallocGuard = 0xCDCDCDCDu;
inline constexpr uint32_t kStaticMallocTrailer = 0xB10CED9Eu;
inline constexpr uint32_t kStaticMallocLarge = 0xFFFFFFFFu;

// Sets up the heap (areas zeroed and linked in address order); does nothing when it is set up.
void StaticMallocInit();
// Zeroes and frees the areas; blocks still in use become invalid. Large blocks stay with their
// callers. Does nothing when the heap is not set up.
void StaticMallocRelease();
// A block of at least size bytes, not cleared; null only when the heap is not set up.
[[nodiscard]] void* StaticMalloc(size_t size);
// Returns a block. Ignores null, calls while the heap is not set up, and blocks whose guard or
// trailer is damaged (those stay in use, unreported).
void StaticFree(void* p);
// Writes one line per class and one for large blocks to the debug log.
void StaticMallocReport();

struct StaticMallocClassUsage {
    uint32_t blockBytes = 0;
    uint32_t blocks = 0;
    uint32_t inUse = 0;
    uint32_t peakInUse = 0;
    uint64_t taken = 0;      // blocks handed out since set-up
    uint64_t overflows = 0;  // of those, requests that a smaller class should have served
};

struct StaticMallocUsage {
    bool setUp = false;
    std::array<StaticMallocClassUsage, kStaticMallocClasses> classes{};
    uint32_t largeInUse = 0;
    uint64_t largeTaken = 0;
    uint64_t largeBytesInUse = 0;
};

StaticMallocUsage GetStaticMallocUsage();
// The class (1-11) a live heap block came from, kStaticMallocLarge for a large block, 0 for
// anything else (null, damaged, freed or not from this heap).
uint32_t StaticMallocClassOf(const void* p);

}  // namespace kivo::game
