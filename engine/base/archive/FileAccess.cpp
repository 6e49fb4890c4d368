/*
 * Serves "archive+member" names as multimedia files and loads whole files into memory.
 * InstallIPFProc registers IPFProc, which handles each message under one lock. Open finds or loads
 * the archive in g_cache, unpacks the member if it is a container and leaves the archive's id in
 * adwInfo[0]; Read, Seek, Close and LoadWhole get back to the member through that id and the
 * hmmio. LoadToCMem is the caller's side: it first asks for the whole member in one private
 * message and otherwise seeks and reads. Archives stay cached after their last member is closed.
 */
#include "engine/base/archive/FileAccess.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "engine/base/archive/FileNameHash.h"
#include "engine/base/archive/IpfRead.h"
#include "engine/base/archive/ZContainer.h"

namespace {

constexpr uint32_t kCannotOpen = 0x411100FF, kNoSize = 0x411100FE, kNoBlock = 0x311100FD,
                   kReadFailed = 0x411100FC;
constexpr std::size_t kMaxName = 128;
constexpr std::size_t kCacheLimit = 16;
constexpr LRESULT kFailed = -1;

struct Unpacked {
    CMem data;
    uint32_t position = 0;
};

// Once Open has stored it, exactly one pointer is set: buffer for an unpacked member, handle for
// one read from its part file.
struct OpenMember {
    FundaraImpl::tagInternalFile* handle = nullptr;
    Unpacked* buffer = nullptr;
};

struct Archive {
    CIpfRead reader;
    // Equals the number of entries in files; at 0 the archive may be dropped from the cache.
    int32_t openHandles = 0;
    std::map<HMMIO, OpenMember> files;
};

// One lock around every message: the cache and the open-handle maps are read by readers on
// streaming threads while other threads open files.
std::recursive_mutex g_archiveLock;
// Keyed by MakeFileID, which looks at the lower-cased file name alone, so spellings that differ in
// folder or letter case share one entry.
std::map<uint32_t, Archive*> g_cache;
int g_installs = 0;

// Frees what the open members hold, then the reader. The g_cache entry still points here
// afterwards, so the caller must remove it at once.
void DropArchive(Archive* archive) {
    for (auto& [hmmio, member] : archive->files) {
        delete member.buffer;
        if (member.handle) archive->reader.CloseInternalFile(member.handle);
    }
    delete archive;
}

void DropIdleArchives() {
    for (auto it = g_cache.begin(); it != g_cache.end();) {
        if (it->second->openHandles == 0) {
            DropArchive(it->second);
            it = g_cache.erase(it);
        } else {
            ++it;
        }
    }
}

LRESULT Open(MMIOINFO* info, const char* name) {
    if (!name || std::strlen(name) >= kMaxName) return MMIOERR_CANNOTOPEN;
    const char* plus = std::strchr(name, '+');
    if (!plus) return MMIOERR_CANNOTOPEN;
    const std::string archivePath(name, plus);
    const char* memberName = plus + 1;

    // Comes before the lookup because the sweep follows each entry's pointer, and g_cache[id]
    // below may add a null one. Archives in use are kept, so the cache can grow past 16.
    if (g_cache.size() >= kCacheLimit) DropIdleArchives();
    const uint32_t id = MakeFileID(archivePath.c_str());
    Archive*& archive = g_cache[id];
    if (!archive) {
        archive = new Archive;
        // A failed open takes its entry out again, since no null pointer may stay in the cache.
        // archive refers into that entry and must not be used after the erase.
        if (!archive->reader.OpenIPF(archivePath.c_str())) {
            delete archive;
            g_cache.erase(id);
            return MMIOERR_CANNOTOPEN;
        }
    }
    OpenMember member;
    member.handle = archive->reader.OpenInternalFile(memberName);
    if (!member.handle) return MMIOERR_CANNOTOPEN;
    int size = 0;
    const auto* data =
        static_cast<const unsigned char*>(archive->reader.LockInternalFile(member.handle, &size));
    // A null block is a failure only when the member has a size; an empty member still opens.
    if (!data && archive->reader.GetInternalFileSize(member.handle) != 0) {
        archive->reader.CloseInternalFile(member.handle);
        return MMIOERR_CANNOTOPEN;
    }
    info->lDiskOffset = 0;
    if (data && size >= 2 && data[0] == 'Z') {
        auto* buffer = new Unpacked;
        // A member that is not a valid container stays a plain member.
        if (ZUncompressMem2CMem(data, size, buffer->data) == 0) {
            // The plain data now lives in buffer, so the lock and the handle can go. The part file
            // may then become idle while the member is still being read.
            member.buffer = buffer;
            archive->reader.UnlockInternalFile(member.handle);
            archive->reader.CloseInternalFile(member.handle);
            member.handle = nullptr;
        } else {
            delete buffer;
        }
    }
    // Frees the whole-member block; later reads fetch just the bytes they need from the part file.
    if (member.handle) archive->reader.UnlockInternalFile(member.handle);
    // Done last, so that a refused open changes neither the count nor the map.
    ++archive->openHandles;
    archive->files[info->hmmio] = member;
    info->adwInfo[0] = id;
    return 0;
}

// The archive and open member of a record, or null.
OpenMember* Find(MMIOINFO* info, Archive** archiveOut) {
    const auto it = g_cache.find(info->adwInfo[0]);
    if (it == g_cache.end()) return nullptr;
    const auto file = it->second->files.find(info->hmmio);
    if (file == it->second->files.end()) return nullptr;
    *archiveOut = it->second;
    return &file->second;
}

LRESULT Read(MMIOINFO* info, char* buffer, LONG count) {
    Archive* archive = nullptr;
    OpenMember* member = Find(info, &archive);
    if (!member || count < 0) return kFailed;
    if (member->buffer) {
        Unpacked& b = *member->buffer;
        const int64_t left = int64_t{b.data.GetSize()} - b.position;
        // With 10 bytes unpacked and position 7, a request for 8 delivers 3; at the end it
        // delivers 0.
        const int64_t n = left <= 0 ? 0 : (count < left ? count : left);
        if (n > 0)
            std::memcpy(buffer, static_cast<const char*>(b.data.GetPtr()) + b.position,
                        static_cast<std::size_t>(n));
        b.position += static_cast<uint32_t>(n);
        info->lDiskOffset = static_cast<LONG>(b.position);
        return static_cast<LRESULT>(n);
    }
    uint32_t got = 0;
    if (!archive->reader.ReadInternalFile(member->handle, buffer, static_cast<uint32_t>(count),
                                          &got))
        return kFailed;
    info->lDiskOffset = archive->reader.GetInternalFilePointer(member->handle);
    return got;
}

LRESULT Seek(MMIOINFO* info, LONG distance, int origin) {
    Archive* archive = nullptr;
    OpenMember* member = Find(info, &archive);
    if (!member) return kFailed;
    const int64_t size = member->buffer ? member->buffer->data.GetSize()
                                        : archive->reader.GetInternalFileSize(member->handle);
    const int64_t current = member->buffer ? member->buffer->position
                                           : archive->reader.GetInternalFilePointer(member->handle);
    int64_t position;
    switch (origin) {
        case 0:
            position = distance;
            break;
        case 1:
            position = current + distance;
            break;
        case 2:
            // Origin 2 counts back from the end: distance 10 in a member of 100 bytes gives 90.
            position = size - distance;
            break;
        default:
            return kFailed;
    }
    // A position outside the member is pulled to the nearer end; the 64-bit arithmetic above keeps
    // the sum from wrapping first.
    position = position < 0 ? 0 : (position > size ? size : position);
    if (member->buffer)
        member->buffer->position = static_cast<uint32_t>(position);
    else
        archive->reader.SetInternalFilePointer(member->handle, static_cast<int>(position), 0);
    info->lDiskOffset = static_cast<LONG>(position);
    return info->lDiskOffset;
}

LRESULT Close(MMIOINFO* info) {
    Archive* archive = nullptr;
    OpenMember* member = Find(info, &archive);
    if (!member) return kFailed;
    delete member->buffer;
    if (member->handle) archive->reader.CloseInternalFile(member->handle);
    --archive->openHandles;
    archive->files.erase(info->hmmio);
    return 0;
}

LRESULT LoadWhole(MMIOINFO* info, CMem* out) {
    Archive* archive = nullptr;
    OpenMember* member = Find(info, &archive);
    if (!member || !out) return 0;
    if (member->buffer) {
        *out = member->buffer->data;
        return out->GetSize();
    }
    const uint32_t size = archive->reader.GetInternalFileSize(member->handle);
    void* data = nullptr;
    // An exception from Alloc ends here as the answer 0, so it does not pass through the
    // multimedia layer that sent the message.
    try {
        data = out->Alloc(size);
    } catch (...) {
        return 0;
    }
    if (!data) return 0;
    // An earlier Read or Seek may have moved the pointer, and the member must be delivered from
    // its start.
    archive->reader.SetInternalFilePointer(member->handle, 0, 0);
    uint32_t got = 0;
    const int ok = archive->reader.ReadInternalFile(member->handle, data, size, &got);
    info->lDiskOffset = archive->reader.GetInternalFilePointer(member->handle);
    // A short read is no delivery: the caller reads the usual way and reports it.
    if (!ok || got != size) {
        out->Free();
        return 0;
    }
    return got;
}

}  // namespace

