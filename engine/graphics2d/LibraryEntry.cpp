// What the library does when a process loads it, beside the static registrations of its object
// kinds: announce itself on the debugger output.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/Windows.h"

namespace {

__attribute__((constructor)) void AnnounceLibrary() {
    Dl_info info{};
    const char* file = "libPlanisca.so";
    if (dladdr(reinterpret_cast<const void*>(&AnnounceLibrary), &info) && info.dli_fname) {
        const char* slash = std::strrchr(info.dli_fname, '/');
        file = slash ? slash + 1 : info.dli_fname;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%s: Planisca 2D graphics library\r\n", file);
    OutputDebugStringA(line);
}

}  // namespace
