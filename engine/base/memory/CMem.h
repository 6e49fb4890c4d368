// Shared memory blocks: the currency of every file load in the game family.
//
// A CMem holds a block and its size; copies share the block through a process-wide table of use
// counts, and the last holder releases it. Blocks are allocated and released only inside this
// library, whatever module holds the CMem, so every member is out of line. Block contents are not
// guarded: holders that share a block share its bytes. All members except GetPtr and GetSize run
// under one process-wide lock.
#pragma once

#include "engine/base/FundaraApi.h"
#include "platform/win32/Windows.h"

namespace FundaraImpl {

// The exported critical-section wrapper that guards the shared-block table.
struct FUNDARA_API LOCKOBJECT {
    LOCKOBJECT();
    ~LOCKOBJECT();
    void Enter();
    void Leave();
    CRITICAL_SECTION cs;
};

class CMemSharedData;

}  // namespace FundaraImpl

// For tests and diagnostics: the use count of a block in the table (0 when it has no entry),
// and whether the table exists at all.
extern "C" FUNDARA_API int CMemUseCount(const void* block);
extern "C" FUNDARA_API int CMemTableExists();

class FUNDARA_API CMem {
  public:
    CMem();
    CMem(const CMem& other);
    ~CMem();
    CMem& operator=(const CMem& other);

    // Releases the held block, then holds n fresh uninitialised bytes; n = 0 returns null and
    // leaves the holder empty. Throws std::bad_alloc ("bad allocation") when memory runs out, with
    // the holder empty.
    void* Alloc(unsigned int n);
    // Drops this holder's use of its block (released with the last use); the holder is empty.
    void Free();
    void* GetPtr() const;
    unsigned int GetSize() const;

    // Callers of the family read these two directly.
    void* m_ptr;
    unsigned int m_size;

  private:
    static FundaraImpl::CMemSharedData* ms_shared;
    static FundaraImpl::LOCKOBJECT ms_cs;

    friend int CMemUseCount(const void* block);
    friend int CMemTableExists();
};
