// The 3D engine's allocator: twenty fixed block-size classes carved out of one block taken from
// the C heap, behind the library's own operator new and delete.
//
// A request goes to the first class whose block size is not smaller than the request (0 bytes to
// class 1); requests above 1 MiB, and requests whose class has no free block, go to the C heap.
// Blocks carry no header: a freed pointer is recognised by its address alone, so pool blocks
// return to their class and heap memory to the heap whatever size the caller thinks it has.
// Within a class the most recently freed block is reused first; blocks never used before are
// handed out lowest address first.
//
// The library's operator new and delete (every form) are local to the library: other modules
// keep their own allocator, and memory of this pool never leaves the library.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/graphics3d/TessarineApi.h"

namespace Farhollow {

class TESSARINE_API MemoryPool {
  public:
    static constexpr int kClassCount = 20;
    // The largest request served from the pool; larger ones go to the heap.
    static constexpr std::size_t kLargestBlock = 1048576;

    // Takes the storage of all twenty classes from the C heap in one piece. When that fails the
    // pool has no storage and serves every request from the heap.
    MemoryPool();
    // Returns the storage to the heap; blocks still in use become invalid.
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    // Never returns null; throws std::bad_alloc whose what() is "bad allocation" when the heap
    // cannot serve the request (after the new-handler's retries).
    void* Allocate(std::size_t size);
    // Null is ignored.
    void Release(void* block) noexcept;

    // The class (1 to 20) whose block `block` is, or 0 for memory that is not a pool block.
    int ClassOf(const void* block) const noexcept;
    bool HasStorage() const noexcept { return storage_ != nullptr; }
    // The one piece of storage that holds every class (null and 0 without storage).
    const void* StorageStart() const noexcept { return storage_; }
    std::size_t StorageBytes() const noexcept { return storageBytes_; }

    // The largest request a class serves, and how many blocks it has (class 1 to 20).
    static std::size_t BlockSize(int sizeClass) noexcept;
    static std::size_t BlockCount(int sizeClass) noexcept;
    // The distance between two blocks of a class: the block size, but at least 16 bytes, so
    // that every block has operator new's alignment.
    static std::size_t BlockStride(int sizeClass) noexcept;

  private:
    struct alignas(64) SizeClass {
        std::atomic<bool> locked{false};
        void* freeHead = nullptr;   // most recently freed block; its first bytes link the next
        std::size_t untouched = 0;  // index of the first block never handed out
        unsigned char* start = nullptr;
    };

    // Takes the class's lock unless the process has only one thread; Unlock gets the result.
    static bool Lock(SizeClass& sizeClass) noexcept;
    static void Unlock(SizeClass& sizeClass, bool locked) noexcept;

    unsigned char* storage_ = nullptr;
    std::size_t storageBytes_ = 0;
    SizeClass classes_[kClassCount];
    // One past each class's last block, in ascending order: where a freed address belongs.
    std::uintptr_t classEnd_[kClassCount] = {};
};

// The library's own pool, the one its operator new and delete use: created by the first
// allocation or release, torn down after the library's last static object is destroyed. For
// tests and benchmarks of the library.
TESSARINE_API void* EngineAllocate(std::size_t size);
TESSARINE_API void EngineRelease(void* block) noexcept;
// The class of a block of the library's pool (1 to 20), 0 for memory from anywhere else.
TESSARINE_API int EngineBlockClass(const void* block) noexcept;

}  // namespace Farhollow
