// What the library does when it is loaded: announce itself on the debugger output, and nothing
// more (the pool, the core and the managers are created on first use, so nothing here
// allocates).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/Windows.h"

namespace {

__attribute__((constructor)) void AnnounceLibrary() {
    Dl_info info{};
    const char* file = "libTessarine.so";
    if (dladdr(reinterpret_cast<const void*>(&AnnounceLibrary), &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        file = slash ? slash + 1 : info.dli_fname;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%s: Tessarine 3D engine\r\n", file);
    OutputDebugStringA(line);
}

}  // namespace