extern "C" LRESULT IPFProc(char* mmioInfo, UINT message, LPARAM param1, LPARAM param2) {
    auto* info = reinterpret_cast<MMIOINFO*>(mmioInfo);
    std::lock_guard<std::recursive_mutex> guard(g_archiveLock);
    switch (message) {
        case MMIOM_OPEN:
            return Open(info, reinterpret_cast<const char*>(param1));
        case MMIOM_READ:
            return Read(info, reinterpret_cast<char*>(param1), static_cast<LONG>(param2));
        case MMIOM_SEEK:
            return Seek(info, static_cast<LONG>(param1), static_cast<int>(param2));
        case MMIOM_CLOSE:
            return Close(info);
        case kMmioLoadWholeMember:
            return LoadWhole(info, reinterpret_cast<CMem*>(param1));
        default:
            return 0;
    }
}

extern "C" int InstallIPFProc() {
    std::lock_guard<std::recursive_mutex> guard(g_archiveLock);
    // The count rises even when a registration below fails, so each call needs its own
    // UnInstallIPFProc.
    if (g_installs++ > 0) return 1;
    const bool ipf = mmioInstallIOProc(mmioFOURCC('I', 'P', 'F', ' '), IPFProc,
                                       MMIO_INSTALLPROC | MMIO_GLOBALPROC) != nullptr;
    const bool pak = mmioInstallIOProc(mmioFOURCC('P', 'A', 'K', ' '), IPFProc,
                                       MMIO_INSTALLPROC | MMIO_GLOBALPROC) != nullptr;
    return ipf && pak;
}

