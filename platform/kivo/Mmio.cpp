/*
 * Reads files and walks RIFF chunks through replaceable I/O procedures. mmioOpenA chooses a
 * procedure from the name, the built-in one for a plain file or an installed one for a compound
 * name, and fixes it in the file's record. mmioRead, mmioSeek and mmioClose then become messages
 * that mmioSendMessage passes to it, and the chunk calls build on those reads and seeks. A
 * procedure must be installed before a compound name needing it is opened. The procedure table has
 * a lock; open files have none.
 */
#include "platform/kivo/Mmio.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/kivo/GameNames.h"

// What an HMMIO points to. Procedures receive the address of info and can get back to the whole
// object through info.hmmio.
struct MmioFile {
    MMIOINFO info;
    HANDLE standardFile = INVALID_HANDLE_VALUE;  // the standard procedure's file
};

namespace {

std::mutex& ProcLock() {
    static std::mutex lock;
    return lock;
}
// Callers must hold ProcLock while they use the returned map.
std::map<FOURCC, LPMMIOPROC>& Procs() {
    static std::map<FOURCC, LPMMIOPROC> procs;
    return procs;
}

constexpr LRESULT kFailed = -1;

// The standard procedure: plain files by game name, through the kernel layer's file handles.
LRESULT StandardProc(char* record, UINT message, LPARAM param1, LPARAM param2) {
    auto* info = reinterpret_cast<MMIOINFO*>(record);
    // Relies on mmioOpenA having set hmmio before it sends the open message.
    HANDLE& file = info->hmmio->standardFile;
    switch (message) {
        case MMIOM_OPEN: {
            const std::string path = kivo::ResolveGameName(reinterpret_cast<const char*>(param1));
            file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
            if (file == INVALID_HANDLE_VALUE) return MMIOERR_CANNOTOPEN;
            info->lDiskOffset = 0;
            return 0;
        }
        case MMIOM_READ: {
            const LONG count = static_cast<LONG>(param2);
            // lDiskOffset is the true position, and the handle is moved to it before each read.
            // Seeking therefore just changes the number.
            if (count < 0 || !SetFilePointerEx(file, info->lDiskOffset, nullptr, FILE_BEGIN))
                return kFailed;
            DWORD got = 0;
            if (!ReadFile(file, reinterpret_cast<char*>(param1), static_cast<DWORD>(count), &got,
                          nullptr))
                return kFailed;
            // Advances by what was really read, which near the end of the file can be less than
            // count.
            info->lDiskOffset += static_cast<LONG>(got);
            return static_cast<LRESULT>(got);
        }
        case MMIOM_SEEK: {
            int64_t end = 0;
            if (!GetFileSizeEx(file, &end)) return kFailed;
            int64_t position;
            switch (static_cast<int>(param2)) {
                case SEEK_SET_ORIGIN:
                    position = static_cast<LONG>(param1);
                    break;
                case SEEK_CUR_ORIGIN:
                    position = int64_t{info->lDiskOffset} + static_cast<LONG>(param1);
                    break;
                case SEEK_END_ORIGIN:
                    position = end + static_cast<LONG>(param1);
                    break;
                default:
                    return kFailed;
            }
            // The offset is a 32-bit LONG, hence the upper bound. A position past the end of the
            // file is accepted.
            if (position < 0 || position > 0x7FFFFFFF) return kFailed;
            info->lDiskOffset = static_cast<LONG>(position);
            return info->lDiskOffset;
        }
        case MMIOM_CLOSE:
            CloseHandle(file);
            file = INVALID_HANDLE_VALUE;
            return 0;
        default:
            return 0;
    }
}

// The procedure code of a compound name, or 0 for a plain file name.
FOURCC CompoundCode(const char* name) {
    // The part before the first '+' names the archive, and its extension gives the code:
    // "data.arc+song.wav" yields 'ARC '.
    const char* plus = std::strchr(name, '+');
    if (!plus) return 0;
    const std::string archive(name, plus);
    const std::size_t slash = archive.find_last_of("/\\");
    const std::size_t dot = archive.find_last_of('.');
    // A dot that lies in a folder name is not an extension, so "dir.x/file+y" is treated as a
    // plain name.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    char code[4] = {' ', ' ', ' ', ' '};
    // Shorter extensions stay padded with spaces, longer ones are cut to four characters, and
    // letters are made upper case.
    for (std::size_t i = 0; i < 4 && dot + 1 + i < archive.size(); ++i) {
        char c = archive[dot + 1 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        code[i] = c;
    }
    return mmioFOURCC(code[0], code[1], code[2], code[3]);
}

}  // namespace

LPMMIOPROC mmioInstallIOProc(FOURCC code, LPMMIOPROC proc, DWORD flags) {
    std::lock_guard<std::mutex> guard(ProcLock());
    auto& procs = Procs();
    const auto it = procs.find(code);
    if (flags & MMIO_INSTALLPROC) {
        // An existing entry is not replaced; it has to be removed before another procedure can
        // take its code.
        if (!proc || it != procs.end()) return nullptr;
        procs[code] = proc;
        return proc;
    }
    if (flags & MMIO_REMOVEPROC) {
        // A null proc removes whatever is installed; a non-null one must be the installed
        // procedure.
        if (it == procs.end() || (proc && it->second != proc)) return nullptr;
        LPMMIOPROC removed = it->second;
        procs.erase(it);
        return removed;
    }
    // With neither flag set the call is a lookup, which is how mmioOpenA uses it.
    return it == procs.end() ? nullptr : it->second;
}

HMMIO mmioOpenA(const char* fileName, MMIOINFO* info, DWORD flags) {
    auto fail = [info](UINT error) -> HMMIO {
        if (info) info->wErrorRet = error;
        return nullptr;
    };
    // Opening is for reading; requests to write are refused before anything is allocated.
    if (!fileName || (flags & (MMIO_WRITE | MMIO_READWRITE))) return fail(MMIOERR_CANNOTOPEN);
    LPMMIOPROC proc = StandardProc;
    FOURCC code = 0;
    if ((code = CompoundCode(fileName)) != 0) {
        proc = mmioInstallIOProc(code, nullptr, MMIO_FINDPROC);
        if (!proc) return fail(MMIOERR_CANNOTOPEN);
    }
    auto* file = new MmioFile{};
    file->info.dwFlags = flags;
    file->info.fccIOProc = code;
    file->info.pIOProc = proc;
    // The record is completed before the open message, because the procedure may read it and
    // StandardProc follows this field.
    file->info.hmmio = file;
    // The procedure gets the full name, including the part after '+'. Any non-zero answer is an
    // error code, and the object is then freed without a close message.
    const LRESULT result = proc(reinterpret_cast<char*>(&file->info), MMIOM_OPEN,
                                reinterpret_cast<LPARAM>(fileName), 0);
    if (result != 0) {
        delete file;
        return fail(static_cast<UINT>(result));
    }
    if (info) info->wErrorRet = 0;
    return file;
}

LONG mmioRead(HMMIO file, char* buffer, LONG count) {
    if (!file || count < 0) return -1;
    return static_cast<LONG>(
        mmioSendMessage(file, MMIOM_READ, reinterpret_cast<LPARAM>(buffer), count));
}

LONG mmioSeek(HMMIO file, LONG offset, int origin) {
    if (!file) return -1;
    return static_cast<LONG>(mmioSendMessage(file, MMIOM_SEEK, offset, origin));
}

UINT mmioClose(HMMIO file, UINT /*flags*/) {
    if (!file) return MMIOERR_CANNOTOPEN;
    const LRESULT result = mmioSendMessage(file, MMIOM_CLOSE, 0, 0);
    // Freed whatever the procedure answered, so the handle must not be used again even after an
    // error.
    delete file;
    return result == 0 ? 0 : static_cast<UINT>(result);
}

LRESULT mmioSendMessage(HMMIO file, UINT message, LPARAM param1, LPARAM param2) {
    if (!file) return -1;
    // The procedure was stored at opening, so removing it from the table does not change files
    // already open.
    return file->info.pIOProc(reinterpret_cast<char*>(&file->info), message, param1, param2);
}

// The pointer leads into the open file's object and is valid until mmioClose.
const MMIOINFO* mmioGetRecord(HMMIO file) { return file ? &file->info : nullptr; }

namespace {

// Assembles four bytes with the lowest first, whatever the host's byte order: 10 00 00 00 in
// hexadecimal gives 16. A short read fails.
bool ReadWord(HMMIO file, DWORD* word) {
    unsigned char b[4];
    if (mmioRead(file, reinterpret_cast<char*>(b), 4) != 4) return false;
    *word = DWORD{b[0]} | (DWORD{b[1]} << 8) | (DWORD{b[2]} << 16) | (DWORD{b[3]} << 24);
    return true;
}

}  // namespace

UINT mmioDescend(HMMIO file, MMCKINFO* ck, const MMCKINFO* parent, UINT flags) {
    if (!file || !ck) return MMIOERR_CHUNKNOTFOUND;
    const FOURCC riff = mmioFOURCC('R', 'I', 'F', 'F'), list = mmioFOURCC('L', 'I', 'S', 'T');
    // Chunk sizes are 32-bit; the end of the parent bounds the search when there is one.
    const int64_t limit =
        parent ? int64_t{parent->dwDataOffset} + parent->cksize : int64_t{0x7FFFFFFF};
    // The wanted codes are taken from ck, which stays unchanged until a match overwrites it.
    const FOURCC wantId = ck->ckid, wantType = ck->fccType;
    for (;;) {
        // The search starts at the current position, so the caller must stand at a chunk header,
        // and chunks already passed are not seen.
        const LONG at = mmioSeek(file, 0, SEEK_CUR_ORIGIN);
        if (at < 0 || int64_t{at} + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        if (!ReadWord(file, &found.ckid) || !ReadWord(file, &found.cksize))
            return MMIOERR_CHUNKNOTFOUND;
        found.dwDataOffset = static_cast<DWORD>(at) + 8;
        const bool hasForm = found.ckid == riff || found.ckid == list;
        // For RIFF and LIST the form type is read as well, which leaves the file 4 bytes past
        // dwDataOffset on a match; other chunks leave it at dwDataOffset.
        if (hasForm && !ReadWord(file, &found.fccType)) return MMIOERR_CHUNKNOTFOUND;
        // Without a find flag the first chunk met is accepted.
        bool match = true;
        if (flags & MMIO_FINDCHUNK) match = found.ckid == wantId;
        if (flags & MMIO_FINDRIFF) match = found.ckid == riff && found.fccType == wantType;
        if (flags & MMIO_FINDLIST) match = found.ckid == list && found.fccType == wantType;
        if (match) {
            *ck = found;
            return 0;
        }
        // Chunks are padded to an even length: a header at 12 with size 5 has data at 20 and the
        // next header at 26. A LIST that does not match is skipped whole, not searched inside.
        const int64_t next = int64_t{found.dwDataOffset} + found.cksize + (found.cksize & 1);
        if (next > 0x7FFFFFFF || mmioSeek(file, static_cast<LONG>(next), SEEK_SET_ORIGIN) < 0)
            return MMIOERR_CHUNKNOTFOUND;
    }
}

UINT mmioAscend(HMMIO file, MMCKINFO* ck, UINT /*flags*/) {
    if (!file || !ck) return MMIOERR_CANNOTSEEK;
    // Computed from ck alone, so the current position does not matter, but ck must hold what
    // mmioDescend filled in. The pad byte is skipped, leaving the file at the next header.
    const int64_t end = int64_t{ck->dwDataOffset} + ck->cksize + (ck->cksize & 1);
    if (end > 0x7FFFFFFF || mmioSeek(file, static_cast<LONG>(end), SEEK_SET_ORIGIN) < 0)
        return MMIOERR_CANNOTSEEK;
    return 0;
}
