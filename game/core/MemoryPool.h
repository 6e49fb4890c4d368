// The game's small-object allocator: ten classes of fixed-size blocks (16 to 8192 bytes) in a
// static area, each with its own free list and lock. Requests above 8192 bytes, and requests
// whose class is exhausted, go to the C heap (the latter as a block of the class's size); a heap
// failure throws PoolBadAlloc. Nothing is ever handed from one class to a larger one.
//
// The process-wide allocator (Global) is constant-initialised, formats a class's free list the
// first time the class is used and is never destroyed: threads of the graphics driver allocate
// until the process exits. The program replaces the global operator new and delete with it
// (PoolNew.cpp, linked into the game program only); other programs and the sanitizer builds keep
// the C++ run-time's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace kivo::game {

// The standard bad-allocation exception, with the game's text "bad allocation".
class PoolBadAlloc : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "bad allocation"; }
};

class PoolAllocator {
  public:
    static constexpr int kClassCount = 10;
    static constexpr size_t kLargestBlock = 8192;

    constexpr PoolAllocator() = default;
    PoolAllocator(const PoolAllocator&) = delete;
    PoolAllocator& operator=(const PoolAllocator&) = delete;

    // The allocator behind the program's operator new.
    static PoolAllocator& Global();

    // Never returns null: throws PoolBadAlloc when the C heap fails.
    void* Alloc(size_t size);
    // Null does nothing; a pointer that no class owns goes to the C heap's free.
    void Free(void* p) noexcept;

    // 1-10 for a block of a class's area, 0 for anything else.
    int ClassOf(const void* p) const noexcept;
    // Block size and count of class 1-10.
    static size_t BlockSize(int cls) noexcept { return size_t(16) << (cls - 1); }
    static size_t BlockCount(int cls) noexcept;

  private:
    // Blocks of class c live at area_ + kClassOffset[c - 1]; free blocks link through their
    // first pointer-sized word (null ends the list).
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Class {
        std::atomic<bool> lock{false};
        std::atomic<bool> formatted{false};
        // Written under the lock only; atomic for the unlocked emptiness look.
        std::atomic<FreeBlock*> head{nullptr};
    };
    static constexpr size_t kAreaBytes = 16 * 1024 + 256 * 1024 + 64 * 1024 + 128 * 1024 +
                                         32 * 1024 + 8 * 1024 + 16 * 1024 + 32 * 1024 +
                                         32 * 1024 + 64 * 1024;

    unsigned char* ClassArea(int cls) noexcept;
    const unsigned char* ClassArea(int cls) const noexcept;
    void Lock(Class& c) noexcept;
    static void Unlock(Class& c) noexcept { c.lock.store(false, std::memory_order_release); }
    void Format(int cls) noexcept;

    Class classes_[kClassCount];
    alignas(64) unsigned char area_[kAreaBytes] = {};
};

}  // namespace kivo::game
