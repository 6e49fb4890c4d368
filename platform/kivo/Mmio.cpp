#include "platform/kivo/Mmio.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/kivo/GameNames.h"

struct MmioFile {
    MMIOINFO info;
    HANDLE standardFile = INVALID_HANDLE_VALUE;  // the standard procedure's file
};

namespace {

std::mutex& ProcLock() {
    static std::mutex lock;
    return lock;
}
std::map<FOURCC, LPMMIOPROC>& Procs() {
    static std::map<FOURCC, LPMMIOPROC> procs;
    return procs;
}

constexpr LRESULT kFailed = -1;

// The standard procedure: plain files by game name, through the kernel layer's file handles.
LRESULT StandardProc(char* record, UINT message, LPARAM param1, LPARAM param2) {
    auto* info = reinterpret_cast<MMIOINFO*>(record);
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
            if (count < 0 || !SetFilePointerEx(file, info->lDiskOffset, nullptr, FILE_BEGIN))
                return kFailed;
            DWORD got = 0;
            if (!ReadFile(file, reinterpret_cast<char*>(param1), static_cast<DWORD>(count), &got,
                          nullptr))
                return kFailed;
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
    const char* plus = std::strchr(name, '+');
    if (!plus) return 0;
    const std::string archive(name, plus);
    const std::size_t slash = archive.find_last_of("/\\");
    const std::size_t dot = archive.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    char code[4] = {' ', ' ', ' ', ' '};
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
        if (!proc || it != procs.end()) return nullptr;
        procs[code] = proc;
        return proc;
    }
    if (flags & MMIO_REMOVEPROC) {
        if (it == procs.end() || (proc && it->second != proc)) return nullptr;
        LPMMIOPROC removed = it->second;
        procs.erase(it);
        return removed;
    }
    return it == procs.end() ? nullptr : it->second;
}

HMMIO mmioOpenA(const char* fileName, MMIOINFO* info, DWORD flags) {
    auto fail = [info](UINT error) -> HMMIO {
        if (info) info->wErrorRet = error;
        return nullptr;
    };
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
    file->info.hmmio = file;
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
    delete file;
    return result == 0 ? 0 : static_cast<UINT>(result);
}

LRESULT mmioSendMessage(HMMIO file, UINT message, LPARAM param1, LPARAM param2) {
    if (!file) return -1;
    return file->info.pIOProc(reinterpret_cast<char*>(&file->info), message, param1, param2);
}

const MMIOINFO* mmioGetRecord(HMMIO file) { return file ? &file->info : nullptr; }
