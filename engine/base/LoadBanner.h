#pragma once
// The line each engine library writes on the debugger output when a process loads it:
// "<its file name>: <title>". Header-only, so that every library names its own file.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/Windows.h"

namespace fundara {

// address: any function of the calling library; fallback: its file name when the loader
// cannot tell.
inline void AnnounceLoadedLibrary(const void* address, const char* fallback, const char* title) {
    Dl_info info{};
    const char* file = fallback;
    if (dladdr(address, &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        file = slash ? slash + 1 : info.dli_fname;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%s: %s\r\n", file, title);
    OutputDebugStringA(line);
}

}  // namespace fundara
