/*
 * Reads members from an archive made of one index file and up to 15 part files. OpenIPF checks the
 * index and keeps its entries in memory; OpenInternalFile hashes a name, searches the entries,
 * opens the part file on first use and returns a handle. A handle either loads its whole member
 * through LockInternalFile or streams it through ReadInternalFile, both by way of ReadAt. The
 * readers share one lock and one count of open parts, so opening a member in one reader can close
 * idle part files of another. Closing or reopening a reader deletes its handles.
 */
#include "engine/base/archive/IpfRead.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/base/ByteOrder.h"
#include "engine/base/archive/FileNameHash.h"
#include "platform/kivo/GameNames.h"
#include "platform/win32/Windows.h"

namespace FundaraImpl {

struct PartRecord {
    // Number of open handles that refer to this part; above 0, CloseIdleParts leaves it alone.
    int32_t openMembers = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
};

struct ArchiveState {
    // Indexed by the top four bits of an entry's location. Null until a member of that part is
    // first opened, and again once the part was closed as idle.
    PartRecord* parts[15] = {};
    std::string pattern;  // index path up to its last '.'; ".pNN" is appended
    std::set<tagInternalFile*> members;
};

}  // namespace FundaraImpl

using FundaraImpl::ArchiveState;
using FundaraImpl::GetLE32;
using FundaraImpl::PartRecord;
using FundaraImpl::tagFileEntry;
using FundaraImpl::tagInternalFile;

struct CIpfRead::Index {
    // Must be in ascending id order for the binary search in OpenInternalFile; the order comes
    // from the index file, nothing here sorts.
    std::vector<tagFileEntry> entries;
};

namespace {

constexpr uint32_t kIndexUnreadable = 0x41110103, kNoTag = 0x41110106, kIndexShort = 0x41110107,
                   kBadPart = 0x41110108, kPartUnreadable = 0x41110203,
                   kMemberUnreadable = 0x41110305, kBadOrigin = 0xF1110401, kUnknown = 0xF1FFFFFF;
constexpr int kIdlePartLimit = 16;

// One lock for every reader: the process-wide tables and part files are shared.
std::recursive_mutex g_readerLock;
std::set<ArchiveState*> g_readers;
// Counts the PartRecord objects of all readers, also those whose file could not be opened.
int g_openParts = 0;

void DestroyPart(PartRecord* part) {
    if (part->file != INVALID_HANDLE_VALUE) CloseHandle(part->file);
    delete part;
    --g_openParts;
}

void CloseIdleParts() {
    for (ArchiveState* state : g_readers) {
        for (PartRecord*& part : state->parts) {
            if (part && part->openMembers == 0) {
                DestroyPart(part);
                part = nullptr;
            }
        }
    }
}

// Reads count bytes at offset; returns the bytes read (fewer on a read error or the file's end).
uint32_t ReadAt(HANDLE file, uint64_t offset, void* buffer, uint32_t count) {
    // Seeks every time because the members of one part share a file handle and its pointer;
    // callers hold the lock so that no other read comes between.
    if (file == INVALID_HANDLE_VALUE ||
        !SetFilePointerEx(file, static_cast<int64_t>(offset), nullptr, FILE_BEGIN))
        return 0;
    uint32_t total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(file, static_cast<char*>(buffer) + total, count - total, &got, nullptr) ||
            got == 0)
            break;
        total += got;
    }
    return total;
}

}  // namespace

CIpfRead::CIpfRead(const char* indexPath) {
    if (indexPath) OpenIPF(indexPath);
}

CIpfRead::~CIpfRead() { CloseIPF(); }

// Needs the lock. The state must leave g_readers before it is deleted, because CloseIdleParts
// walks that set.
void CIpfRead::DropState() {
    if (m_state) {
        for (tagInternalFile* h : m_state->members) delete h;
        for (PartRecord* part : m_state->parts)
            if (part) DestroyPart(part);
        g_readers.erase(m_state);
        delete m_state;
        m_state = nullptr;
    }
    delete m_index;
    m_index = nullptr;
}

