// Shared libraries loaded by name, the program's own folder, and debugger output.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32/FaultInjection.h"
#include "platform/win32/Windows.h"

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && ::strncasecmp(text.c_str() + text.size() - n, suffix, n) == 0;
}

HMODULE Open(const std::string& name) {
    HMODULE module = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) ::dlerror();  // clear the loader's pending message
    return module;
}

}  // namespace

std::string SharedLibraryFileName(const std::string& fileName) {
    if (fileName.find('/') != std::string::npos || !EndsWithNoCase(fileName, ".dll"))
        return fileName;
    return "lib" + fileName.substr(0, fileName.size() - 4) + ".so";
}

namespace {

std::string ProgramFileName() {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

// The file of a loaded object: the program when its name is empty (the main map's), otherwise
// its name made absolute.
std::string LinkMapFileName(const link_map* map) {
    if (!map || !map->l_name || !*map->l_name) return ProgramFileName();
    char path[PATH_MAX];
    return ::realpath(map->l_name, path) ? std::string(path) : std::string(map->l_name);
}

}  // namespace

std::string GetProgramFolder() {
    const std::string program = ProgramFileName();
    if (program.empty()) return "./";
    return program.substr(0, program.rfind('/') + 1);
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) {
    std::string name;
    if (!module) {
        name = ProgramFileName();
    } else {
        link_map* map = nullptr;
        if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0) {
            ::dlerror();
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        name = LinkMapFileName(map);
    }
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const size_t n = std::min<size_t>(name.size(), size - 1);
    std::memcpy(fileName, name.data(), n);
    fileName[n] = '\0';
    if (n < name.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(n);
}

std::string GetModuleFileNameOfAddress(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return std::string();
    return LinkMapFileName(map);
}

HMODULE LoadLibraryA(const char* fileName) {
    const std::string name = fileName ? fileName : "";
    const auto fault = win32_detail::CheckFault(FaultKind::LoadLibrary, name);
    if (fault.action == win32_detail::FaultDecision::Fail) {
        SetLastError(fault.error);
        return nullptr;
    }
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name.find('/') != std::string::npos) {
        if (HMODULE module = Open(name)) return module;
        SetLastError(IsFile(name) ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }

    const std::string file = SharedLibraryFileName(name);
    // Beside the module that holds this code: the program itself, or a plug-in that carries its
    // own copy of it and keeps its libraries in its own folder.
    std::string folder = GetModuleFileNameOfAddress(reinterpret_cast<const void*>(&LoadLibraryA));
    folder = folder.empty() ? GetProgramFolder() : folder.substr(0, folder.rfind('/') + 1);
    const std::string besideModule = folder + file;
    if (IsFile(besideModule)) {
        if (HMODULE module = Open(besideModule)) return module;
        // The copy beside the module is the one meant; a broken one is not replaced silently
        // by another found elsewhere.
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    // A bare name goes through the system's library path, which never includes the current
    // folder unless LD_LIBRARY_PATH says so.
    if (HMODULE module = Open(file)) return module;
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName) {
        SetLastError(module ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ::dlerror();
    void* address = ::dlsym(module, procName);
    if (!address) {
        ::dlerror();
        SetLastError(ERROR_PROC_NOT_FOUND);
    }
    return address;
}

BOOL FreeLibrary(HMODULE module) {
    if (!module || ::dlclose(module) != 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

void OutputDebugStringA(const char* text) {
    if (!text) return;
    const char* wanted = std::getenv("KIVO_DEBUG_OUTPUT");
    if (!wanted || !*wanted || std::strcmp(wanted, "0") == 0) return;
    std::fputs(text, stderr);
    std::fflush(stderr);
}
