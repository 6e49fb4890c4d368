// What the library does when it is loaded: announce itself on the debugger output, and nothing
// more (the pool, the core and the managers are created on first use, so nothing here
// allocates).
#include "engine/base/LoadBanner.h"

namespace {

__attribute__((constructor)) void AnnounceLibrary() {
    fundara::AnnounceLoadedLibrary(reinterpret_cast<const void*>(&AnnounceLibrary), "libTessarine.so",
                                   "Tessarine 3D engine");
}

}  // namespace