int CIpfRead::OpenIPF(const char* indexPath) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    DropState();
    // An empty index and state are put in place first, so after a failed open a lookup finds no
    // entry and reports kUnknown.
    m_index = new Index;
    m_state = new ArchiveState;
    g_readers.insert(m_state);
    if (!indexPath) {
        SetLastError(kIndexUnreadable);
        return 0;
    }
    const std::string path = kivo::ResolveGameName(indexPath);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        SetLastError(kIndexUnreadable);
        return 0;
    }
    unsigned char head[8];
    int64_t fileSize = 0;
    if (ReadAt(file, 0, head, 8) != 8 || std::memcmp(head, "IPF ", 4) != 0) {
        CloseHandle(file);
        SetLastError(kNoTag);
        return 0;
    }
    // A file of 32 bytes has room for (32 - 8) / 12 = 2 records, so a count of 3 is refused below.
    const uint32_t count = GetLE32(head + 4);
    // The count must be covered by the file before anything is sized by it.
    if (!GetFileSizeEx(file, &fileSize) || (fileSize - 8) / 12 < static_cast<int64_t>(count)) {
        CloseHandle(file);
        SetLastError(kIndexShort);
        return 0;
    }
    std::vector<unsigned char> raw(static_cast<std::size_t>(count) * 12);
    const uint32_t got =
        raw.empty() ? 0 : ReadAt(file, 8, raw.data(), static_cast<uint32_t>(raw.size()));
    CloseHandle(file);
    if (got != raw.size()) {
        SetLastError(kIndexShort);
        return 0;
    }
    std::vector<tagFileEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = {GetLE32(&raw[12 * i]), GetLE32(&raw[12 * i + 4]), GetLE32(&raw[12 * i + 8])};
        // Location 0x20001000 means part 2, offset 0x1000. Part 15 has no slot, as parts runs from
        // 0 to 14.
        if ((entries[i].location >> 28) >= 15) {
            SetLastError(kBadPart);
            return 0;
        }
    }
    m_index->entries = std::move(entries);
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "data/bg.ipf" gives "data/bg", while
    // "data.v1/bg" stays whole.
    m_state->pattern = (dot == std::string::npos || (slash != std::string::npos && dot < slash))
                           ? path
                           : path.substr(0, dot);
    ResetLastError();
    return 1;
}

int CIpfRead::CloseIPF() {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    DropState();
    return 1;
}

// Compares the pointer without following it, so h may be a handle that was already deleted.
// Callers hold the lock.
bool CIpfRead::IsOpenHandle(tagInternalFile* h) const {
    return h && m_state && m_state->members.count(h) != 0;
}

tagInternalFile* CIpfRead::OpenInternalFile(const char* memberName) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    if (!m_index || !m_state || !memberName) {
        SetLastError(kUnknown);
        return nullptr;
    }
    // Only the file name counts, in either letter case; a folder in memberName is ignored.
    const uint32_t id = MakeFileID(memberName);
    auto& entries = m_index->entries;
    auto it = std::lower_bound(entries.begin(), entries.end(), id,
                               [](const tagFileEntry& e, uint32_t key) { return e.id < key; });
    // The search stops at the first id not below the wanted one, so equality still has to be
    // tested. Of several equal ids the first is taken.
    if (it == entries.end() || it->id != id) {
        SetLastError(kUnknown);
        return nullptr;
    }
    const unsigned k = it->location >> 28;
    PartRecord*& slot = m_state->parts[k];
    if (!slot) {
        // The sweep first runs when 17 records exist and another is needed. Parts with open
        // members survive it, so the limit is not a hard one.
        if (g_openParts > kIdlePartLimit) CloseIdleParts();
        slot = new PartRecord;
        ++g_openParts;
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, ".p%02u", k);
        const std::string name = m_state->pattern + suffix;
        // A name of 260 characters or more is never opened; file stays invalid and the part is
        // reported as unreadable below.
        if (name.size() < 260) {
            const std::string path = kivo::ResolveGameName(name.c_str());
            slot->file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
        }
    }
    // A part that could not be opened stays in its slot until idle parts are next closed.
    if (slot->file == INVALID_HANDLE_VALUE) {
        SetLastError(kPartUnreadable);
        return nullptr;
    }
    // The low 28 bits of location are the offset, so a member starts below 256 MB in its part.
    auto* h = new tagInternalFile{CMem(), 0, it->location & 0x0FFFFFFFu, 0, *it, slot};
    m_state->members.insert(h);
    ++slot->openMembers;
    ResetLastError();
    return h;
}

int CIpfRead::CloseInternalFile(tagInternalFile* h) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    if (!IsOpenHandle(h)) {
        SetLastError(kUnknown);
        return 0;
    }
    // At 0 the part file still stays open for the next member, until a sweep or DropState closes
    // it.
    --h->part->openMembers;
    m_state->members.erase(h);
    delete h;
    ResetLastError();
    return 1;
}

