// Reader of packed archives: an index file tagged 'IPF ' listing members by MakeFileID of their
// file names (ascending), and part files NAME.p00 ... NAME.p14 holding the members' bytes.
//
// Index file (little-endian): 'IPF ', entry count n, then n entries {file ID, location, size};
// location bits 28-31 name the part, bits 0-27 the member's offset in it. Members are delivered
// exactly as stored. Every member function that opens, closes, reads, positions or locks runs
// under one process-wide lock, so readers and handles may be used from several threads.
//
// Codes (GetLastError): 0x41110103 index unreadable; 0x41110106 no 'IPF ' tag; 0x41110107 index
// shorter than its count; 0x41110108 an entry names part 15; 0x41110203 part file unreadable;
// 0x41110305 a member could not be read whole; 0xF1110401 unknown seek origin; 0xF1FFFFFF unknown
// member or a handle that is not open in this reader.
#pragma once

#include <cstdint>

#include "engine/base/FundaraApi.h"
#include "engine/base/memory/CMem.h"

namespace FundaraImpl {

struct FUNDARA_API tagFileEntry {
    uint32_t id;
    uint32_t location;
    uint32_t size;
};

struct PartRecord;
struct ArchiveState;

// An open member. Its data exist only while it is locked.
struct FUNDARA_API tagInternalFile {
    CMem data;
    int32_t lockCount;
    uint32_t offset;    // first byte of the member in its part file
    uint32_t position;  // read position, 0 ... size
    tagFileEntry entry;
    PartRecord* part;
};

}  // namespace FundaraImpl

class FUNDARA_API CIpfRead {
  public:
    explicit CIpfRead(const char* indexPath = nullptr);
    virtual ~CIpfRead();
    CIpfRead(const CIpfRead&) = delete;
    CIpfRead& operator=(const CIpfRead&) = delete;

    // 1 on success; 0 with the last error set. The index path is a game name.
    int OpenIPF(const char* indexPath);
    // Closes every member and part file of this reader; 1.
    int CloseIPF();
    // A new handle at position 0, or null (unknown member, unreadable part file).
    FundaraImpl::tagInternalFile* OpenInternalFile(const char* memberName);
    int CloseInternalFile(FundaraImpl::tagInternalFile* h);
    // Reads the whole member on the first lock; the same address on later locks. Null when h is
    // not open or the member cannot be read whole.
    void* LockInternalFile(FundaraImpl::tagInternalFile* h, int* size);
    void UnlockInternalFile(FundaraImpl::tagInternalFile* h);
    int ReadInternalFile(FundaraImpl::tagInternalFile* h, void* buffer, uint32_t count,
                         uint32_t* read);
    // origin 0: distance; 1: position + distance; 2: size - distance; clamped to 0 ... size.
    int SetInternalFilePointer(FundaraImpl::tagInternalFile* h, int distance, int origin);
    int32_t GetInternalFilePointer(FundaraImpl::tagInternalFile* h);
    uint32_t GetInternalFileSize(FundaraImpl::tagInternalFile* h);
    uint32_t GetLastError();

  protected:
    void SetLastError(uint32_t code);
    void ResetLastError();
    unsigned int GetNumFileEntry();
    FundaraImpl::tagFileEntry* EnumEntry(unsigned int i);

  private:
    bool IsOpenHandle(FundaraImpl::tagInternalFile* h) const;
    void DropState();

    uint32_t m_lastError = 0;
    struct Index;
    Index* m_index = nullptr;
    FundaraImpl::ArchiveState* m_state = nullptr;
};

// For tests: the number of part records that exist in the process.
extern "C" FUNDARA_API int IpfOpenPartCount();