extern "C" void UnInstallIPFProc() {
    std::lock_guard<std::recursive_mutex> guard(g_archiveLock);
    // A call without a matching install is ignored, which keeps the count from going below 0.
    if (g_installs <= 0 || --g_installs > 0) return;
    for (auto& [id, archive] : g_cache) DropArchive(archive);
    g_cache.clear();
    mmioInstallIOProc(mmioFOURCC('I', 'P', 'F', ' '), IPFProc, MMIO_REMOVEPROC);
    mmioInstallIOProc(mmioFOURCC('P', 'A', 'K', ' '), IPFProc, MMIO_REMOVEPROC);
}

extern "C" int IPFCachedArchiveCount() {
    std::lock_guard<std::recursive_mutex> guard(g_archiveLock);
    return static_cast<int>(g_cache.size());
}

extern "C" uint32_t LoadToCMem(const char* name, CMem* out) {
    if (!out) return kCannotOpen;
    HMMIO file = mmioOpenA(name, nullptr, MMIO_READ);
    if (!file) return kCannotOpen;
    // A nonzero answer means the member is in out, already unpacked by Open if it was a container,
    // so the 'Z' test below is not needed.
    if (mmioSendMessage(file, kMmioLoadWholeMember, reinterpret_cast<LPARAM>(out), 0) != 0) {
        mmioClose(file, 0);
        return 0;
    }
    const LONG size = mmioSeek(file, 0, SEEK_END_ORIGIN);
    if (size < 0 || mmioSeek(file, 0, SEEK_SET_ORIGIN) != 0) {
        mmioClose(file, 0);
        return kNoSize;
    }
    char* data = nullptr;
    try {
        data = static_cast<char*>(out->Alloc(static_cast<unsigned>(size)));
    } catch (...) {
        data = nullptr;
    }
    if (!data) {
        mmioClose(file, 0);
        return kNoBlock;
    }
    const LONG got = mmioRead(file, data, size);
    mmioClose(file, 0);
    if (got != size) {
        out->Free();
        return kReadFailed;
    }
    if (data[0] == 'Z') {
        // Unpacks into a second block because data points into out. out is replaced only on
        // success; otherwise it keeps the bytes as stored.
        CMem plain;
        if (ZUncompressMem2CMem(reinterpret_cast<const unsigned char*>(data), size, plain) == 0)
            *out = plain;
    }
    return 0;
}

namespace Fundara {

uint32_t GetModuleFilePath(void* module, char* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    char path[4096];
    const DWORD length = GetModuleFileNameA(module, path, sizeof path);
    // A length that fills the whole buffer means the path was cut off.
    if (length == 0 || length >= sizeof path) return 0;
    const std::size_t folder = static_cast<std::size_t>(FundaraImpl::FindFileNamePart(path) - path);
    // folder includes the separator: for "C:/game/app.exe" it is 8, and capacity must be at least
    // 9 to hold the closing zero.
    if (folder == 0 || folder >= capacity) return 0;
    std::memcpy(buffer, path, folder);
    buffer[folder] = 0;
    return static_cast<uint32_t>(folder);
}

}  // namespace Fundara
