// Memory status and page allocations.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "platform/win32/Windows.h"

namespace {

// Sizes of the blocks VirtualAlloc handed out: releasing one passes size 0, munmap needs it.
std::mutex gBlocksMutex;
// Call with gBlocksMutex held. The map is never destroyed, so blocks can still be freed while
// static objects are being torn down.
std::map<void*, size_t>& Blocks() {
    static auto* blocks = new std::map<void*, size_t>;
    return *blocks;
}

// Matches whole values, so a protection combined with a further flag gives -1. The error value has
// to be negative because PROT_NONE is itself 0.
int Protection(DWORD protect) {
    switch (protect) {
        case PAGE_NOACCESS:
            return PROT_NONE;
        case PAGE_READONLY:
            return PROT_READ;
        case PAGE_READWRITE:
            return PROT_READ | PROT_WRITE;
        case PAGE_EXECUTE:
            return PROT_EXEC;
        case PAGE_EXECUTE_READ:
            return PROT_READ | PROT_EXEC;
        case PAGE_EXECUTE_READWRITE:
            return PROT_READ | PROT_WRITE | PROT_EXEC;
        default:
            return -1;
    }
}

// A field of /proc/meminfo in bytes; false when it is missing.
bool MemInfo(const std::string& key, size_t& bytes) {
    std::ifstream in("/proc/meminfo");
    std::string name;
    size_t kib = 0;
    std::string unit;
    // Reads "MemAvailable:  2048 kB" as name and number; getline then discards the unit, so the
    // next read starts on a new line. The name keeps its colon, hence the comparison with key +
    // ":".
    while (in >> name >> kib) {
        std::getline(in, unit);
        if (name == key + ":") {
            bytes = kib * 1024;
            return true;
        }
    }
    return false;
}

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status) {
    struct sysinfo info {};
    ::sysinfo(&info);
    // sysinfo counts memory in blocks of mem_unit bytes; a unit of 0 is taken as single bytes.
    const size_t unit = info.mem_unit ? info.mem_unit : 1;
    MEMORYSTATUS result{};
    result.dwLength = sizeof(MEMORYSTATUS);
    result.dwTotalPhys = info.totalram * unit;
    // MemAvailable counts reclaimable cache too, like the original's available figure.
    if (!MemInfo("MemAvailable", result.dwAvailPhys))
        result.dwAvailPhys = (info.freeram + info.bufferram) * unit;
    // The two figures can come from different sources. Without this limit, an available figure
    // above the total could make the unsigned subtraction below wrap.
    result.dwAvailPhys = std::min(result.dwAvailPhys, result.dwTotalPhys);
    // With 8 GiB in total and 2 GiB available, this is 100 - 25 = 75 percent.
    result.dwMemoryLoad =
        result.dwTotalPhys ? static_cast<DWORD>(100 - result.dwAvailPhys * 100 / result.dwTotalPhys)
                           : 0;
    result.dwTotalPageFile = result.dwTotalPhys + info.totalswap * unit;
    result.dwAvailPageFile = result.dwAvailPhys + info.freeswap * unit;
    rlimit limit{};
    const size_t addressSpace = size_t{1} << 47;  // user space of x86-64
    result.dwTotalVirtual = ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                                ? std::min<size_t>(limit.rlim_cur, addressSpace)
                                : addressSpace;
    result.dwAvailVirtual = result.dwTotalVirtual;
    *status = result;
}

void* VirtualAlloc(void* address, size_t size, DWORD allocationType, DWORD protect) {
    const int protection = Protection(protect);
    if (address || size == 0 || protection < 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A reservation without commitment is inaccessible until committed; committing in place is
    // not supported, so a reserve-only block stays inaccessible.
    const int access = (allocationType & MEM_COMMIT) ? protection : PROT_NONE;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, a size of 5000 becomes 8192.
    const size_t length = (size + page - 1) / page * page;
    void* block = ::mmap(nullptr, length, access, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(gBlocksMutex);
    // VirtualFree releases only what is recorded here, by the exact address returned.
    Blocks()[block] = length;
    return block;
}

// Frees whole blocks only: size must be 0, and an address inside a block is not found in the map
// and fails.
BOOL VirtualFree(void* address, size_t size, DWORD freeType) {
    if (freeType != MEM_RELEASE || size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    size_t length;
    {
        std::lock_guard lock(gBlocksMutex);
        auto it = Blocks().find(address);
        if (it == Blocks().end()) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        length = it->second;
        // The entry must go before munmap. Once unmapped, the same address may be handed to
        // another thread's VirtualAlloc, and a later erase would remove that new block's entry.
        Blocks().erase(it);
    }
    ::munmap(address, length);
    return TRUE;
}
