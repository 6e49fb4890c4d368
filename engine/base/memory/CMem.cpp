/*
 * Implements shared memory blocks with use counts kept outside the blocks, in one sorted table
 * keyed by address. Each CMem counts as a live holder from construction to destruction, even while
 * empty; the first one creates the table and the last one deletes it. Alloc enters a block with
 * one use, copying adds a use, and Free takes one away and releases the block at zero. One lock
 * covers the table, and members call each other while holding it, which works because a critical
 * section may be re-entered by its owning thread.
 */
#include "engine/base/memory/CMem.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace FundaraImpl {

LOCKOBJECT::LOCKOBJECT() { InitializeCriticalSection(&cs); }
LOCKOBJECT::~LOCKOBJECT() { DeleteCriticalSection(&cs); }
void LOCKOBJECT::Enter() { EnterCriticalSection(&cs); }
void LOCKOBJECT::Leave() { LeaveCriticalSection(&cs); }

// Entries ordered by block address; one entry per live block.
class CMemSharedData {
  public:
    // The reference Find returns points into the vector, so it is valid only until the next
    // insertion or removal.
    struct Entry {
        std::uintptr_t block;
        int32_t uses;
    };
    // Room for 1024 live blocks before an insertion has to reallocate.
    CMemSharedData() { entries_.reserve(1024); }

    // The entry of a block, inserted with count 0 when missing.
    Entry& Find(void* block, bool insert) {
        const auto key = reinterpret_cast<std::uintptr_t>(block);
        auto it = LowerBound(key);
        if (it == entries_.end() || it->block != key) {
            if (!insert) return missing_;
            it = entries_.insert(it, Entry{key, 0});
        }
        return *it;
    }
    void Remove(void* block) {
        const auto key = reinterpret_cast<std::uintptr_t>(block);
        auto it = LowerBound(key);
        if (it != entries_.end() && it->block == key) entries_.erase(it);
    }

    int32_t liveHolders = 0;

  private:
    std::vector<Entry>::iterator LowerBound(std::uintptr_t key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const Entry& e, std::uintptr_t k) { return e.block < k; });
    }
    std::vector<Entry> entries_;
    // Stands in for an absent block in lookups without insertion. It is shared by all of them and
    // must keep its count of 0.
    Entry missing_{0, 0};
};

namespace {

struct Guard {
    explicit Guard(LOCKOBJECT& lock) : lock_(lock) { lock_.Enter(); }
    ~Guard() { lock_.Leave(); }
    LOCKOBJECT& lock_;
};

}  // namespace
}  // namespace FundaraImpl

using FundaraImpl::CMemSharedData;
using FundaraImpl::Guard;

// Initialised with the library, before any holder can exist.
__attribute__((init_priority(200))) FundaraImpl::LOCKOBJECT CMem::ms_cs;
// Constant-initialised, so no later static initialisation can reset a table that an early holder
// has created.
CMemSharedData* CMem::ms_shared = nullptr;

CMem::CMem() : m_ptr(nullptr), m_size(0) {
    Guard guard(ms_cs);
    if (!ms_shared) ms_shared = new CMemSharedData;
    ++ms_shared->liveHolders;
}

CMem::CMem(const CMem& other) : m_ptr(nullptr), m_size(0) {
    Guard guard(ms_cs);
    if (!ms_shared) ms_shared = new CMemSharedData;
    ++ms_shared->liveHolders;
    m_ptr = other.m_ptr;
    m_size = other.m_size;
    if (m_ptr) ++ms_shared->Find(m_ptr, true).uses;
}

CMem::~CMem() {
    Guard guard(ms_cs);
    // Free needs the table, so it runs before this holder is uncounted.
    Free();
    if (--ms_shared->liveHolders == 0) {
        delete ms_shared;
        ms_shared = nullptr;
    }
}

CMem& CMem::operator=(const CMem& other) {
    // Holders of the same block already have a use each, so the count stays right without a
    // change.
    if (this == &other || m_ptr == other.m_ptr) return *this;
    Guard guard(ms_cs);
    // Dropping the old block cannot release the new one: the blocks differ, and other keeps its
    // own use.
    Free();
    m_ptr = other.m_ptr;
    m_size = other.m_size;
    if (m_ptr) ++ms_shared->Find(m_ptr, true).uses;
    return *this;
}

void* CMem::Alloc(unsigned int n) {
    Guard guard(ms_cs);
    Free();
    if (n == 0) return nullptr;
    void* block = ::operator new(n);
    try {
        // The insertion may itself need memory and throw; the block is then returned, and the
        // holder stays empty because m_ptr is set only afterwards.
        ms_shared->Find(block, true).uses = 1;
    } catch (...) {
        ::operator delete(block);
        throw;
    }
    m_ptr = block;
    m_size = n;
    return block;
}

void CMem::Free() {
    Guard guard(ms_cs);
    if (!m_ptr) return;
    auto& entry = ms_shared->Find(m_ptr, true);
    // With two holders the first Free takes the count from 2 to 1 and keeps the block; the second
    // reaches 0 and releases it.
    if (--entry.uses <= 0) {
        ms_shared->Remove(m_ptr);
        ::operator delete(m_ptr);
    }
    m_ptr = nullptr;
    m_size = 0;
}

void* CMem::GetPtr() const { return m_ptr; }
unsigned int CMem::GetSize() const { return m_size; }

extern "C" int CMemUseCount(const void* block) {
    Guard guard(CMem::ms_cs);
    if (!CMem::ms_shared || !block) return 0;
    // Looks up without inserting, so asking about an unknown block leaves no entry behind.
    return CMem::ms_shared->Find(const_cast<void*>(block), false).uses;
}

extern "C" int CMemTableExists() {
    Guard guard(CMem::ms_cs);
    return CMem::ms_shared != nullptr;
}
