// What the library does when a process loads it, beyond the static set-up of its pools, the
// block lock and the counter frequency: announce itself on the debugger output.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/Windows.h"

namespace {

__attribute__((constructor)) void AnnounceLibrary() {
    Dl_info info{};
    const char* file = "libFundara.so";
    if (dladdr(reinterpret_cast<const void*>(&AnnounceLibrary), &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        file = slash ? slash + 1 : info.dli_fname;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%s: Fundara base library\r\n", file);
    OutputDebugStringA(line);
}

}  // namespace