void* CIpfRead::LockInternalFile(tagInternalFile* h, int* size) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    if (!IsOpenHandle(h)) {
        SetLastError(kUnknown);
        return nullptr;
    }
    // Nested locks share the block that the first one loaded; only the first sets position back to
    // 0.
    if (h->lockCount > 0) {
        ++h->lockCount;
        if (size) *size = static_cast<int>(h->entry.size);
        return h->data.GetPtr();
    }
    // A member that its part file cannot hold is refused before anything is sized by it.
    int64_t partSize = 0;
    // Summed in 64 bits, since offset plus size could wrap in 32 and pass the test.
    if (!GetFileSizeEx(h->part->file, &partSize) ||
        uint64_t{h->offset} + h->entry.size > static_cast<uint64_t>(partSize)) {
        SetLastError(kMemberUnreadable);
        return nullptr;
    }
    void* data = nullptr;
    try {
        data = h->data.Alloc(h->entry.size);
    } catch (...) {
        SetLastError(kMemberUnreadable);
        return nullptr;
    }
    if (ReadAt(h->part->file, h->offset, data, h->entry.size) != h->entry.size) {
        h->data.Free();
        SetLastError(kMemberUnreadable);
        return nullptr;
    }
    h->lockCount = 1;
    h->position = 0;
    if (size) *size = static_cast<int>(h->entry.size);
    ResetLastError();
    return data;
}

void CIpfRead::UnlockInternalFile(tagInternalFile* h) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    if (!IsOpenHandle(h) || h->lockCount <= 0) return;
    // The pointer from LockInternalFile is good only until this last unlock.
    if (--h->lockCount == 0) h->data.Free();
}

int CIpfRead::ReadInternalFile(tagInternalFile* h, void* buffer, uint32_t count, uint32_t* read) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    if (!IsOpenHandle(h)) {
        SetLastError(kUnknown);
        return 0;
    }
    // Cannot wrap: this method and SetInternalFilePointer both keep position at or below
    // entry.size.
    const uint32_t left = h->entry.size - h->position;
    const uint32_t wanted = count < left ? count : left;
    const uint32_t got =
        wanted ? ReadAt(h->part->file, uint64_t{h->offset} + h->position, buffer, wanted) : 0;
    h->position += got;
    if (read) *read = got;
    // Success even when fewer bytes arrived than asked for; the caller has to compare *read.
    ResetLastError();
    return 1;
}

int CIpfRead::SetInternalFilePointer(tagInternalFile* h, int distance, int origin) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    if (!IsOpenHandle(h)) {
        SetLastError(kUnknown);
        return 0;
    }
    int64_t position;
    switch (origin) {
        case 0:
            position = distance;
            break;
        case 1:
            position = int64_t{h->position} + distance;
            break;
        case 2:
            // Counts back from the end, as Seek in FileAccess.cpp does.
            position = int64_t{h->entry.size} - distance;
            break;
        default:
            SetLastError(kBadOrigin);
            return 0;
    }
    if (position < 0) position = 0;
    if (position > h->entry.size) position = h->entry.size;
    h->position = static_cast<uint32_t>(position);
    ResetLastError();
    return 1;
}

int32_t CIpfRead::GetInternalFilePointer(tagInternalFile* h) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    // Only null is tested here, so h must still be open.
    return h ? static_cast<int32_t>(h->position) : 0;
}

uint32_t CIpfRead::GetInternalFileSize(tagInternalFile* h) {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    return h ? h->entry.size : 0;
}

uint32_t CIpfRead::GetLastError() { return m_lastError; }
void CIpfRead::SetLastError(uint32_t code) { m_lastError = code; }
void CIpfRead::ResetLastError() { m_lastError = 0; }

unsigned int CIpfRead::GetNumFileEntry() {
    return m_index ? static_cast<unsigned>(m_index->entries.size()) : 0;
}

tagFileEntry* CIpfRead::EnumEntry(unsigned int i) {
    if (!m_index || i >= m_index->entries.size()) return nullptr;
    // Points into the index itself, so it is valid only until the next OpenIPF or CloseIPF.
    return &m_index->entries[i];
}

extern "C" int IpfOpenPartCount() {
    std::lock_guard<std::recursive_mutex> guard(g_readerLock);
    return g_openParts;
}
